/*
 * Fixes the settings answer to its body type and the response direction, so its text labels the
 * value "Setting Value".
 */
#include "protocol/bodies/GetSensorSettingsResponseBody.h"

namespace qv::V1 {

GetSensorSettingsResponseBody::GetSensorSettingsResponseBody()
    : SensorSettingBody(GetSensorSettingsType, ResponseHeaderType) {}

GetSensorSettingsResponseBody::GetSensorSettingsResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : GetSensorSettingsResponseBody() {
    setBuffer(buffer);
}

}  // namespace qv::V1
