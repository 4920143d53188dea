#pragma once

#include <memory>

#include "IAO.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The adaptive-optics unit's status, 1 byte, held as received.
class AOGetStatusResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    AOGetStatusResponseBody();
    explicit AOGetStatusResponseBody(std::shared_ptr<Buffer<char>> buffer);

    qv::IAO::Status status = qv::IAO::AOIdle;
};

}  // namespace qv::V1
