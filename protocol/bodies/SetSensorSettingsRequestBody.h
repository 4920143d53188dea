#pragma once

#include "protocol/bodies/SensorSettingBody.h"

namespace qv::V1 {

// Sets one sensor setting to a value.
class SetSensorSettingsRequestBody : public SensorSettingBody {
public:
    SetSensorSettingsRequestBody() : SensorSettingBody(SetSensorSettingsType, RequestHeaderType) {}
    explicit SetSensorSettingsRequestBody(ByteBuffer buffer) : SetSensorSettingsRequestBody() { setBuffer(buffer); }
};

}  // namespace qv::V1
