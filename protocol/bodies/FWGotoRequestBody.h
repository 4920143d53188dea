#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Moves the filter wheel, 1 byte: the position, counted from 1.
class FWGotoRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    FWGotoRequestBody();

    std::uint8_t position = 0;
};

}  // namespace qv::V1
