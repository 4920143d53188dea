#include "protocol/bodies/GetSensorSettingsRequestBody.h"

#include "protocol/bodies/FieldTable.h"
#include "protocol/bodies/SensorTexts.h"

namespace qv::V1 {

namespace {
// Unlike the other setting bodies, the question names a setting without a text as invalid.
const char* askedSettingText(qv::ISensor::Setting setting) {
    const char* name = texts::settingText(setting);
    return *name == '\0' ? "InvalidSensorSetting" : name;
}

using B = GetSensorSettingsRequestBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::setting, askedSettingText>(0, " | Setting: "),
};
constexpr TableBody::Layout c_layout{"Request Data:", B::c_length, c_rows};
}  // namespace

GetSensorSettingsRequestBody::GetSensorSettingsRequestBody() : TableBody(GetSensorSettingsType, c_layout) {}

}  // namespace qv::V1
