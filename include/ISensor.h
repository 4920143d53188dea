#pragma once

#include <array>
#include <cstdint>

#include "Export.h"
#include "IImage.h"
#include "IPromise.h"

namespace qv {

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

// The host's exposure request.
struct QV_API TExposureOptions {
    float duration = 0;  // seconds
    std::uint32_t readoutChannels = 0;  // only the low 8 bits are sent
    std::uint32_t reserved = 0;         // not read by the library
    bool lightFrame = false;
    bool rbiEnabled = false;
    bool triggerMode = false;
};

// One image sensor of a camera, as the host sees it. The getters answer what the camera last
// reported; the query and set operations send a request and return its promise.
//
// How long the pointers stay valid: the sensor's own until deleteGateway() (see ICamera; a
// re-initialisation that changes the camera's sensor count leaves the old sensor valid, out of
// service: each of its requests is then refused with a std::runtime_error that says so, and its
// getters answer what it last had); the image of getImage() until the sensor's next download
// completes and replaces it, or until deleteGateway(). The host cannot delete either.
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

    virtual unsigned char getSensorId() const = 0;
    virtual Info getInfo() const = 0;
    virtual Calibration getCalibration() const = 0;
    virtual Settings getSettings() const = 0;
    // The value the camera last reported for the setting; 0 while it has reported none.
    virtual unsigned short getSetting(Setting setting) const = 0;
    virtual TSubframe getSubframe() const = 0;
    // The last completed image, owned by the sensor; null before the first download.
    virtual IImage* getImage() const = 0;
    virtual IPromise* queryInfo() = 0;
    virtual IPromise* querySetting(Setting setting) = 0;
    virtual IPromise* queryCalibration() = 0;
    virtual IPromise* querySubframe() = 0;
    virtual IPromise* setSetting(Setting setting, int value) = 0;
    virtual IPromise* setSubframe(TSubframe const& subframe) = 0;
    virtual IPromise* startExposure(TExposureOptions const& options) = 0;
    // startExposure() that also labels the image for the debug-image writer.
    virtual IPromise* DebugStartExposure(unsigned int imageId, char const* imageType,
                                         TExposureOptions const& options) = 0;
    virtual IPromise* startDownload() = 0;
    virtual IPromise* abortExposure() = 0;
    // The names of the sensor's readout modes, one per line, cut to `length` bytes without a
    // terminating zero; `length` becomes the number of bytes copied.
    virtual void getReadoutModes(char* buffer, unsigned long& length) const = 0;

protected:
    // Not virtual, so that the interface keeps its operations alone.
    ~ISensor() = default;
};

namespace Factory {

// The sensor's factory and service operations.
class QV_API IFactorySensor : public ISensor {
public:
    virtual IPromise* SetCalibration(ISensor::Calibration const& calibration, bool saveToEeprom) = 0;
    virtual IPromise* SetShutter(ShutterActions action) = 0;

protected:
    ~IFactorySensor() = default;
};

}  // namespace Factory

}  // namespace qv
