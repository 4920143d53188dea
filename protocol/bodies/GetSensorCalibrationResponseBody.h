#pragma once

#include <memory>

#include "protocol/bodies/SensorCalibrationBody.h"

namespace qv::V1 {

// The sensor's calibration as the camera holds it.
class GetSensorCalibrationResponseBody : public SensorCalibrationBody {
public:
    static constexpr std::uint64_t c_length = c_fieldsLength;

    GetSensorCalibrationResponseBody();
    explicit GetSensorCalibrationResponseBody(std::shared_ptr<Buffer<char>> buffer);
};

}  // namespace qv::V1
