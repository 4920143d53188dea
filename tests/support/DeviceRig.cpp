/*
 * Sets one Camera up against a pretend device over UDP or USB, so that the same test can run on
 * both links. The constructor wires the chosen link, then gives the camera its endpoint and
 * transport. answer() stores a reply per body type: on UDP it becomes an emulator script, on USB
 * it is kept here and played by answerUsb() whenever the camera's device is written to. Requests
 * come back as SeenRequest on either link. mutex_ guards the USB replies and the USB request
 * record.
 */
#include "support/DeviceRig.h"

#include <boost/filesystem.hpp>

#include "comm/EthComm.h"
#include "comm/IOServicePool.h"
#include "comm/UsbComm.h"
#include "devices/Camera.h"
#include "diagnostics/Logger.h"
#include "protocol/HeaderBody.h"
#include "support/CameraEmulator.h"
#include "support/Deadline.h"
#include "support/SimulatedBridge.h"
#include "support/UsbTestKit.h"

namespace qvtest {

namespace {

// Indices into the two sockets that wireUdp() asks for; the second plays a sender other than the
// camera.
constexpr std::size_t c_cameraSocket = 0;
constexpr std::size_t c_foreignSocket = 1;

SeenRequest seen(const RequestFrame& frame) {
    return SeenRequest{frame.bodyType, frame.sensorId, frame.footerType, frame.sequence, frame.body};
}

// Flipping the lowest bit gives an id that differs from the one asked: 0 becomes 1, 1 becomes 0, 2
// becomes 3.
unsigned sensorIdOf(const StreamFrame& frame, unsigned requestSensorId) {
    return frame.otherSensor ? requestSensorId ^ 1u : requestSensorId;
}

ReplyScript scriptOf(const Reply& reply) {
    ReplyScript script;
    if (reply.follow) {
        // Runs for each request, with its own copy of the callback, so the stream can echo the
        // sensor id and sequence number of the request it follows.
        script.follow = [follow = reply.follow](const RecordedRequest& request) {
            std::vector<StreamDatagram> datagrams;
            // Without a parsed request there is no sensor id or sequence number to echo, so no
            // stream is made.
            if (!request.frame) return datagrams;
            const RequestFrame& asked = *request.frame;
            for (const StreamFrame& frame : follow(seen(asked))) {
                Bytes bytes = responseFrame(frame.bodyType, frame.body, frame.status, sensorIdOf(frame, asked.sensorId),
                                            frame.sequence.value_or(asked.sequence));
                if (frame.requestHeader) bytes = withHeaderType(std::move(bytes), 0);
                datagrams.push_back({std::make_shared<const Bytes>(std::move(bytes)),
                                     frame.foreignSender ? std::optional<std::size_t>(c_foreignSocket) : std::nullopt});
            }
            return datagrams;
        };
        script.followBurst = reply.pacing.burst;
        script.followPause = reply.pacing.pause;
        script.followDelay = reply.pacing.delay;
    }
    script.body = reply.body;
    script.status = reply.status;
    script.delay = reply.delay;
    // No copies suppresses only the reply; a follow stream is still sent, on its own.
    script.copies = reply.silent ? 0 : 1;
    if (reply.foreignSender) script.senders = {c_foreignSocket};
    script.bodyType = reply.bodyType;
    script.sensorId = reply.sensorId;
    return script;
}


}  // namespace

std::ostream& operator<<(std::ostream& out, Link link) { return out << (link == Link::Udp ? "UDP" : "USB"); }

DeviceRig::DeviceRig(Link link, std::shared_ptr<Camera> camera) : link_(link), camera_(std::move(camera)) {
    if (link_ == Link::Udp) {
        wireUdp();
    } else {
        wireUsb();
    }
    // As the gateway sets a camera up right after discovery.
    if (!camera_) camera_ = std::make_shared<Camera>();
    camera_->setCameraInfo(qv::ICamera::Info{});
    // Needs the wiring above, which fills in endpoint_ and creates the transport. A camera passed
    // in by the caller goes through the same setters as a new one.
    camera_->setEndpoint(endpoint_);
    camera_->setComm(transport());
}

DeviceRig::~DeviceRig() {
    // Users go before what they use: the camera before its transport, eth_ before the pool it was
    // built on, and usb_ before the simulated FTDI API is uninstalled. The logger is released
    // before its folder is deleted.
    destroyCamera();
    if (eth_) eth_->close();
    eth_.reset();
    usb_.reset();
    pool_.reset();
    emulator_.reset();
    installed_.reset();
    logger_.reset();
    if (!logFolder_.empty()) {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(logFolder_, ignored);
    }
}

std::shared_ptr<QVAPILogger> DeviceRig::useLogger() {
    if (!logger_) {
        // The percent signs are replaced by random hex digits, so test programs running at the
        // same time get separate folders.
        const auto folder = boost::filesystem::temp_directory_path() /
                            boost::filesystem::unique_path("qvapi-devices-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(folder);
        logFolder_ = folder.string();
        logger_ = std::make_shared<QVAPILogger>(logFolder_, std::chrono::milliseconds(5));
    }
    // Also done when the logger already exists, so repeated calls are harmless and return the same
    // logger.
    if (camera_) camera_->setLogger(logger_);
    return logger_;
}

std::string DeviceRig::logPath() const { return logger_ ? logger_->getLogFilePath() : std::string(); }

std::uint64_t DeviceRig::loggedCount() const {
    if (!logger_) return 0;
    // Counts a message whether it is queued, written or dropped: 3 written, 2 pending and 1
    // dropped make 6. waitForLogged() can therefore succeed before the file is complete;
    // waitUntilWritten() waits for the queue to empty.
    return logger_->writtenCount() + logger_->pendingCount() + logger_->droppedCount();
}

bool DeviceRig::waitForLogged(std::uint64_t count, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return loggedCount() >= count; }, timeout);
}

