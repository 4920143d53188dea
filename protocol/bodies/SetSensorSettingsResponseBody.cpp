#include "protocol/bodies/SetSensorSettingsResponseBody.h"

namespace qv::V1 {

SetSensorSettingsResponseBody::SetSensorSettingsResponseBody()
    : SensorSettingBody(SetSensorSettingsType) {}

SetSensorSettingsResponseBody::SetSensorSettingsResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : SetSensorSettingsResponseBody() {
    setBuffer(buffer);
}

std::string SetSensorSettingsResponseBody::getMessageDataString() const {
    return describe("Response Data", " | Setting Value: ");
}

}  // namespace qv::V1
