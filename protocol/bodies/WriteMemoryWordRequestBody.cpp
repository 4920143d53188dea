/*
 * Lays out an address byte and the 16-bit word that follows it directly.
 */
#include "protocol/bodies/WriteMemoryWordRequestBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = WriteMemoryWordRequestBody;
// The word starts at the odd offset 1, without the padding the C++ members have, so the body is 1
// + 2 = 3 bytes.
constexpr TableBody::Row c_rows[] = {
    table::field<&B::address>(0, " | Address: "),
    table::field<&B::data>(1),
};
constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
}  // namespace

WriteMemoryWordRequestBody::WriteMemoryWordRequestBody() : TableBody(WriteMemoryWordType, c_layout) {}

}  // namespace qv::V1
