#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Starts an exposure: its duration, three flags in one byte and the readout channels. Parsing
// keeps all eight bits of the flags byte.
class StartExposureRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 6;
    static constexpr std::uint8_t c_lightFrameFlag = 0x01;
    static constexpr std::uint8_t c_triggerModeFlag = 0x02;
    static constexpr std::uint8_t c_rbiEnabledFlag = 0x04;

    StartExposureRequestBody();
    // A copy takes the three flags only, not the other bits of a parsed flags byte.
    StartExposureRequestBody(const StartExposureRequestBody& other);
    StartExposureRequestBody& operator=(const StartExposureRequestBody& other);

    void setIsLightFrame(bool value);
    void setIsTriggerMode(bool value);
    void setIsRbiEnabled(bool value);
    void setReadoutChannels(std::uint8_t value) { readoutChannels = value; }
    std::uint8_t getReadoutChannels() const { return readoutChannels; }

    // Seconds; the sensor copies the host's value bit for bit.
    float exposureDuration = 0;
    std::uint8_t flags = 0;
    std::uint8_t readoutChannels = 0;

private:
    static constexpr std::uint8_t c_knownFlags = c_lightFrameFlag | c_triggerModeFlag | c_rbiEnabledFlag;
};

}  // namespace qv::V1
