#include "devices/Peripheral.h"

Peripheral::Peripheral(Camera& camera_, Comm& comm_) : camera(camera_), comm(comm_) {}

Camera& Peripheral::getCamera() const {
    std::lock_guard<std::mutex> lock(mutex);
    return camera;
}

Comm& Peripheral::getComm() const {
    std::lock_guard<std::mutex> lock(mutex);
    return comm;
}
