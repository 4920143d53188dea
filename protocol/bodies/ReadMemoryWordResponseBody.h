#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The memory word the camera read.
class ReadMemoryWordResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 2;

    ReadMemoryWordResponseBody();
    explicit ReadMemoryWordResponseBody(ByteBuffer buffer) : ReadMemoryWordResponseBody() { setBuffer(buffer); }

    std::uint16_t data = 0;
};

}  // namespace qv::V1
