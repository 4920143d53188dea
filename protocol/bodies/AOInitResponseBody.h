#pragma once

#include <cstdint>

#include "IAO.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The adaptive-optics unit's answer to its initialisation, 1 byte: its model, held as received.
class AOInitResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    AOInitResponseBody();
    explicit AOInitResponseBody(ByteBuffer buffer) : AOInitResponseBody() { setBuffer(buffer); }

    qv::IAO::Model model = qv::IAO::InvalidAOModel;
};

}  // namespace qv::V1
