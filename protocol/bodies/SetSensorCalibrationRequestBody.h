#pragma once

#include <cstdint>

#include "protocol/bodies/SensorCalibrationBody.h"

namespace qv::V1 {

// Changes the sensor's calibration; byte 18 asks the camera to keep it in its EEPROM. The save
// flag is left out of the text.
class SetSensorCalibrationRequestBody : public SensorCalibrationBody {
public:
    static constexpr std::uint64_t c_length = c_fieldsLength + 1;

    SetSensorCalibrationRequestBody() : SensorCalibrationBody(SetSensorCalibrationType, RequestHeaderType) {}

    bool getSaveToEeprom() const { return saveToEeprom; }
    void setSaveToEeprom(bool value) { saveToEeprom = value; }

    bool saveToEeprom = false;
};

}  // namespace qv::V1
