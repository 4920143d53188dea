#pragma once

#include <cstdint>

#include "Export.h"
#include "ICamera.h"

namespace qv {

// Where a registered camera stands in the gateway's lists.
struct QV_API TConnectionDetails {
    std::uint32_t serial = 0;            // the camera's serial word
    std::uint32_t connectionType = 255;  // 2 USB list, 1 network list, 255 no such camera
    std::uint64_t index = 0;             // position in that list
};

// The one object through which the host finds and fetches cameras. Obtained from getGateway()
// and given back with deleteGateway(); the host never deletes it or the cameras it hands out.
class QV_API IGateway {
public:
    virtual ~IGateway() = 0;
    // The list and place of the first camera with that serial word.
    virtual TConnectionDetails getCameraConnectionDetails(unsigned int serial) const = 0;
    // The first camera with the record's serial word; null when none has it.
    virtual ICamera* getCamera(TConnectionDetails details) const = 0;
    // Drops the USB cameras that no longer answer, then finds the ones attached; returns when done.
    virtual void queryUSBCameras() = 0;
    virtual std::uint64_t getUSBCameraCount() const = 0;
    // The USB camera at that index, initialised; null for an index beyond the list.
    virtual ICamera* getUSBCamera(unsigned int index) const = 0;
    // Drops the network cameras that no longer answer, then asks the local network by broadcast.
    virtual void queryNetCameras() = 0;
    // Asks one address and UDP port; drops nothing.
    virtual void queryNetCamera(char const* ip, unsigned long port) = 0;
    virtual std::uint64_t getNetCameraCount() const = 0;
    // The network camera at that index, initialised; null for an index beyond the list.
    virtual ICamera* getNetCamera(unsigned int index) const = 0;
    // The network camera registered from that address and port, not initialised; null if none.
    virtual ICamera* getNetCamera(char const* ip, unsigned int port) const = 0;
    virtual std::int32_t getCommProtocolVersion() const = 0;
    // Creates the debug-image folders of every camera and hands the debug settings to them.
    virtual void initFitsDebugSettings() = 0;
};

inline IGateway::~IGateway() {}

// The one gateway; each call counts one more user.
QV_API IGateway* getGateway();
// Counts one user less and destroys the gateway after the last; any other pointer is ignored.
QV_API void deleteGateway(IGateway* gateway);

}  // namespace qv
