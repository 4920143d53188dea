#pragma once

#include <cstdint>

#include "protocol/bodies/MemoryConfigBody.h"

namespace qv::V1 {

// The memory-configuration record sent to the camera. Before firmware revision 13 the request
// carries 128 bytes, of which the record fills the first 32 and the rest stay zero.
class WriteMemoryConfigRequestBody : public MemoryConfigBody {
public:
    static constexpr std::uint64_t c_lengthBeforeTailWord = 128;

    WriteMemoryConfigRequestBody() : MemoryConfigBody(WriteMemoryConfigType, c_lengthBeforeTailWord) {}
};

}  // namespace qv::V1
