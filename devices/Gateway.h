#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "IGateway.h"
#include "comm/IOHandler.h"
#include "protocol/Types.h"

class CDebugSettings;
class Camera;
class Comm;
class EthComm;
class IOServicePool;
class QVAPILogger;
class UsbComm;

// The one object through which the host reaches the library. It owns what all cameras share: the
// I/O pool of the network transports, its own logger, the debug settings (whose logger every
// camera writes to), the two discovery transports and the two lists of discovered cameras. It
// makes each discovered camera's private transport and numbers the local UDP ports.
//
// Cameras that leave a list (dropped by a connection check) are retired, not destroyed (see
// Camera): they are kept until the gateway goes, so that the host's pointers to them and their
// parts stay valid, and one that is found again (the same serial word, and for a network camera
// the same address and port) takes its retired object back into service with its own transport,
// which keeps the threads, descriptors and memory of a camera that comes and goes flat. Another
// camera that answers where a retired one was gets an object of its own, as any new camera does;
// the retired object stays out of service.
//
// Threads and locks: host threads call every public operation. Discovery replies are handled on
// the USB exchange thread while queryUSBCameras() waits for it, or on the host's own thread inside
// queryNetCameras(). `mutex` guards the port numbering, the transport fields and the camera lists;
// it is held through a whole getUSBCamera(i) / getNetCamera(i), waits included, and otherwise never
// while waiting on a promise: the lists are copied under it and the copies are worked on. The
// finding lock is held while a discovery reply finds or makes its camera, and while a dropped camera
// leaves its list and is retired (never while a connection check waits); it is taken before `mutex`.
class Gateway : public qv::IGateway, public IOHandler {
public:
    static constexpr int c_basePort = 3001;
    static constexpr std::int32_t c_commProtocolVersion = 19;
    static constexpr std::uint16_t c_discoveryPort = 6363;
    // Why the exchanges still in flight when the gateway goes end as they do.
    static constexpr const char* c_closedText = "The gateway has been closed.";

    Gateway();
    ~Gateway() override;
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // qv::IGateway, in its slot order.
    qv::TConnectionDetails getCameraConnectionDetails(unsigned int serial) const override;
    qv::ICamera* getCamera(qv::TConnectionDetails details) const override;
    void queryUSBCameras() override;
    std::uint64_t getUSBCameraCount() const override;
    qv::ICamera* getUSBCamera(unsigned int index) const override;
    void queryNetCameras() override;
    void queryNetCamera(char const* ip, unsigned long port) override;
    std::uint64_t getNetCameraCount() const override;
    qv::ICamera* getNetCamera(unsigned int index) const override;
    qv::ICamera* getNetCamera(char const* ip, unsigned int port) const override;
    std::int32_t getCommProtocolVersion() const override;
    void initFitsDebugSettings() override;

    // IOHandler.
    void sendMessage() override;
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override;

    std::shared_ptr<UsbComm> newUsbComm();
    // A UDP transport on the next local port: the base port plus the number of UDP transports
    // made before it, which also becomes the new base port.
    std::shared_ptr<EthComm> newEthComm();
    std::shared_ptr<Comm> newComm(std::shared_ptr<Endpoint> endpoint);
    void registerCamera(std::shared_ptr<Endpoint> endpoint, std::shared_ptr<Camera> camera);

    int getPort() const;
    void setPort(int basePort);
    std::shared_ptr<QVAPILogger> logger() const;
    std::shared_ptr<IOServicePool> getIoService() const;
    std::shared_ptr<EthComm> getEthComm() const;
    std::shared_ptr<UsbComm> getUsbComm() const;
    void initDeviceLogger() {}

    // The registered camera whose endpoint equals `endpoint`; empty when none.
    std::shared_ptr<Camera> getCamera(std::shared_ptr<Endpoint> endpoint) const;
    bool onGetCameraInfo(Message const& response, std::shared_ptr<Endpoint> sender,
                         std::shared_ptr<MessageContext> context);
    // Drops the cameras of `list` that no longer answer.
    void checkCameraConnections(std::vector<std::shared_ptr<Camera>>& list);

protected:
    using CameraList = std::vector<std::shared_ptr<Camera>>;

    // The registry, guarded by `mutex`; a subclass may hand a list to checkCameraConnections().
    CameraList usbCameras;
    CameraList netCameras;

private:
    // Takes every camera out of service, closes every transport and joins the pool's threads;
    // the cameras and their parts themselves stay.
    void closeTransports();
    // Appends the camera to the list of its endpoint's kind; false for an endpoint of no kind
    // (callers hold `mutex`).
    bool listLocked(const Endpoint& endpoint, std::shared_ptr<Camera> camera);
    // Takes a camera that has just left its list out of service.
    void retire(const std::shared_ptr<Camera>& camera);
    // The retired camera that a camera-information reply from `sender` with `serial` comes
    // from, taken out of the retired ones; empty when none.
    std::shared_ptr<Camera> takeRetired(const std::shared_ptr<Endpoint>& sender, std::uint32_t serial);
    CameraList snapshot(const CameraList& list) const;
    void discover(const std::shared_ptr<Comm>& transport, std::shared_ptr<Endpoint> target, FooterType footer);
    void logInfo(const std::string& text, int indent = 0) const;
    // Why a UDP transport could not bind its port, at ERROR, when it could not.
    void logSetupError(const EthComm& transport) const;

    int port = c_basePort;
    int ethCommCount = 0;
    std::shared_ptr<UsbComm> usbComm;
    std::shared_ptr<EthComm> ethComm;
    CameraList retiredCameras;  // of both kinds, kept until the gateway goes or they come back
    std::mutex findingMutex_;
    std::shared_ptr<IOServicePool> ioServicePool;
    std::shared_ptr<QVAPILogger> logger_;
    std::shared_ptr<CDebugSettings> debugSettings;
    mutable std::mutex mutex;
};
