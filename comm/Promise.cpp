#include "comm/Promise.h"

#include "comm/Blocking.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

Promise::Promise(std::chrono::milliseconds slice, std::chrono::milliseconds limit)
    : state_(std::make_shared<std::promise<std::string>>()),
      created_(Clock::now()),
      updated_(created_),
      slice_(slice),
      limit_(limit) {}

void Promise::getLastError(char* buffer, unsigned long& length) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer == nullptr) {
        length = 0;
        return;
    }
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

std::string Promise::awaitOutcome(std::future<std::string>& future) {
    for (;;) {
        if (future.wait_until(Clock::now() + slice_) == std::future_status::ready) {
            return future.get();  // rethrows a delivered exception
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - updated_) >= limit_) {
            throw std::runtime_error("Promise timed out.");
        }
    }
}

qv::IPromise::Status Promise::wait() {
    // A second wait() fails here with the future error and changes nothing.
    std::future<std::string> future = state_->get_future();
    comm::beforeBlocking();
    std::exception_ptr error;
    try {
        std::string text = awaitOutcome(future);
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
    if (!errorText_.empty()) status_ = StatusError;
    updated_ = Clock::now();
    return status_;
}

void Promise::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    isReleased_ = true;
}

void Promise::setStatus(Status status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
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

void Promise::set_value(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isHandled_) return;
    state_->set_value(text);  // an already satisfied state raises the future error to the caller
    isHandled_ = true;
    status_ = StatusDone;
}

void Promise::set_exception(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isHandled_) return;
    state_->set_exception(std::move(error));
    isHandled_ = true;
    status_ = StatusError;
}

std::string Promise::getErrorText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorText_;
}

Promise::Clock::time_point Promise::getCreated() const { return created_; }

Promise::Clock::time_point Promise::getUpdated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return updated_;
}

std::uint32_t Promise::millisecondsSinceUpdate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - updated_).count());
}

std::shared_ptr<std::promise<std::string>> Promise::getSharedState() const { return state_; }
