/*
 * Selects the request direction, whose layout includes the save flag.
 */
#include "protocol/bodies/SetSensorCalibrationRequestBody.h"

namespace qv::V1 {

SetSensorCalibrationRequestBody::SetSensorCalibrationRequestBody()
    : SensorCalibrationBody(SetSensorCalibrationType, RequestHeaderType) {}

}  // namespace qv::V1
