/*
 * Supplies the 3-byte layouts for bodies that carry a setting and its value. Request and response
 * share the setting row and differ just in their text.
 */
#include "protocol/bodies/SensorSettingBody.h"

#include "protocol/bodies/FieldTable.h"
#include "protocol/bodies/SensorTexts.h"

namespace qv::V1 {

namespace {
using B = SensorSettingBody;
constexpr TableBody::Row c_setting[] = {
    table::field<&B::setting, texts::settingText>(0, " | Sensor Setting: "),
};
// Separate from the answer's row for the label alone; both must stay at offset 1.
constexpr TableBody::Row c_requestedValue[] = {
    table::field<&B::value>(1, " | Value: "),
};
constexpr TableBody::Row c_answeredValue[] = {
    table::field<&B::value>(1, " | Setting Value: "),
};
constexpr TableBody::Layout c_request{"Request Data", B::c_length, c_setting, c_requestedValue};
constexpr TableBody::Layout c_response{"Response Data", B::c_length, c_setting, c_answeredValue};
}  // namespace

// Every direction other than RequestHeaderType gets the response layout.
SensorSettingBody::SensorSettingBody(BodyType type, HeaderType direction)
    : TableBody(type, direction == RequestHeaderType ? c_request : c_response) {}

}  // namespace qv::V1
