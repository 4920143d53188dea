#include "devices/Camera.h"

#include <stdexcept>

void Camera::getSerial(char*, unsigned long&) const {
    throw std::logic_error("The method or operation is not implemented.");
}
