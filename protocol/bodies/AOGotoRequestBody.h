#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Moves the adaptive-optics unit, 4 bytes: tip, then tilt, 16 bits each.
class AOGotoRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 4;

    AOGotoRequestBody();
    explicit AOGotoRequestBody(ByteBuffer buffer) : AOGotoRequestBody() { setBuffer(buffer); }

    std::uint16_t tip = 0;
    std::uint16_t tilt = 0;
};

}  // namespace qv::V1
