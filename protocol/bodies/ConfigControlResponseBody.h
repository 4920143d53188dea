#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The answer to a configuration-flash command, 1 byte: the flash status.
class ConfigControlResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    ConfigControlResponseBody();
    explicit ConfigControlResponseBody(ByteBuffer buffer) : ConfigControlResponseBody() { setBuffer(buffer); }

    std::uint8_t status = 0;
};

}  // namespace qv::V1
