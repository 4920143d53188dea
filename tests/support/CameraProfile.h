#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "support/Frames.h"
#include "support/SimulatedBridge.h"

namespace qvtest {

class CameraEmulator;

// What an emulated camera reports about itself in its information answer.
struct CameraProfile {
    unsigned model = 0;
    std::uint32_t serial = 0;
    unsigned firmwareRevision = 17;
    unsigned wifiFirmwareRevision = 0;
    unsigned sensorCount = 1;
};

// The answer bodies of a camera with that profile, by body type: its information, and whatever
// an initialisation and the cooler, wheel and adaptive-optics commands ask (status, network
// settings, sensor information, calibration and subframe, the peripherals' answers and
// acknowledgements). Every body type not listed gets no answer.
std::map<unsigned, Bytes> cameraAnswers(const CameraProfile& profile);

// Has `emulator` answer every request of those body types as that camera, from the socket asked;
// a broadcast information request is answered from each of `broadcastSenders` (empty: the
// socket asked), as several cameras answer one discovery.
void answerAsCamera(CameraEmulator& emulator, const CameraProfile& profile,
                    const std::vector<std::size_t>& broadcastSenders = {});

// A write hook that answers a simulated USB device's requests as that camera, for as long as
// `plugged` is true (an unplugged camera answers nothing).
sim::SimulatedDevice::WriteHook usbCamera(const CameraProfile& profile, std::shared_ptr<std::atomic<bool>> plugged);

}  // namespace qvtest