bool DeviceRig::waitUntilWritten(std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return !logger_ || logger_->pendingCount() == 0; }, timeout);
}

// Gives up only the rig's reference; a camera that the caller also holds lives on.
void DeviceRig::destroyCamera() { camera_.reset(); }

std::shared_ptr<Comm> DeviceRig::transport() const {
    if (eth_) return eth_;
    return usb_;
}

void DeviceRig::wireUdp() {
    emulator_ = std::make_unique<CameraEmulator>(2);
    pool_ = std::make_shared<IOServicePool>();
    eth_ = std::make_shared<EthComm>(0, pool_);
    endpoint_ = emulator_->endpoint(c_cameraSocket);
    foreign_ = emulator_->endpoint(c_foreignSocket);
}

void DeviceRig::wireUsb() {
    bridge_ = std::make_shared<sim::SimulatedBridge>();
    bridge_->setLogging(false);
    // Installed before UsbComm is made and the devices are opened, so that the simulated API is
    // already in place for both.
    installed_ = std::make_unique<sim::ScopedFtdiApi>(bridge_);
    usb_ = std::make_shared<UsbComm>();
    // The order matters: forgetRequests() addresses the camera's device as 0 and the foreign one
    // as 1.
    auto& device = bridge_->addDevice();
    auto& other = bridge_->addDevice();
    // Only the camera's device gets the hook, so writes to the other one are not answered from
    // here. The hook holds a plain pointer to this rig.
    device.onWrite([this](sim::SimulatedDevice& written, const std::vector<char>& frame) { answerUsb(written, frame); });
    endpoint_ = sim::openDirect(*bridge_, device);
    foreign_ = sim::openDirect(*bridge_, other);
}

