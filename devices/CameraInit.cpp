#include "devices/Camera.h"

#include <stdexcept>

bool Camera::initialize() { throw std::logic_error("The method or operation is not implemented."); }
