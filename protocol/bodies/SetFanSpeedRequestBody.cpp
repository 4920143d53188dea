/*
 * Lays out the fan-speed request as one byte at offset 0; the value gets no range check or
 * conversion here.
 */
#include "protocol/bodies/SetFanSpeedRequestBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = SetFanSpeedRequestBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::fanSpeed>(0, " | Fan Speed: "),
};
constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
}  // namespace

SetFanSpeedRequestBody::SetFanSpeedRequestBody() : TableBody(SetFanSpeedType, c_layout) {}

}  // namespace qv::V1
