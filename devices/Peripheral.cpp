/*
 * Gives a camera part locked access to its camera and transport, and one shared way to send the
 * part's next queued context.
 */
#include "devices/Peripheral.h"

#include <exception>

Peripheral::Peripheral(Camera& camera_, Comm& comm_) : camera(camera_), comm(comm_) {}

Camera& Peripheral::getCamera() const {
    std::lock_guard<std::mutex> lock(mutex);
    return camera;
}

Comm& Peripheral::getComm() const {
    std::lock_guard<std::mutex> lock(mutex);
    return comm;
}

void Peripheral::sendNext(IOHandler& device, Camera::Refusal failures) const {
    Camera& owner = getCamera();
    try {
        owner.sendNext(device, getComm());
    } catch (const std::exception& error) {
        // Exceptions not derived from std::exception still reach the caller.
        if (failures == Camera::Refusal::Logged) owner.logError(error.what());
    }
}
