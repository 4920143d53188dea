#include "protocol/bodies/GetCameraStatusResponseBody.h"

#include "util/FieldReader.h"
#include "util/convert.h"
#include "util/copy.h"
#include "util/endian.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_statusByte0At = 0;
constexpr std::size_t c_statusByte1At = 1;
constexpr std::size_t c_sensorTemperatureAt = 2;
constexpr std::size_t c_coolerPowerAt = 4;
constexpr std::size_t c_heatSinkTemperatureAt = 5;
constexpr std::size_t c_scaledReadingAt = 7;
constexpr std::size_t c_statusByte9At = 9;
constexpr std::size_t c_statusByte10At = 10;
constexpr std::size_t c_statusByte11At = 11;

// The camera's own scaling. The decoding works in single precision throughout, so these take
// part as single-precision values; the encoding widens to double where the camera does.
constexpr float c_hundredths = 100.0f;
constexpr float c_coolerPowerNumerator = 4080.0f;
constexpr float c_coolerPowerOffset = 295.8f;
constexpr float c_readingScale = 13.99f;
constexpr float c_readingDivisor = 1024.0f;
constexpr double c_coolerPowerOffsetWide = 295.8;
constexpr double c_readingScaleWide = 13.99;

float temperatureFromWire(std::int16_t raw) {
    return static_cast<float>(utl::endian::little_to_native(raw)) / c_hundredths;
}

std::int16_t temperatureToWire(float degrees) {
    return utl::endian::native_to_little(utl::convert::truncateAndWrap<std::int16_t>(degrees * c_hundredths));
}
}  // namespace

GetCameraStatusResponseBody::GetCameraStatusResponseBody() : BaseBody(GetCameraStatusType) {}

GetCameraStatusResponseBody::GetCameraStatusResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : GetCameraStatusResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> GetCameraStatusResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    char* out = buffer->data;
    utl::copy::to(out + c_statusByte0At, statusByte0);
    utl::copy::to(out + c_statusByte1At, statusByte1);
    utl::copy::to(out + c_sensorTemperatureAt, temperatureToWire(sensorTemperature));
    const double power = static_cast<double>(-c_coolerPowerNumerator / coolerPower) + c_coolerPowerOffsetWide;
    utl::copy::to(out + c_coolerPowerAt, utl::convert::truncateAndWrap<std::uint8_t>(power));
    utl::copy::to(out + c_heatSinkTemperatureAt, temperatureToWire(heatSinkTemperature));
    const double reading = static_cast<double>(scaledReading * c_readingDivisor) / c_readingScaleWide;
    utl::copy::to(out + c_scaledReadingAt, utl::convert::truncateAndWrap<std::uint16_t>(reading));
    utl::copy::to(out + c_statusByte9At, statusByte9);
    utl::copy::to(out + c_statusByte10At, statusByte10);
    utl::copy::to(out + c_statusByte11At, statusByte11);
    return buffer;
}

void GetCameraStatusResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&statusByte0, c_statusByte0At);
    in.get(&statusByte1, c_statusByte1At);
    sensorTemperature = temperatureFromWire(in.get<std::int16_t>(c_sensorTemperatureAt));
    const auto rawPower = static_cast<float>(in.get<std::uint8_t>(c_coolerPowerAt));
    coolerPower = c_coolerPowerNumerator / (c_coolerPowerOffset - rawPower);
    heatSinkTemperature = temperatureFromWire(in.get<std::int16_t>(c_heatSinkTemperatureAt));
    const auto rawReading = static_cast<float>(in.get<std::uint16_t>(c_scaledReadingAt));
    const float product = rawReading * c_readingScale;
    scaledReading = product * (1.0f / c_readingDivisor);
    in.get(&statusByte9, c_statusByte9At);
    in.get(&statusByte10, c_statusByte10At);
    in.get(&statusByte11, c_statusByte11At);
}

std::string GetCameraStatusResponseBody::getMessageDataString() const {
    return "Response Data | Camera Status logging not implemented";
}

}  // namespace qv::V1
