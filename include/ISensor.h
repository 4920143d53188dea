#pragma once

#include <array>
#include <cstdint>

#include "Export.h"

namespace qv {

// One image sensor of a camera, as the host sees it: its records and codes.
class QV_API ISensor {
public:
    // The key of one sensor setting. The wire carries it as one byte, and any byte the camera
    // sends is kept as it came.
    enum Setting : std::uint8_t {
        UseOverscan = 0,
        RBIPreflashDuration = 1,
        RBIPreflashFlushCount = 2,
        UseWindowHeater = 3,
        FanSpeed = 4,
        ToggleIRLEDs = 5,
        UseOnChipBinning = 6,
        UseExtTrigger = 7,
        AutoFanMode = 8,
        ShutterPolarity = 9,
        EnableStatusLED = 10,
        // What a settings request holds before its key is set.
        InvalidSensorSetting = 0xFF,
    };

    // The sensor model. For camera model 0 the codes equal the wire's sensor-type codes; the
    // sensors of camera models 1 to 4 are 256, 512, 768 and 1024.
    enum Model : std::uint32_t {
        RESERVED1 = 0,
        RESERVED2 = 1,
        ICX694 = 2,
        ICX814 = 3,
        CCD4710 = 4,
        CCD7700 = 5,
        RESERVED3 = 6,
        RESERVED4 = 7,
        RESERVED6 = 8,
        RESERVED5 = 9,
        KAF3200 = 10,
        KAF8300 = 11,
        RESERVED7 = 16,
        RESERVED8 = 17,
        // A camera model and sensor-type pair that no table holds.
        InvalidSensorModel = 255,
    };

    // The sensor description from the information answer.
    struct Info {
        std::uint32_t sensorId = 0;
        Model model = RESERVED1;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t readoutChannels = 0;
        std::uint32_t filterType = 0;
        std::uint32_t frameType = 0;
        float pixelSizeX = 0;
        float pixelSizeY = 0;
        std::int32_t coolerMin = 0;
        std::int32_t coolerMax = 0;
        std::uint32_t maxBinX = 0;
        std::uint32_t maxBinY = 0;
        float minExposure = 0;
        // Stored as the camera sends it; nothing interprets it.
        float secondFloat = 0;
        bool hasRbi = false;
    };

    // Every setting at once.
    struct Settings {
        std::uint32_t rbiPreflashDuration = 0;
        std::uint32_t rbiPreflashFlushCount = 0;
        std::uint32_t fanSpeed = 0;
        bool useOverscan = false;
        bool useWindowHeater = false;
        bool toggleIRLEDs = false;
        bool useOnChipBinning = false;
        bool useExtTrigger = false;
        bool autoFanMode = false;
        std::int32_t shutterPolarity = 0;
        bool enableStatusLED = false;
    };

    // The sensor's calibration in host units; the wire carries narrower fields.
    struct Calibration {
        std::uint32_t substrateVoltage = 0;
        std::uint32_t channelsInUse = 0;
        std::array<std::uint32_t, 4> adcGains{};
        std::array<std::int32_t, 4> adcOffsets{};
        float eGain = 0;
    };
};

// The readout window. The record starts with the Y offset while the wire carries the X offset
// first: convert by field, never by position.
struct QV_API TSubframe {
    std::uint32_t yOffset = 0;
    std::uint32_t xOffset = 0;
    std::uint32_t xSize = 0;
    std::uint32_t ySize = 0;
    std::uint32_t binX = 0;
    std::uint32_t binY = 0;
};

// What the shutter is told to do; one byte on the wire, kept as received.
enum ShutterActions : std::uint8_t {
    InitializeShutter = 0,
    OpenShutter = 1,
    CloseShutter = 2,
    ExcerciseShutter = 3,
    InvalidShutterAction = 0xFF,
};

}  // namespace qv
