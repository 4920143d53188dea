#pragma once

#include <cstdint>

#include "ISensor.h"
#include "protocol/BaseBody.h"

namespace qv::V1 {

// The layout the setting-and-value bodies share: byte 0 the setting, bytes 1-2 its value.
class SensorSettingBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 3;

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }

    qv::ISensor::Setting getSetting() const { return setting; }
    void setSetting(qv::ISensor::Setting value) { setting = value; }
    std::uint16_t getValue() const { return value; }
    void setValue(std::uint16_t newValue) { value = newValue; }

    qv::ISensor::Setting setting = qv::ISensor::InvalidSensorSetting;
    std::uint16_t value = 0;

protected:
    explicit SensorSettingBody(BodyType type) : BaseBody(type) {}

    // `head`, then the setting's text (empty outside 0 to 10), then `valueLabel` and the value.
    std::string describe(const char* head, const char* valueLabel) const;
};

}  // namespace qv::V1
