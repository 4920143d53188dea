#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "IImage.h"
#include "comm/comm.h"
#include "devices/Request.h"
#include "imaging/Image.h"
#include "imaging/ImageProcessor.h"
#include "protocol/Message.h"
#include "support/ImageStream.h"
#include "tests/imaging/SensorRig.h"

// What the download tests share: running a download through a sensor and reading what it left.
namespace imagingtest {

using qvtest::ImageScript;

inline std::vector<std::uint16_t> pixelsOf(const qv::IImage* image) {
    if (image == nullptr || image->getBufferData() == nullptr) return {};
    return std::vector<std::uint16_t>(image->getBufferData(), image->getBufferData() + image->getBufferLength());
}

// The ids of every PacketRequest of sensor `sensorId` the camera side has seen, request by request.
inline std::vector<std::vector<std::uint16_t>> rerequestsOf(const qvtest::DeviceRig& rig,
                                                            unsigned sensorId = c_sensorId) {
    std::vector<std::vector<std::uint16_t>> asked;
    for (const auto& request : rig.requests(PacketRequestType)) {
        if (request.sensorId == sensorId) asked.push_back(qvtest::requestedIds(request.body));
    }
    return asked;
}

// How one download through a sensor ended.
struct Downloaded {
    devtest::Outcome outcome;
    std::vector<std::uint16_t> pixels;  // of the sensor's image afterwards; empty without one
    qv::TImageMetadata metadata;
};

inline Downloaded readDownload(Sensor& sensor, qv::IPromise* promise) {
    Downloaded result;
    result.outcome = settle(promise);
    const qv::IImage* image = sensor.getImage();
    result.pixels = pixelsOf(image);
    if (image != nullptr) result.metadata = image->getMetadata();
    return result;
}

// startDownload and the end of its promise; over USB the call itself returns only at the end.
inline Downloaded download(Sensor& sensor) { return readDownload(sensor, sensor.startDownload()); }

// A download context of `sensor` as its startDownload makes it, for a reassembler made by a test.
inline std::shared_ptr<MessageContext> downloadContext(qvtest::DeviceRig& rig, Sensor& sensor) {
    Request request(*rig.transport(), StartDownloadType);
    request.setSensorId(sensor.getSensorId());
    return request.makeContext(rig.cameraEndpoint(), PriorityNormal, sensor, "Sensor::StartDownload");
}

inline DownloadMetadata_t metadataOf(const ImageScript& script) {
    return DownloadMetadata_t{script.width, script.height, script.eGain, static_cast<int>(script.wordsPerPacket),
                              script.exposure};
}

// A received network packet frame, as the transport hands one to the reassembler.
inline std::shared_ptr<Message> packetMessage(const Bytes& body, unsigned sensorId = c_sensorId,
                                              bool badCrc = false) {
    const Bytes frame = qvtest::responseFrame(PacketRequestType, body, 0, sensorId, 0, badCrc);
    auto message = std::make_shared<ResponseMessage>(PacketRequestType, SeqCrc16FooterType);
    message->parse(reinterpret_cast<const char*>(frame.data()), frame.size());
    return message;
}

// Runs `host` (a host call that may block, as startDownload does over USB) on a thread of its own.
class HostThread {
public:
    template <class Call>
    explicit HostThread(Call call) : thread_(std::move(call)) {}
    ~HostThread() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace imagingtest
