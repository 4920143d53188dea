/*
 * Lays out the one-byte target position as a single table row; the number is carried as it stands,
 * without a range check here.
 */
#include "protocol/bodies/FWGotoRequestBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = FWGotoRequestBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::position>(0, " | New FW Position: "),
};
constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
}  // namespace

FWGotoRequestBody::FWGotoRequestBody() : TableBody(FWGotoType, c_layout) {}

}  // namespace qv::V1
