#pragma once

#include "protocol/bodies/SensorSettingBody.h"

namespace qv::V1 {

// The sensor setting's value after a change.
class SetSensorSettingsResponseBody : public SensorSettingBody {
public:
    SetSensorSettingsResponseBody();
    explicit SetSensorSettingsResponseBody(std::shared_ptr<Buffer<char>> buffer);
};

}  // namespace qv::V1
