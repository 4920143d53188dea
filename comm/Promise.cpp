#include "comm/Promise.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "comm/Blocking.h"

namespace {

// The text of a standard exception; empty for anything else.
std::string textOf(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return {};
    }
}

}  // namespace

Promise::Promise(std::chrono::milliseconds slice, std::chrono::milliseconds limit)
    : created_(Clock::now()),
      updated_(created_),
      slice_(slice),
      limit_(limit) {}

void Promise::getLastError(char* buffer, unsigned long& length) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer == nullptr) {
        length = 0;
        return;
    }
    // `length` is the buffer's capacity on entry and the number of bytes copied on return; no
    // terminating zero is added. With the 18 characters of "Promise timed out." and a length of
    // 10, ten bytes are copied and length stays 10.
    const unsigned long count = std::min<unsigned long>(length, errorText_.size());
    if (count != 0) std::memcpy(buffer, errorText_.data(), count);
    length = count;
}

qv::EStatusCode Promise::getAPIStatusCode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statusCode_;
}

qv::IPromise::Status Promise::getStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

std::string Promise::awaitOutcome() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The predicate catches an outcome that came in before the wait began, and spurious wakes.
        // With the default 100 ms slice and 5000 ms limit, the idle time is checked about every
        // 100 ms, and an update in between starts the 5000 ms anew.
        if (settled_.wait_until(lock, Clock::now() + slice_, [this] { return delivered_; })) {
            if (error_) std::rethrow_exception(error_);
            return value_;
        }
        if (std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - updated_) >= limit_) {
            throw std::runtime_error("Promise timed out.");
        }
    }
}

qv::IPromise::Status Promise::wait() {
    {
        // The outcome is taken once: a second wait() fails with the future error and changes
        // nothing.
        std::lock_guard<std::mutex> lock(mutex_);
        if (waited_) throw std::future_error(std::future_errc::future_already_retrieved);
        waited_ = true;
    }
    comm::beforeBlocking();
    std::exception_ptr error;
    try {
        std::string text = awaitOutcome();
        std::lock_guard<std::mutex> lock(mutex_);
        errorText_ = std::move(text);
        updated_ = Clock::now();
        status_ = StatusDone;
    } catch (...) {
        error = std::current_exception();
        std::lock_guard<std::mutex> lock(mutex_);
        isHandled_ = true;  // a response that arrives from now on is ignored
    }

    std::unique_lock<std::mutex> lock(mutex_);
    if (error) {
        // Rethrown only to learn its type: a std::exception, the time-out included, is reported
        // through the text and StatusError instead of being thrown at the caller.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            errorText_ = caught.what();
            status_ = StatusError;
        } catch (...) {
            lock.unlock();
            throw;  // not one of ours: text and status stay as they were
        }
    }
    // A text delivered through set_value() is an error message unless it is empty, so the
    // StatusDone set above is overruled here.
    if (!errorText_.empty()) status_ = StatusError;
    updated_ = Clock::now();
    return status_;
}

void Promise::release() {
    // Declared before the lock, so that it goes after it: it may be the last owner.
    std::shared_ptr<Promise> hold;
    std::lock_guard<std::mutex> lock(mutex_);
    isReleased_ = true;
    hold = std::move(heldForHost_);
}

qv::IPromise* Promise::handOut() {
    auto self = shared_from_this();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isReleased_) heldForHost_ = std::move(self);
    return this;
}

void Promise::setStatus(Status status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    // A status change counts as activity and so also puts off the time-out of wait().
    updated_ = Clock::now();
}

void Promise::markSent() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isHandled_) return;
    status_ = StatusSent;
    updated_ = Clock::now();
}

void Promise::update() {
    std::lock_guard<std::mutex> lock(mutex_);
    updated_ = Clock::now();
}

void Promise::update(Status status) { setStatus(status); }

void Promise::setErrorCode(qv::EStatusCode code) {
    std::lock_guard<std::mutex> lock(mutex_);
    statusCode_ = code;
}

qv::EStatusCode Promise::getErrorCode() const { return getAPIStatusCode(); }

void Promise::setIsHandled(bool handled) {
    std::lock_guard<std::mutex> lock(mutex_);
    // While the flag is set, deliver() drops an outcome without waking anyone, so a waiter that
    // has none yet ends only by its time-out.
    isHandled_ = handled;
}

bool Promise::getIsHandled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return isHandled_;
}

bool Promise::getIsReleased() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return isReleased_;
}

template <class Store>
void Promise::deliver(Status outcome, Store&& store) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isHandled_) return;
        // Its owner cleared the handled flag after an outcome came in: the outcome stays, and the
        // caller hears of it as a standard promise would tell it.
        if (delivered_) throw std::future_error(std::future_errc::promise_already_satisfied);
        // Runs before delivered_ is set: if copying the text throws, the promise is still open for
        // another outcome.
        store();
        delivered_ = true;
        isHandled_ = true;
        status_ = outcome;
        if (state_) fillSharedState();
    }
    // After the lock: the waiter that this wakes takes the lock at once.
    settled_.notify_all();
}

void Promise::set_value(const std::string& text) {
    deliver(StatusDone, [&] { value_ = text; });
}

void Promise::set_exception(std::exception_ptr error) {
    // The text comes with the status: a host that reads StatusError reads why at once, whether or
    // not it waits.
    std::string text = textOf(error);
    deliver(StatusError, [&] {
        error_ = std::move(error);
        errorText_ = std::move(text);
    });
}

void Promise::failUnlessSettled(const std::exception_ptr& error) noexcept {
    try {
        set_exception(error);
    } catch (...) {
        // Settled already, and its handled flag cleared again by its owner: it keeps its outcome.
    }
}

std::string Promise::getErrorText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorText_;
}

// Needs no lock, because created_ is const and set at construction.
Promise::Clock::time_point Promise::getCreated() const { return created_; }

Promise::Clock::time_point Promise::getUpdated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return updated_;
}

std::uint32_t Promise::millisecondsSinceUpdate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The 32-bit count wraps after 2^32 ms, about 49.7 days without an update.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - updated_).count());
}

std::shared_ptr<std::promise<std::string>> Promise::getSharedState() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!state_) {
        state_ = std::make_shared<std::promise<std::string>>();
        if (delivered_) fillSharedState();
    }
    return state_;
}

// Runs once for a given state_: from deliver() when the state was asked for first, from
// getSharedState() when the outcome came first. A second set on a std::promise would throw.
void Promise::fillSharedState() const {
    if (error_) {
        state_->set_exception(error_);
    } else {
        state_->set_value(value_);
    }
}
