#pragma once

#include <cstdint>

#include "Export.h"
#include "Guiding.h"
#include "NetworkSettings.h"

namespace qv {

class IAO;
class IFW;
class IPromise;
class ISensor;
class ITEC;

// A camera as the host sees it. The getters answer what the camera last reported; the query and
// set operations send a request and return its promise.
//
// How long the pointers stay valid: the camera, and the sensors, cooler, filter wheel and
// adaptive-optics unit it hands out, until deleteGateway(). A camera that leaves the gateway's
// list (a discovery found it no longer answering, or a USB camera was unplugged) stays valid:
// every request of it and of its parts is then refused with a std::runtime_error that says so,
// getConnectionType() answers 255 and getConnectionInfo() gives zeros only, until a discovery finds
// the same camera again (the same serial word, and for a network camera the same address and
// port), which puts the same object back into service. Another camera found where it was gets an
// object of its own. Neither the camera nor its parts are ever deleted by the host.
class QV_API ICamera {
public:
    // The camera model code: 0 to 6 for the known models, 255 while none has been reported.
    // Fixed at 32 bits so that any code a camera sends is a defined value.
    enum Model : std::uint32_t {};

    // What a camera supports; one byte on the wire.
    enum Capability : std::uint32_t {
        eSupportsFan = 0,
        eSupportsCooler = 1,
        eSupportsCoolerTemp = 2,
        eSupportsHeatSinkTemp = 3,
        eSupportsAdaptiveOptics = 4,
        eSupportsFilterWheel = 5,
        eSupportsGuidePort = 6,
        eSupportsWiFi = 7,
        eSupportsDefogHeater = 8,
        eSupportsSensorGainOffset = 9,
        CameraCapabilityCount = 10,  // the number of capabilities, not a capability
        InvalidCameraCapability = 255,
    };

    // How far the camera has come; nothing outside the camera reads it.
    enum State : std::uint32_t {
        StateConstructed = 0,
        StateInitializing = 1,
    };

    // What the camera reports about itself.
    struct Info {
        Model model = static_cast<Model>(255);  // no model reported yet
        std::uint32_t serial = 0;  // the serial word
        std::uint32_t firmwareRevision = 0;
        std::uint32_t wifiFirmwareRevision = 0;
        std::uint8_t sensorCount = 0;
    };

    // The values of the last status poll. The five status bytes are passed on as received.
    struct Status {
        std::uint32_t statusByte0 = 255;
        std::uint32_t statusByte1 = 255;
        float sensorTemperature = 0;    // degrees Celsius
        float coolerPower = 0;
        float heatSinkTemperature = 0;  // degrees Celsius
        float scaledReading = 0;        // the 16-bit reading times 13.99 / 1024
        std::uint32_t statusByte9 = 0;
        std::uint32_t statusByte10 = 0;
        std::uint32_t statusByte11 = 255;
    };

    virtual ~ICamera() {}
    // Brings the camera to a known state; false when a step failed (the log says which).
    virtual bool initialize() = 0;
    virtual IPromise* queryInfo() = 0;
    virtual IPromise* queryStatus() = 0;
    virtual IPromise* queryNetworkSettings() = 0;
    virtual IPromise* queryCapability(Capability capability) = 0;
    virtual IPromise* pulseGuide(EPulseGuideDirection direction, unsigned int duration, bool abort) = 0;
    virtual IPromise* setNetworkSettings(TNetworkSettings const& settings) = 0;
    virtual Info getInfo() const = 0;
    // The serial text, cut to `length` bytes; `length` becomes the number of bytes copied.
    virtual void getSerial(char* buffer, unsigned long& length) const = 0;
    // 1 network, 2 USB, 255 not connected.
    virtual std::uint32_t getConnectionType() const = 0;
    // Zero-fills `length` bytes of `buffer`, then copies the connection's text, at most `length`
    // bytes; `length` is left as it was.
    virtual void getConnectionInfo(char* buffer, unsigned long& length) const = 0;
    virtual Status getStatus() const = 0;
    virtual bool getCapability(Capability capability) const = 0;
    virtual TNetworkSettings getNetworkSettings() const = 0;
    // Null for an index beyond the camera's sensors.
    virtual ISensor* getSensor(unsigned int index) const = 0;
    virtual ITEC* getTEC() const = 0;
    virtual IAO* getAO() const = 0;
    virtual IFW* getFW() const = 0;
};

}  // namespace qv
