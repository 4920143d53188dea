#pragma once

#include <cstdint>

#include "protocol/bodies/MemoryConfigBody.h"

namespace qv::V1 {

// The memory-configuration record the camera answers with: 32 bytes before firmware revision 13.
class ReadMemoryConfigResponseBody : public MemoryConfigBody {
public:
    static constexpr std::uint64_t c_lengthBeforeTailWord = 32;

    ReadMemoryConfigResponseBody() : MemoryConfigBody(ReadMemoryConfigType, c_lengthBeforeTailWord) {}
};

}  // namespace qv::V1
