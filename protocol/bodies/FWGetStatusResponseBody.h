#pragma once

#include <cstdint>

#include "IFW.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The filter wheel's status, 1 byte, held as received.
class FWGetStatusResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    FWGetStatusResponseBody();
    explicit FWGetStatusResponseBody(ByteBuffer buffer) : FWGetStatusResponseBody() { setBuffer(buffer); }

    qv::IFW::Status status = qv::IFW::FWIdle;
};

}  // namespace qv::V1
