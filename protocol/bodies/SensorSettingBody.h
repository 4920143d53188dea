#pragma once

#include <cstdint>

#include "ISensor.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The layout the setting-and-value bodies share: byte 0 the setting, bytes 1-2 its value. The
// text names the setting (empty outside 0 to 10) and then the value, which the request labels
// "Value" and the answers "Setting Value".
class SensorSettingBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 3;

    qv::ISensor::Setting getSetting() const { return setting; }
    void setSetting(qv::ISensor::Setting value) { setting = value; }
    std::uint16_t getValue() const { return value; }
    void setValue(std::uint16_t newValue) { value = newValue; }

    qv::ISensor::Setting setting = qv::ISensor::InvalidSensorSetting;
    std::uint16_t value = 0;

protected:
    SensorSettingBody(BodyType type, HeaderType direction);
};

}  // namespace qv::V1
