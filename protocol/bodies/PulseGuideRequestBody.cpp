/*
 * Maps the guide pulse onto 6 bytes through a row table that the constructor gives to TableBody.
 */
#include "protocol/bodies/PulseGuideRequestBody.h"

#include "protocol/bodies/CodeTexts.h"
#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = PulseGuideRequestBody;
// The direction is sent as a single byte, so the 4-byte duration starts at 1 and abort takes byte
// 5.
constexpr TableBody::Row c_rows[] = {
    table::field<&B::direction, std::uint8_t, table::textOfSent<texts::pulseGuideDirection>>(0, " | Direction: "),
    table::field<&B::duration, asSigned>(1, " | Duration: "),
    table::field<&B::abort>(5, " | Abort: "),
};
constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
}  // namespace

PulseGuideRequestBody::PulseGuideRequestBody() : TableBody(PulseGuideType, c_layout) {}

}  // namespace qv::V1
