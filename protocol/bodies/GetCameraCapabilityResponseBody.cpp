/*
 * Lays out the reply as a code byte at offset 0 and a 16-bit word at offset 1, filling all 3
 * bytes; the whole word is tested, so a received 0x0100 reads as enabled too.
 */
#include "protocol/bodies/GetCameraCapabilityResponseBody.h"

#include "protocol/bodies/CodeTexts.h"
#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = GetCameraCapabilityResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::capability, std::uint8_t, texts::capability>(0, " | Capability: "),
    table::field<&B::enabled, std::uint16_t>(1, " | Enabled: "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

GetCameraCapabilityResponseBody::GetCameraCapabilityResponseBody() : TableBody(GetCameraCapabilityType, c_layout) {}

}  // namespace qv::V1
