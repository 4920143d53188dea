/*
 * Ties the shared sensor-setting body to the set type and the response direction; a given buffer
 * is applied once that is done.
 */
#include "protocol/bodies/SetSensorSettingsResponseBody.h"

namespace qv::V1 {

SetSensorSettingsResponseBody::SetSensorSettingsResponseBody()
    : SensorSettingBody(SetSensorSettingsType, ResponseHeaderType) {}

SetSensorSettingsResponseBody::SetSensorSettingsResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : SetSensorSettingsResponseBody() {
    setBuffer(buffer);
}

}  // namespace qv::V1
