#include "protocol/bodies/GetSensorSettingsResponseBody.h"

namespace qv::V1 {

GetSensorSettingsResponseBody::GetSensorSettingsResponseBody()
    : SensorSettingBody(GetSensorSettingsType) {}

GetSensorSettingsResponseBody::GetSensorSettingsResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : GetSensorSettingsResponseBody() {
    setBuffer(buffer);
}

std::string GetSensorSettingsResponseBody::getMessageDataString() const {
    return describe("Response Data", " | Setting Value: ");
}

}  // namespace qv::V1
