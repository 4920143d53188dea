#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The sensor's description. The sensor reads the fields directly.
class GetSensorInfoResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 30;

    GetSensorInfoResponseBody();
    explicit GetSensorInfoResponseBody(ByteBuffer buffer) : GetSensorInfoResponseBody() { setBuffer(buffer); }

    std::uint8_t sensorType = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t readoutChannels = 0;
    std::uint8_t filterType = 0;
    std::uint8_t frameType = 0;
    float pixelSizeX = 0;
    float pixelSizeY = 0;
    bool hasRbi = false;
    // Kept and written back as received; nothing reads it.
    std::uint8_t spareByte = 0;
    std::int8_t coolerMin = 0;
    std::int8_t coolerMax = 0;
    std::uint8_t maxBinX = 0;
    std::uint8_t maxBinY = 0;
    // The last two are declared in the reverse of their wire order.
    float minExposure = 0;
    float secondFloat = 0;
};

}  // namespace qv::V1
