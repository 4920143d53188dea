#pragma once

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Deadline.h"

#include "comm/IOHandler.h"
#include "devices/Camera.h"
#include "devices/TEC.h"
#include "diagnostics/DiagnosticsTestSupport.h"
#include "support/DeviceRig.h"

namespace devtest {

using qvtest::Bytes;
using qvtest::DeviceRig;
using qvtest::Link;
using qvtest::Reply;

// A device whose queue a test may look into.
template <class Device>
class Inspectable : public Device {
public:
    using Device::Device;

    // The queued context whose promise is `promise`; empty when the queue holds none.
    std::shared_ptr<MessageContext> contextOf(const qv::IPromise* promise) const {
        for (const auto& context : this->queuedContexts()) {
            if (context->promise.get() == promise) return context;
        }
        return nullptr;
    }
};

// A camera that a test can give a cooler, as its initialisation would.
class TestCamera : public Inspectable<Camera> {
public:
    TEC& giveCooler() {
        auto cooler = std::make_shared<TEC>(*this);
        std::lock_guard<std::mutex> lock(mutex);
        tec = cooler;
        return *cooler;
    }
};

// How an exchange ended, read from its promise, which is then released.
struct Outcome {
    qv::IPromise::Status status = qv::IPromise::StatusCreated;
    std::string error;
    qv::EStatusCode code = qv::eSuccess;
};

// The promise's error text as it stands, waited for or not.
inline std::string errorText(const qv::IPromise& promise) {
    char text[512];
    unsigned long length = sizeof text;
    promise.getLastError(text, length);
    return std::string(text, length);
}

inline Outcome settle(qv::IPromise* promise) {
    Outcome outcome;
    outcome.status = promise->wait();
    outcome.error = errorText(*promise);
    outcome.code = promise->getAPIStatusCode();
    promise->release();
    return outcome;
}

using qvtest::finishesWithin;

// The text of the `Error` that `action` throws; a test failure, and an empty text, when it throws
// nothing.
template <class Error = std::runtime_error, class Action>
std::string thrownText(Action&& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// The texts and severities of the rig's "LOG.xml" once everything logged has been written.
inline std::vector<diagtest::LoggedEntry> writtenLog(const DeviceRig& rig) {
    EXPECT_TRUE(rig.waitUntilWritten());
    return diagtest::readLog(rig.logPath());
}

// The entries whose text starts with `prefix`.
inline std::vector<diagtest::LoggedEntry> startingWith(const std::vector<diagtest::LoggedEntry>& log,
                                                       const std::string& prefix) {
    std::vector<diagtest::LoggedEntry> found;
    for (const auto& entry : log) {
        if (entry.text.compare(0, prefix.size(), prefix) == 0) found.push_back(entry);
    }
    return found;
}

}  // namespace devtest
