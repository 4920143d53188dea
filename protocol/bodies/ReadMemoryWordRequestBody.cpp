/*
 * Describes a one-byte request: a single row puts the address at byte 0, and the constructor
 * passes the layout to TableBody.
 */
#include "protocol/bodies/ReadMemoryWordRequestBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = ReadMemoryWordRequestBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::address>(0, " | Address: "),
};
constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
}  // namespace

ReadMemoryWordRequestBody::ReadMemoryWordRequestBody() : TableBody(ReadMemoryWordType, c_layout) {}

}  // namespace qv::V1
