#include "protocol/bodies/SetSensorSettingsRequestBody.h"

namespace qv::V1 {

SetSensorSettingsRequestBody::SetSensorSettingsRequestBody()
    : SensorSettingBody(SetSensorSettingsType) {}

SetSensorSettingsRequestBody::SetSensorSettingsRequestBody(std::shared_ptr<Buffer<char>> buffer)
    : SetSensorSettingsRequestBody() {
    setBuffer(buffer);
}

std::string SetSensorSettingsRequestBody::getMessageDataString() const {
    return describe("Request Data", " | Value: ");
}

}  // namespace qv::V1
