#include "protocol/bodies/GetCameraStatusResponseBody.h"

#include "protocol/bodies/FieldTable.h"
#include "util/convert.h"

namespace qv::V1 {

namespace {
// The camera's own scaling. The decoding works in single precision throughout, so these take
// part as single-precision values; the encoding widens to double where the camera does. Each
// encoding truncates toward zero and keeps the low bits of the field.
constexpr float c_hundredths = 100.0f;
constexpr float c_coolerPowerNumerator = 4080.0f;
constexpr float c_coolerPowerOffset = 295.8f;
constexpr float c_readingScale = 13.99f;
constexpr float c_readingDivisor = 1024.0f;
constexpr double c_coolerPowerOffsetWide = 295.8;
constexpr double c_readingScaleWide = 13.99;

float temperatureFromWire(std::int16_t raw) {
    return static_cast<float>(raw) / c_hundredths;
}

std::int16_t temperatureToWire(float degrees) {
    return utl::convert::truncateAndWrap<std::int16_t>(degrees * c_hundredths);
}

float coolerPowerFromWire(std::uint8_t raw) {
    return c_coolerPowerNumerator / (c_coolerPowerOffset - static_cast<float>(raw));
}

std::uint8_t coolerPowerToWire(float power) {
    return utl::convert::truncateAndWrap<std::uint8_t>(static_cast<double>(-c_coolerPowerNumerator / power) +
                                                       c_coolerPowerOffsetWide);
}

float readingFromWire(std::uint16_t raw) {
    const float product = static_cast<float>(raw) * c_readingScale;
    return product * (1.0f / c_readingDivisor);
}

std::uint16_t readingToWire(float reading) {
    return utl::convert::truncateAndWrap<std::uint16_t>(static_cast<double>(reading * c_readingDivisor) /
                                                        c_readingScaleWide);
}

// The log text names no field.
using B = GetCameraStatusResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::statusByte0>(0),
    table::field<&B::statusByte1>(1),
    table::coded<&B::sensorTemperature, temperatureToWire, temperatureFromWire>(2),
    table::coded<&B::coolerPower, coolerPowerToWire, coolerPowerFromWire>(4),
    table::coded<&B::heatSinkTemperature, temperatureToWire, temperatureFromWire>(5),
    table::coded<&B::scaledReading, readingToWire, readingFromWire>(7),
    table::field<&B::statusByte9>(9),
    table::field<&B::statusByte10>(10),
    table::field<&B::statusByte11>(11),
};
constexpr TableBody::Layout c_layout{"Response Data | Camera Status logging not implemented", B::c_length, c_rows};
}  // namespace

GetCameraStatusResponseBody::GetCameraStatusResponseBody() : TableBody(GetCameraStatusType, c_layout) {}

}  // namespace qv::V1
