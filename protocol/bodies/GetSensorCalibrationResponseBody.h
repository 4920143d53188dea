/*
 * Ties the shared calibration fields to the answer's body type and response direction, which
 * leaves the save flag out of its layout.
 */
#pragma once

#include <cstdint>

#include "protocol/bodies/SensorCalibrationBody.h"

namespace qv::V1 {

// The sensor's calibration as the camera holds it.
class GetSensorCalibrationResponseBody : public SensorCalibrationBody {
public:
    static constexpr std::uint64_t c_length = c_fieldsLength;

    GetSensorCalibrationResponseBody() : SensorCalibrationBody(GetSensorCalibrationType, ResponseHeaderType) {}
    // Delegating first puts the layout and the field defaults in place before setBuffer fills
    // them.
    explicit GetSensorCalibrationResponseBody(ByteBuffer buffer) : GetSensorCalibrationResponseBody() {
        setBuffer(buffer);
    }
};

}  // namespace qv::V1
