#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The camera's status poll, 12 bytes. Holds the decoded values: temperatures in degrees, the
// cooler power and the scaled reading; the five status bytes are kept as received. Serialising
// encodes the values back: each result is truncated toward zero and only its low bits are kept,
// so a decoded value may come back one below its raw value, and a value that cannot be encoded
// (not finite, or far out of range) is sent as 0.
class GetCameraStatusResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 12;

    GetCameraStatusResponseBody();
    explicit GetCameraStatusResponseBody(ByteBuffer buffer) : GetCameraStatusResponseBody() { setBuffer(buffer); }

    std::uint8_t statusByte0 = 0;
    std::uint8_t statusByte1 = 0;
    float sensorTemperature = 0;
    float coolerPower = 0;
    float heatSinkTemperature = 0;
    float scaledReading = 0;
    std::uint8_t statusByte9 = 0;
    std::uint8_t statusByte10 = 0;
    std::uint8_t statusByte11 = 0;
};

}  // namespace qv::V1
