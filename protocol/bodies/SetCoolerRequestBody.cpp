/*
 * Converts the cooler request between degrees and the hundredths that travel in its 3 bytes. The
 * setters fill the raw members, which the table rows map to the wire, and the getters and the log
 * text share the same conversions back.
 */
#include "protocol/bodies/SetCoolerRequestBody.h"

#include <cmath>

#include "protocol/bodies/FieldTable.h"
#include "util/convert.h"

namespace qv::V1 {

namespace {
constexpr float c_hundredths = 100.0f;

// True for any non-zero byte, as received.
bool isSet(std::uint8_t flag) {
    return flag != 0;
}

float degreesOf(std::int16_t hundredths) {
    return static_cast<float>(hundredths) / c_hundredths;
}

using B = SetCoolerRequestBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::isEnabled, isSet>(0, " | Cooler Enabled: "),
    table::field<&B::setpoint, degreesOf>(1, " | Setpoint: "),
};
constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
}  // namespace

SetCoolerRequestBody::SetCoolerRequestBody() : TableBody(SetCoolerType, c_layout) {}

void SetCoolerRequestBody::setIsEnabled(bool enabled) {
    // Writes exactly 1 or 0, whereas a parsed byte may hold another non-zero value.
    isEnabled = enabled ? 1 : 0;
}

bool SetCoolerRequestBody::getIsEnabled() const {
    return isSet(isEnabled);
}

void SetCoolerRequestBody::setSetpoint(float degrees) {
    // A NaN counts as positive; the conversion turns it into 0.
    const std::int32_t sign = degrees < 0 ? -1 : 1;
    // Rounding works on the magnitude so that both signs round alike: -10.5 gives 1050, then
    // 1050.5, truncated to 1050, and the sign makes it -1050.
    const float scaled = std::fabs(degrees) * c_hundredths;
    // The half is added as a double because a float of 2^23 or more cannot hold it.
    const auto rounded = utl::convert::truncateOrZero<std::int32_t>(static_cast<double>(scaled) + 0.5);
    // The unsigned casts keep the low 16 bits: 40000 is 0x9C40, which reads as -25536.
    setpoint = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(sign * rounded)));
}

float SetCoolerRequestBody::getSetpoint() const {
    return degreesOf(setpoint);
}

}  // namespace qv::V1
