/*
 * Lays out the two 16-bit positions for TableBody: tip fills bytes 0 and 1, so tilt starts at 2
 * and ends the 4-byte body.
 */
#include "protocol/bodies/AOGotoRequestBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = AOGotoRequestBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::tip>(0, " | Tip: "),
    table::field<&B::tilt>(2, " | Tilt: "),
};
constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
}  // namespace

AOGotoRequestBody::AOGotoRequestBody() : TableBody(AOGotoType, c_layout) {}

}  // namespace qv::V1
