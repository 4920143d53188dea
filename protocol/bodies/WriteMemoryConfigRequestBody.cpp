/*
 * Builds the write variant of the memory-configuration body, passing on its 128-byte early length.
 */
#include "protocol/bodies/WriteMemoryConfigRequestBody.h"

namespace qv::V1 {

WriteMemoryConfigRequestBody::WriteMemoryConfigRequestBody()
    : MemoryConfigBody(WriteMemoryConfigType, c_lengthBeforeTailWord) {}

}  // namespace qv::V1
