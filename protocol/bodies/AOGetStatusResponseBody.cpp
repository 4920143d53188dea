/*
 * Lays out the one-byte status answer as a single table row, giving the field, its offset, label
 * and text function; the constructor passes that layout to TableBody.
 */
#include "protocol/bodies/AOGetStatusResponseBody.h"

#include "protocol/bodies/CodeTexts.h"
#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = AOGetStatusResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::status, std::uint8_t, texts::adaptiveOpticsStatus>(0, " | AO Status: "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

AOGetStatusResponseBody::AOGetStatusResponseBody() : TableBody(AOGetStatusType, c_layout) {}

}  // namespace qv::V1
