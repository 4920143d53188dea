#pragma once

#include <cstdint>

#include "ISensor.h"

// The names the sensor bodies print for the codes they carry. Every code a camera can send has
// a text: codes without a name give the empty text.
namespace qv::V1::texts {

// "UseOverscan" ... "EnableStatusLED" for 0 to 10, else "".
const char* settingText(qv::ISensor::Setting setting);

// The sensor model named by a raw sensor-type code, whatever the camera model.
const char* sensorModelText(std::uint8_t sensorType);

const char* filterTypeText(std::uint8_t filterType);
const char* frameTypeText(std::uint8_t frameType);
const char* shutterActionText(qv::ShutterActions action);

}  // namespace qv::V1::texts
