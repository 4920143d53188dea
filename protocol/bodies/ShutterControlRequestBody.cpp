/*
 * Describes a body whose single field is the shutter action, logged through shutterActionText.
 */
#include "protocol/bodies/ShutterControlRequestBody.h"

#include "protocol/bodies/FieldTable.h"
#include "protocol/bodies/SensorTexts.h"

namespace qv::V1 {

namespace {
using B = ShutterControlRequestBody;
// c_length is 1, so the action at offset 0 takes up the whole body.
constexpr TableBody::Row c_rows[] = {
    table::field<&B::action, texts::shutterActionText>(0, " | Shutter Action: "),
};
constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
}  // namespace

ShutterControlRequestBody::ShutterControlRequestBody() : TableBody(ShutterControlType, c_layout) {}

}  // namespace qv::V1
