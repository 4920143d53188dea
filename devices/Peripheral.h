#pragma once

#include <mutex>

#include "devices/Camera.h"

class Comm;
class IOHandler;

// The common base of everything that belongs to one camera and talks through the camera's
// transport: the cooler, the filter wheel, the adaptive-optics unit, the sensors and the image
// reassembler. The camera owns every part and outlives it, and the camera's transport outlives
// the camera's parts (the camera releases its parts before its transport), so both references
// stay valid for the life of the part.
class Peripheral {
public:
    Peripheral(Camera& camera, Comm& comm);
    Peripheral(const Peripheral&) = delete;
    Peripheral& operator=(const Peripheral&) = delete;
    virtual ~Peripheral() = default;

    Camera& getCamera() const;
    Comm& getComm() const;

protected:
    // A part's sendMessage(): hands `device`'s first unsent context to the transport and traces
    // its request through the camera (Camera::sendNext). A standard exception of either step is
    // not passed on, so the context's promise is left to time out; with Refusal::Logged its text
    // is logged at ERROR through the camera's logger.
    void sendNext(IOHandler& device, Camera::Refusal failures) const;

private:
    Camera& camera;
    Comm& comm;
    // Guards only the reading of the two references; never held while another lock is taken.
    mutable std::mutex mutex;
};
