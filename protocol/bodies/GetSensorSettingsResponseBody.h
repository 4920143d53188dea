#pragma once

#include "protocol/bodies/SensorSettingBody.h"

namespace qv::V1 {

// The value of the sensor setting that was asked for.
class GetSensorSettingsResponseBody : public SensorSettingBody {
public:
    GetSensorSettingsResponseBody();
    explicit GetSensorSettingsResponseBody(std::shared_ptr<Buffer<char>> buffer);
};

}  // namespace qv::V1
