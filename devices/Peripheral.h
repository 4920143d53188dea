#pragma once

#include <mutex>

class Camera;
class Comm;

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

private:
    Camera& camera;
    Comm& comm;
    // Guards only the reading of the two references; never held while another lock is taken.
    mutable std::mutex mutex;
};
