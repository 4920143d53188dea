#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// What a camera reports about itself, 10 bytes: model, serial word, firmware and Wi-Fi firmware
// revisions, sensor count.
class GetCameraInfoResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 10;

    GetCameraInfoResponseBody();
    explicit GetCameraInfoResponseBody(ByteBuffer buffer) : GetCameraInfoResponseBody() { setBuffer(buffer); }

    std::uint8_t model = 0;
    std::uint32_t serial = 0;
    std::uint16_t firmwareRevision = 0;
    std::uint16_t wifiFirmwareRevision = 0;
    std::uint8_t sensorCount = 0;
};

}  // namespace qv::V1
