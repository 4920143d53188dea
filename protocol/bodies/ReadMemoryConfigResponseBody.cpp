/*
 * Gives the shared record body its read type and early length.
 */
#include "protocol/bodies/ReadMemoryConfigResponseBody.h"

namespace qv::V1 {

ReadMemoryConfigResponseBody::ReadMemoryConfigResponseBody()
    : MemoryConfigBody(ReadMemoryConfigType, c_lengthBeforeTailWord) {}

}  // namespace qv::V1
