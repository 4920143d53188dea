#pragma once

#include <cstdint>

#include "Export.h"

namespace qv {

// A camera as the host sees it. This header holds the camera's records and enumerations.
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

    // What the camera reports about itself.
    struct Info {
        Model model{};
        std::uint32_t serial = 0;  // the serial word
        std::uint32_t firmwareRevision = 0;
        std::uint32_t wifiFirmwareRevision = 0;
        std::uint8_t sensorCount = 0;
    };

    // The values of the last status poll. The five status bytes are passed on as received.
    struct Status {
        std::uint32_t statusByte0 = 0;
        std::uint32_t statusByte1 = 0;
        float sensorTemperature = 0;    // degrees Celsius
        float coolerPower = 0;
        float heatSinkTemperature = 0;  // degrees Celsius
        float scaledReading = 0;        // the 16-bit reading times 13.99 / 1024
        std::uint32_t statusByte9 = 0;
        std::uint32_t statusByte10 = 0;
        std::uint32_t statusByte11 = 0;
    };
};

}  // namespace qv
