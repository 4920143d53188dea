#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "IPromise.h"

// The result object of one exchange. Transport threads settle it; the host waits on it.
// The inactivity time-out runs on the steady clock, so a step of the wall clock neither fires it
// nor stalls it. The outcome is kept under the promise's own lock and signalled through its own
// condition, which costs the settling thread one wake of the waiter and nothing more; it behaves
// as the standard promise and future that it stands for (one wait, one outcome).
//
// Lifetime: the context of the exchange owns the promise. One that has been handed to the host
// (handOut) also holds itself until the host's release(), so that it outlives its context, its
// device, its transport and the gateway for as long as the host may still use it. A promise
// handed out and never released is never freed.
class Promise : public qv::IPromise, public std::enable_shared_from_this<Promise> {
public:
    using Clock = std::chrono::steady_clock;

    // `slice`: how long wait() sleeps on the outcome between checks of the time-out; `limit`: how
    // long the promise may go without an update before wait() gives up.
    explicit Promise(std::chrono::milliseconds slice = std::chrono::milliseconds(100),
                     std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

    void getLastError(char* buffer, unsigned long& length) const override;
    qv::EStatusCode getAPIStatusCode() const override;
    Status getStatus() const override;
    Status wait() override;
    // The holder is done with it: a promise that was handed out lets go of itself, and goes
    // once nothing else holds it. Nothing of it may be used afterwards.
    void release() override;

    // Hands the promise to the host: from now on it lives until release(). It must be owned by a
    // std::shared_ptr.
    qv::IPromise* handOut();

    // For the transports, the dispatch and the devices.
    void setStatus(Status status);
    // StatusSent and an update, unless an outcome is in already: a reply can be dispatched on
    // another thread before the sending thread gets here.
    void markSent();
    void update();
    void update(Status status);
    void setErrorCode(qv::EStatusCode code);
    qv::EStatusCode getErrorCode() const;
    void setIsHandled(bool handled);
    bool getIsHandled() const;
    bool getIsReleased() const;
    // Deliver the outcome once; later deliveries are ignored. An empty text means success.
    void set_value(const std::string& text);
    void set_exception(std::exception_ptr error);
    // set_exception() for an exchange that ends because its transport or device goes away: an
    // outcome that is in already stays, and nothing is thrown.
    void failUnlessSettled(const std::exception_ptr& error) noexcept;

    std::string getErrorText() const;
    Clock::time_point getCreated() const;
    Clock::time_point getUpdated() const;
    std::uint32_t millisecondsSinceUpdate() const;
    // A standard promise that holds the outcome once it is in; made when first asked for.
    std::shared_ptr<std::promise<std::string>> getSharedState() const;

private:
    // Stores the outcome, once, and wakes the waiter.
    template <class Store>
    void deliver(Status outcome, Store&& store);
    // Waits for the outcome slice by slice; throws "Promise timed out." after `limit_` idle.
    std::string awaitOutcome();
    void fillSharedState() const;  // callers hold mutex_

    std::string value_;
    std::exception_ptr error_;
    bool delivered_ = false;
    bool waited_ = false;
    mutable std::shared_ptr<std::promise<std::string>> state_;
    std::condition_variable settled_;
    std::string errorText_;
    Status status_ = StatusCreated;
    qv::EStatusCode statusCode_ = qv::eSuccess;
    bool isHandled_ = false;
    bool isReleased_ = false;
    std::shared_ptr<Promise> heldForHost_;  // from handOut() until release()
    const Clock::time_point created_;
    Clock::time_point updated_;
    const std::chrono::milliseconds slice_;
    const std::chrono::milliseconds limit_;
    mutable std::mutex mutex_;
};
