#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "devices/Camera.h"
#include "imaging/Sensor.h"
#include "support/DeviceRig.h"

namespace imagingtest {

using qvtest::Bytes;
using qvtest::Link;
using qvtest::Reply;

// The sensor id the tests give their sensor: not 0, so that a request that left the header's
// sensor-id byte alone shows.
constexpr unsigned char c_sensorId = 1;

// A sensor that lets a test see its queue and wait until the transport has handed it responses.
class ObservedSensor : public Sensor {
public:
    using Sensor::Sensor;
    using IOHandler::queuedContexts;

    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override {
        const bool taken = Sensor::receiveMessage(response, std::move(sender), std::move(context));
        std::lock_guard<std::mutex> lock(mutex_);
        ++responses_;
        changed_.notify_all();
        return taken;
    }

    // True once the transport has dispatched `count` responses here in all.
    bool waitForResponses(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return responses_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t responses_ = 0;
};

// A sensor of a camera on the device rig, registered with the camera's transport as the camera's
// initialisation registers it. At the end the transport is closed first, so that no exchange still
// in flight (an answer the sensor left untaken) reaches the sensor once it is gone.
struct SensorOnRig {
    SensorOnRig(qvtest::Link link, unsigned char sensorId, qv::ICamera::Model cameraModel = qv::ICamera::Model{})
        : rig(link), sensor(std::make_unique<ObservedSensor>(sensorId, cameraModel, rig.camera())) {
        rig.transport()->addHandler(sensor.get());
    }
    ~SensorOnRig() {
        rig.transport()->close();
        rig.transport()->removeHandler(sensor.get());
        sensor.reset();
    }

    qvtest::DeviceRig rig;
    std::unique_ptr<ObservedSensor> sensor;
};

// Polls `condition` until it holds; false when it does not within `timeout`.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits on a promise and releases it; its status and error text.
struct Outcome {
    qv::IPromise::Status status;
    std::string error;
};

inline Outcome settle(qv::IPromise* promise) {
    Outcome outcome{promise->wait(), {}};
    char text[512];
    unsigned long length = sizeof text;
    promise->getLastError(text, length);
    outcome.error.assign(text, length);
    promise->release();
    return outcome;
}

}  // namespace imagingtest
