/*
 * Describes a two-byte answer with a single row at byte 0; the member's 16-bit type is what makes
 * it cover both bytes.
 */
#include "protocol/bodies/ReadMemoryWordResponseBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = ReadMemoryWordResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::data>(0, " | Data: "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

ReadMemoryWordResponseBody::ReadMemoryWordResponseBody() : TableBody(ReadMemoryWordType, c_layout) {}

}  // namespace qv::V1
