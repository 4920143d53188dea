#pragma once

#include <cstdint>

#include "ISensor.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Asks for one sensor setting. The calibration query reuses this body: its frame says body
// type 4 while the body keeps type 2 and the setting 0xFF.
class GetSensorSettingsRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    GetSensorSettingsRequestBody();
    explicit GetSensorSettingsRequestBody(ByteBuffer buffer) : GetSensorSettingsRequestBody() { setBuffer(buffer); }

    qv::ISensor::Setting getSetting() const { return setting; }
    void setSetting(qv::ISensor::Setting value) { setting = value; }

    qv::ISensor::Setting setting = qv::ISensor::InvalidSensorSetting;
};

}  // namespace qv::V1