void DeviceRig::answerUsb(sim::SimulatedDevice& device, const std::vector<char>& frame) {
    const auto parsed = parseRequestFrame(Bytes(frame.begin(), frame.end()));
    if (!parsed) return;
    Reply reply;
    {
        // The lock covers recording the request and copying the reply out. It is released before
        // the follow callback runs, so that test code may call back into the rig.
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the lookup, so that requests without a scripted answer still show up in
        // requests().
        usbRequests_.push_back(seen(*parsed));
        const auto script = usbScripts_.find(parsed->bodyType);
        if (script == usbScripts_.end()) return;
        reply = script->second;
    }
    if (!reply.silent) {
        // The reply leaves from the same device either way. It becomes foreign because the camera
        // is pointed at the other endpoint first, and the camera stays pointed there afterwards.
        if (reply.foreignSender) camera_->setEndpoint(foreign_);
        device.schedule(usbResponseFrame(reply.bodyType.value_or(parsed->bodyType), reply.body, reply.status,
                                         reply.sensorId.value_or(parsed->sensorId)),
                        reply.delay);
    }
    if (!reply.follow) return;
    // The stream in chunks of one burst each, every chunk one pause after the one before.
    std::vector<char> chunk;
    // With a 10 ms reply delay, a 5 ms stream delay, bursts of 2 and a pause of 1 ms, five frames
    // go out as 2 at 15 ms, 2 at 16 ms and 1 at 17 ms.
    std::chrono::microseconds due = reply.delay + reply.pacing.delay;
    unsigned inBurst = 0;
    for (const StreamFrame& frame : reply.follow(seen(*parsed))) {
        auto bytes = usbResponseFrame(frame.bodyType, frame.body, frame.status, sensorIdOf(frame, parsed->sensorId));
        if (frame.requestHeader) bytes[2] = 0;
        chunk.insert(chunk.end(), bytes.begin(), bytes.end());
        // A burst of 0 never flushes inside the loop, so the whole stream leaves as one chunk
        // after it.
        if (reply.pacing.burst != 0 && ++inBurst == reply.pacing.burst) {
            device.schedule(std::move(chunk), due);
            // The vector was just moved from; clearing it makes it certainly empty before the next
            // burst is gathered.
            chunk.clear();
            inBurst = 0;
            due += reply.pacing.pause;
        }
    }
    device.schedule(std::move(chunk), due);
}

void DeviceRig::answer(BodyType bodyType, Reply reply) {
    if (emulator_) {
        emulator_->onRequest(bodyType, scriptOf(reply));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    usbScripts_[bodyType] = std::move(reply);
}

void DeviceRig::clearAnswers() {
    if (emulator_) {
        emulator_->clearScripts();
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    usbScripts_.clear();
}

std::vector<SeenRequest> DeviceRig::requests() const {
    if (emulator_) {
        std::vector<SeenRequest> result;
        for (const auto& request : emulator_->requests()) {
            // Datagrams that did not parse are left out, which matches USB, where answerUsb() does
            // not record them.
            if (request.frame) result.push_back(seen(*request.frame));
        }
        return result;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return usbRequests_;
}

void DeviceRig::forgetRequests() {
    if (emulator_) emulator_->forgetRequests();
    if (bridge_) {
        for (const int device : {0, 1}) bridge_->device(device).forgetWrittenFrames();  // the camera's, the foreign one
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping with an empty vector also frees the memory, which clear() would keep.
    std::vector<SeenRequest>().swap(usbRequests_);
}

std::vector<SeenRequest> DeviceRig::requests(BodyType bodyType) const {
    std::vector<SeenRequest> result;
    for (auto& request : requests()) {
        // Moving is fine here: requests() returned a copy, so the record itself stays whole.
        if (request.bodyType == static_cast<unsigned>(bodyType)) result.push_back(std::move(request));
    }
    return result;
}

void DeviceRig::sendToTransport(const Bytes& datagram, bool fromCamera) {
    // Has an effect on UDP only; on USB the call does nothing.
    if (!emulator_ || !eth_) return;
    emulator_->sendTo(eth_->getLocalPort(), datagram, fromCamera ? c_cameraSocket : c_foreignSocket);
}

bool DeviceRig::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    if (emulator_) return emulator_->waitForRequests(count, timeout);
    // USB requests are polled, each try copying the record under the lock.
    return waitUntil([&] { return requests().size() >= count; }, timeout);
}

}  // namespace qvtest
