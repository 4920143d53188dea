/*
 * Builds the calibration answer with the response direction, which picks the 18-byte layout; a
 * given buffer is parsed only after that.
 */
#include "protocol/bodies/GetSensorCalibrationResponseBody.h"

namespace qv::V1 {

GetSensorCalibrationResponseBody::GetSensorCalibrationResponseBody()
    : SensorCalibrationBody(GetSensorCalibrationType, ResponseHeaderType) {}

GetSensorCalibrationResponseBody::GetSensorCalibrationResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : GetSensorCalibrationResponseBody() {
    setBuffer(buffer);
}

}  // namespace qv::V1
