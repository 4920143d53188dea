#pragma once

#include <array>
#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The calibration fields the calibration answer and the calibration change share, at bytes
// 0-17; the change adds its save flag at byte 18. The bodies carry the bytes as they are; the
// sensor converts them to host units.
class SensorCalibrationBody : public TableBody {
public:
    static constexpr std::uint64_t c_fieldsLength = 18;

    std::uint8_t getSubstrateVoltage() const { return substrateVoltage; }
    void setSubstrateVoltage(std::uint8_t value) { substrateVoltage = value; }
    std::uint8_t getChannelsInUse() const { return channelsInUse; }
    void setChannelsInUse(std::uint8_t value) { channelsInUse = value; }
    std::array<std::uint8_t, 4> getAdcGains() const { return adcGains; }
    void setAdcGains(const std::array<std::uint8_t, 4>& value) { adcGains = value; }
    std::array<std::uint16_t, 4> getAdcOffsets() const { return adcOffsets; }
    void setAdcOffsets(const std::array<std::uint16_t, 4>& value) { adcOffsets = value; }
    float getEGain() const { return eGain; }
    void setEGain(float value) { eGain = value; }

    std::uint8_t substrateVoltage = 0;
    std::uint8_t channelsInUse = 0;
    std::array<std::uint8_t, 4> adcGains{};
    std::array<std::uint16_t, 4> adcOffsets{};
    float eGain = 0;

protected:
    SensorCalibrationBody(BodyType type, HeaderType direction);
};

}  // namespace qv::V1
