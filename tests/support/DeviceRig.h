#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/Types.h"
#include "support/Frames.h"
#include "support/ImageStream.h"

class Camera;
class Comm;
class QVAPILogger;
class Endpoint;
class EthComm;
class IOServicePool;
class UsbComm;

namespace sim {
class ScopedFtdiApi;
class SimulatedBridge;
class SimulatedDevice;
}  // namespace sim

namespace qvtest {

class CameraEmulator;

// The two ways a camera is reached; a table of device cases runs once over each.
enum class Link { Udp, Usb };
std::ostream& operator<<(std::ostream& out, Link link);
inline const std::vector<Link> c_links = {Link::Udp, Link::Usb};

// One request as the camera side received it.
struct SeenRequest {
    unsigned bodyType = 0;
    unsigned sensorId = 0;
    unsigned footerType = 0;
    unsigned sequence = 0;  // of the network footer; 0 over USB
    Bytes body;
};

// How the camera answers one body type, the same whichever link carries it.
struct Reply {
    Reply() = default;
    explicit Reply(Bytes replyBody, unsigned replyStatus = 0) : body(std::move(replyBody)), status(replyStatus) {}

    Bytes body;                          // the response body
    unsigned status = 0;                 // status byte of the response header
    std::optional<unsigned> sensorId;    // by default the request's
    std::optional<unsigned> bodyType;    // by default the request's
    // The reply comes from an endpoint other than the camera's. Over UDP another emulator socket
    // sends it. Over USB a reply always comes from the endpoint its request was stamped for, so
    // the rig moves the camera to a second device's endpoint while the reply is on its way: the
    // reply's sender then differs from the camera's endpoint, as it does over UDP.
    bool foreignSender = false;
    // Before the reply. Over USB the transport waits about 30 ms for a reply's first byte.
    std::chrono::milliseconds delay{0};
    bool silent = false;                 // no reply at all
    // Frames made from the request that follow the reply (or come alone when `silent`), paced as
    // `pacing` says: the packets of an image after StartDownload, those a PacketRequest asks for.
    std::function<std::vector<StreamFrame>(const SeenRequest& request)> follow;
    Pacing pacing;
};


// A `Camera` wired as the gateway wires one (information record, endpoint, then transport) to a
// camera that answers by body type from the scripts given to answer(): the camera emulator over
// UDP on 127.0.0.1, or a device of the simulated FTDI bridge over USB. Body types without a
// script get no reply. Every request that reaches the camera side is recorded.
//
// The camera is destroyed first, then the transport, then the camera side.
class DeviceRig {
public:
    // `camera`: the camera object to wire (a test's subclass, say); a plain Camera when empty.
    explicit DeviceRig(Link link, std::shared_ptr<Camera> camera = nullptr);
    ~DeviceRig();
    DeviceRig(const DeviceRig&) = delete;
    DeviceRig& operator=(const DeviceRig&) = delete;

    Link link() const { return link_; }
    Camera& camera() { return *camera_; }
    std::shared_ptr<Camera> sharedCamera() const { return camera_; }
    // Destroys the camera now (for lifetime tests); camera() must not be used afterwards.
    void destroyCamera();
    std::shared_ptr<Comm> transport() const;
    // The endpoint the camera was given at set-up.
    std::shared_ptr<Endpoint> cameraEndpoint() const { return endpoint_; }
    // An endpoint of the same kind that is not the camera's.
    std::shared_ptr<Endpoint> foreignEndpoint() const { return foreign_; }

    // Gives the camera a logger of its own in a fresh temporary folder (removed with the rig), as
    // the gateway hands a camera its logger, and returns it.
    std::shared_ptr<QVAPILogger> useLogger();
    // The path of that logger's "LOG.xml".
    std::string logPath() const;
    // Entries logged so far through that logger, written or not.
    std::uint64_t loggedCount() const;
    // Waits until at least `count` entries have been logged; false on time-out.
    bool waitForLogged(std::uint64_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until every entry logged so far is in "LOG.xml"; false on time-out.
    bool waitUntilWritten(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    // Answers every later request of `bodyType` as `reply` says (replacing an earlier script).
    void answer(BodyType bodyType, Reply reply);
    void clearAnswers();

    std::vector<SeenRequest> requests() const;
    // Forgets the requests recorded so far on the camera side, and the memory they took.
    void forgetRequests();
    std::vector<SeenRequest> requests(BodyType bodyType) const;
    // Waits until at least `count` requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // UDP: sends a datagram to the transport, from the camera's socket or from another port.
    void sendToTransport(const Bytes& datagram, bool fromCamera = true);

private:
    void wireUdp();
    void wireUsb();
    // The USB camera side: records the request and schedules its scripted reply.
    void answerUsb(sim::SimulatedDevice& device, const std::vector<char>& frame);

    const Link link_;
    // UDP
    std::unique_ptr<CameraEmulator> emulator_;
    std::shared_ptr<IOServicePool> pool_;
    std::shared_ptr<EthComm> eth_;
    // USB
    std::shared_ptr<sim::SimulatedBridge> bridge_;
    std::unique_ptr<sim::ScopedFtdiApi> installed_;
    std::shared_ptr<UsbComm> usb_;

    std::shared_ptr<Endpoint> endpoint_;
    std::shared_ptr<Endpoint> foreign_;
    std::shared_ptr<Camera> camera_;
    std::string logFolder_;
    std::shared_ptr<QVAPILogger> logger_;

    mutable std::mutex mutex_;  // over the USB scripts and records
    std::map<unsigned, Reply> usbScripts_;
    std::vector<SeenRequest> usbRequests_;
};

}  // namespace qvtest
