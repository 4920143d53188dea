#pragma once

#include "protocol/bodies/SensorSettingBody.h"

namespace qv::V1 {

// Sets one sensor setting to a value.
class SetSensorSettingsRequestBody : public SensorSettingBody {
public:
    SetSensorSettingsRequestBody();
    explicit SetSensorSettingsRequestBody(std::shared_ptr<Buffer<char>> buffer);
};

}  // namespace qv::V1
