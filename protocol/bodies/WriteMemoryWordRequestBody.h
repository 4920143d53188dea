#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Writes one 16-bit memory word at an 8-bit address. The data word is left out of the text.
class WriteMemoryWordRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 3;

    WriteMemoryWordRequestBody();

    std::uint8_t address = 0;
    std::uint16_t data = 0;
};

}  // namespace qv::V1
