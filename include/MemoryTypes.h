#pragma once

#include <array>
#include <cstdint>

namespace qv {

namespace ReadMemory {

// A memory-word read: the 8-bit address whose word is read.
struct Query {
    std::uint8_t address = 0;
};

}  // namespace ReadMemory

namespace MemoryConfig {

// The memory-configuration record. The library gives its fields no meaning of its own and passes
// them between the host and the camera unchanged.
struct Payload {
    std::uint16_t leadWord = 0;
    std::array<std::uint16_t, 5> wordsA{};
    float floatA = 0;
    std::uint16_t wordB0 = 0;
    std::uint16_t wordB1 = 0;
    float floatB = 0;
    std::array<std::uint16_t, 4> wordsC{};
    // On the wire only from firmware revision 13 on.
    std::uint16_t tailWord = 0;
};

}  // namespace MemoryConfig

}  // namespace qv
