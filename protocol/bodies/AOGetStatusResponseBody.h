#pragma once

#include <cstdint>

#include "IAO.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The adaptive-optics unit's status, 1 byte, held as received.
class AOGetStatusResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    AOGetStatusResponseBody();
    explicit AOGetStatusResponseBody(ByteBuffer buffer) : AOGetStatusResponseBody() { setBuffer(buffer); }

    qv::IAO::Status status = qv::IAO::AOIdle;
};

}  // namespace qv::V1
