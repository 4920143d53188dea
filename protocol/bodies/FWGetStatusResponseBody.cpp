/*
 * Lays out the one-byte wheel status as a single table row, whose text function supplies the name
 * that the log prints for the code.
 */
#include "protocol/bodies/FWGetStatusResponseBody.h"

#include "protocol/bodies/CodeTexts.h"
#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = FWGetStatusResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::status, std::uint8_t, texts::filterWheelStatus>(0, " | Filter Wheel Status: "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

FWGetStatusResponseBody::FWGetStatusResponseBody() : TableBody(FWGetStatusType, c_layout) {}

}  // namespace qv::V1
