/*
 * Lays out the request as a single row: the capability is cast to one byte at offset 0, which
 * fills the whole length, so another wire field compiles only with a larger c_length.
 */
#include "protocol/bodies/GetCameraCapabilityRequestBody.h"

#include "protocol/bodies/CodeTexts.h"
#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = GetCameraCapabilityRequestBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::capability, std::uint8_t, texts::capability>(0, " | Capability: "),
};
constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
}  // namespace

GetCameraCapabilityRequestBody::GetCameraCapabilityRequestBody() : TableBody(GetCameraCapabilityType, c_layout) {}

}  // namespace qv::V1
