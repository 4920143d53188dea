#include "protocol/bodies/SetCoolerRequestBody.h"

#include <cmath>

#include "protocol/DataText.h"
#include "util/FieldReader.h"
#include "util/convert.h"
#include "util/copy.h"
#include "util/endian.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_isEnabledAt = 0;
constexpr std::size_t c_setpointAt = 1;
constexpr float c_hundredths = 100.0f;
}  // namespace

SetCoolerRequestBody::SetCoolerRequestBody() : BaseBody(SetCoolerType) {}

std::shared_ptr<Buffer<char>> SetCoolerRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_isEnabledAt, isEnabled);
    utl::copy::to(buffer->data + c_setpointAt, utl::endian::native_to_little(setpoint));
    return buffer;
}

void SetCoolerRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&isEnabled, c_isEnabledAt);
    setpoint = utl::endian::little_to_native(in.get<std::int16_t>(c_setpointAt));
}

std::string SetCoolerRequestBody::getMessageDataString() const {
    return DataText("Request Data")
        .field(" | Cooler Enabled: ", getIsEnabled())
        .field(" | Setpoint: ", getSetpoint())
        .str();
}

void SetCoolerRequestBody::setIsEnabled(bool enabled) {
    isEnabled = enabled ? 1 : 0;
}

bool SetCoolerRequestBody::getIsEnabled() const {
    return isEnabled != 0;
}

void SetCoolerRequestBody::setSetpoint(float degrees) {
    // A NaN counts as positive; the conversion turns it into 0.
    const std::int32_t sign = degrees < 0 ? -1 : 1;
    const float scaled = std::fabs(degrees) * c_hundredths;
    const auto rounded = utl::convert::truncateOrZero<std::int32_t>(static_cast<double>(scaled) + 0.5);
    setpoint = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(sign * rounded)));
}

float SetCoolerRequestBody::getSetpoint() const {
    return static_cast<float>(setpoint) / c_hundredths;
}

}  // namespace qv::V1
