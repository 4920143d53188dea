#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "support/Frames.h"
#include "support/SimulatedBridge.h"

namespace qvtest {

class CameraEmulator;
struct ReplyScript;

// What an emulated camera reports about itself in its information answer.
struct CameraProfile {
    unsigned model = 0;
    std::uint32_t serial = 0;
    unsigned firmwareRevision = 17;
    unsigned wifiFirmwareRevision = 0;
    unsigned sensorCount = 1;
    // What every sensor of it reports in its information answer.
    unsigned sensorWidth = 0;
    unsigned sensorHeight = 0;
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

// The answer to StartDownload for a `width` x `height` image sent in packets of `wordsPerPacket`
// words, each pixel holding its own index cut to 16 bits, followed by the image's packet stream,
// `burst` packets at a time with `pause` between bursts (a burst of 0: unpaced).
ReplyScript imageDownload(unsigned width, unsigned height, unsigned wordsPerPacket = 512, unsigned burst = 16,
                          std::chrono::microseconds pause = std::chrono::microseconds(1000));

// A write hook that answers a simulated USB device's requests as that camera, for as long as
// `plugged` is true (an unplugged camera answers nothing).
sim::SimulatedDevice::WriteHook usbCamera(const CameraProfile& profile, std::shared_ptr<std::atomic<bool>> plugged);

}  // namespace qvtest
