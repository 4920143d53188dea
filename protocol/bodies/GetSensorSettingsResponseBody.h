#pragma once

#include "protocol/bodies/SensorSettingBody.h"

namespace qv::V1 {

// The value of the sensor setting that was asked for.
class GetSensorSettingsResponseBody : public SensorSettingBody {
public:
    GetSensorSettingsResponseBody() : SensorSettingBody(GetSensorSettingsType, ResponseHeaderType) {}
    explicit GetSensorSettingsResponseBody(ByteBuffer buffer) : GetSensorSettingsResponseBody() { setBuffer(buffer); }
};

}  // namespace qv::V1
