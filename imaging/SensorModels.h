#pragma once

#include <string>
#include <vector>

#include "ICamera.h"
#include "ISensor.h"

// The constant tables keyed by camera model and sensor model. None of them throws: a pair that no
// table holds gives model 255, the chip text "???" or the single readout mode "Normal".

// The sensor model of the wire's sensor-type code for a camera model.
qv::ISensor::Model translateSensorModel(qv::ICamera::Model cameraModel, unsigned char code);

// The chip number that the camera's serial text carries, leading zeros kept.
std::string chipNumber(qv::ICamera::Model cameraModel, qv::ISensor::Model sensorModel);

// The names of the sensor's readout modes, "Normal" first.
std::vector<std::string> readoutModes(qv::ICamera::Model cameraModel, qv::ISensor::Model sensorModel);
