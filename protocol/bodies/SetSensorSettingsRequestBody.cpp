/*
 * Ties the shared sensor-setting body to the set type and the request direction, then hands a
 * given buffer to setBuffer().
 */
#include "protocol/bodies/SetSensorSettingsRequestBody.h"

namespace qv::V1 {

SetSensorSettingsRequestBody::SetSensorSettingsRequestBody()
    : SensorSettingBody(SetSensorSettingsType, RequestHeaderType) {}

SetSensorSettingsRequestBody::SetSensorSettingsRequestBody(std::shared_ptr<Buffer<char>> buffer)
    : SetSensorSettingsRequestBody() {
    setBuffer(buffer);
}

}  // namespace qv::V1
