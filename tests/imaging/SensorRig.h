#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "devices/Camera.h"
#include "imaging/Sensor.h"
#include "support/DeviceRig.h"
#include "tests/devices/DeviceTestKit.h"

namespace imagingtest {

using devtest::settle;
using qvtest::Bytes;
using qvtest::Link;
using qvtest::Reply;
using qvtest::waitUntil;

// The sensor id the tests give their sensor: not 0, so that a request that left the header's
// sensor-id byte alone shows.
constexpr unsigned char c_sensorId = 1;

// A sensor that lets a test look into its queue and wait until the transport has handed it
// responses.
class ObservedSensor : public devtest::Inspectable<Sensor> {
public:
    using devtest::Inspectable<Sensor>::Inspectable;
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
    SensorOnRig(Link link, unsigned char sensorId, qv::ICamera::Model cameraModel = qv::ICamera::Model{})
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

// `text` as it reads back from "LOG.xml", whose reader turns a "\r\n" into "\n".
inline std::string asReadFromLog(std::string text) {
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

// The texts of the entries of `severity`, without the line end the log gives each entry.
inline std::vector<std::string> textsOf(const std::vector<diagtest::LoggedEntry>& log, const std::string& severity) {
    std::vector<std::string> found;
    for (diagtest::LoggedEntry entry : log) {
        if (entry.severity != severity) continue;
        if (!entry.text.empty() && entry.text.back() == '\n') entry.text.pop_back();
        found.push_back(entry.text);
    }
    return found;
}

// The texts of the rig's ERROR entries, once everything logged has been written.
inline std::vector<std::string> loggedErrors(const qvtest::DeviceRig& rig) {
    return textsOf(devtest::writtenLog(rig), "ERROR");
}

}  // namespace imagingtest
