#pragma once

#include "protocol/bodies/SensorSettingBody.h"

namespace qv::V1 {

// The sensor setting's value after a change.
class SetSensorSettingsResponseBody : public SensorSettingBody {
public:
    SetSensorSettingsResponseBody() : SensorSettingBody(SetSensorSettingsType, ResponseHeaderType) {}
    explicit SetSensorSettingsResponseBody(ByteBuffer buffer) : SetSensorSettingsResponseBody() { setBuffer(buffer); }
};

}  // namespace qv::V1
