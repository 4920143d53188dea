#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Asks for the 16-bit memory word at an 8-bit address.
class ReadMemoryWordRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    ReadMemoryWordRequestBody();

    std::uint8_t address = 0;
};

}  // namespace qv::V1
