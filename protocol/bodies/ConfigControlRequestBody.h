#pragma once

#include <cstdint>

#include "ConfigTypes.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// A configuration-flash command, 2 bytes: the command, then its parameter.
class ConfigControlRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 2;

    ConfigControlRequestBody();
    explicit ConfigControlRequestBody(ByteBuffer buffer) : ConfigControlRequestBody() { setBuffer(buffer); }

    qv::ConfigControlCommand command = qv::flashReadStatus;  // one byte on the wire, as received
    std::uint8_t parameter = 0;
};

}  // namespace qv::V1
