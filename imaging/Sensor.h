#pragma once

#include "ICamera.h"
#include "ISensor.h"
#include "comm/IOHandler.h"
#include "devices/Peripheral.h"

class Camera;

// One image sensor of a camera. The camera owns it; it sends through the camera's transport.
class Sensor : public qv::Factory::IFactorySensor, public IOHandler, public Peripheral {
public:
    Sensor(unsigned char sensorId, qv::ICamera::Model cameraModel, Camera& camera);
};
