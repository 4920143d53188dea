/*
 * Turns a CameraProfile into response bodies keyed by body type and puts them behind either link.
 * cameraAnswers() is the common source: a fixed table with the two profile-dependent bodies laid
 * over it. answerAsCamera() loads that map into an emulator as one script per type, while
 * usbCamera() keeps it inside a write hook. imageDownload() stands apart and builds one scripted
 * reply together with its packet stream.
 */
#include "support/CameraProfile.h"

#include "protocol/bodies/FWInitResponseBody.h"
#include "protocol/bodies/GetCameraInfoResponseBody.h"
#include "protocol/bodies/GetSensorInfoResponseBody.h"
#include "protocol/bodies/StartDownloadResponseBody.h"
#include "support/CameraEmulator.h"

namespace qvtest {

namespace {

Bytes infoBody(const CameraProfile& profile) {
    qv::V1::GetCameraInfoResponseBody body;
    // The cast keeps the low eight bits, so a model of 300 would go out as 44; the other narrowed
    // fields wrap in the same way.
    body.model = static_cast<std::uint8_t>(profile.model);
    body.serial = profile.serial;
    body.firmwareRevision = static_cast<std::uint16_t>(profile.firmwareRevision);
    body.wifiFirmwareRevision = static_cast<std::uint16_t>(profile.wifiFirmwareRevision);
    body.sensorCount = static_cast<std::uint8_t>(profile.sensorCount);
    return toBytes(body.getBuffer());
}

Bytes sensorInfoBody(const CameraProfile& profile) {
    qv::V1::GetSensorInfoResponseBody body;
    body.width = static_cast<std::uint16_t>(profile.sensorWidth);
    body.height = static_cast<std::uint16_t>(profile.sensorHeight);
    return toBytes(body.getBuffer());
}

// The fixed answers: zero-filled bodies of each answer's length, and a wheel of a model with
// eight slots. The information answers are the profile's.
const std::map<unsigned, Bytes>& fixedAnswers() {
    static const std::map<unsigned, Bytes> answers = {
        {GetCameraStatusType, Bytes(12, 0)},
        {GetNetworkType, Bytes(99, 0)},
        {GetSensorCalibrationType, Bytes(18, 0)},
        {GetSubframeType, Bytes(10, 0)},
        {SetCoolerType, Bytes()},
        {FWInitType, Bytes{qv::V1::FWInitResponseBody::wheelCodeFromModel(qv::IFW::FWM_15)}},
        {FWGetStatusType, Bytes{0}},
        {FWGotoType, Bytes()},
        {AOInitType, Bytes{1}},
        {AOGetStatusType, Bytes{0}},
        {AOGotoType, Bytes()},
    };
    return answers;
}

}  // namespace

std::map<unsigned, Bytes> cameraAnswers(const CameraProfile& profile) {
    // A copy, because fixedAnswers() hands out one table shared by every call and the two
    // assignments below must not alter it.
    auto answers = fixedAnswers();
    answers[GetCameraInfoType] = infoBody(profile);
    answers[GetSensorInfoType] = sensorInfoBody(profile);
    return answers;
}

void answerAsCamera(CameraEmulator& emulator, const CameraProfile& profile,
                    const std::vector<std::size_t>& broadcastSenders) {
    for (const auto& [type, body] : cameraAnswers(profile)) {
        ReplyScript script;
        script.body = body;
        if (type == GetCameraInfoType) script.broadcastSenders = broadcastSenders;
        emulator.onRequest(type, script);
    }
}

ReplyScript imageDownload(unsigned width, unsigned height, unsigned wordsPerPacket, unsigned burst,
                          std::chrono::microseconds pause) {
    qv::V1::StartDownloadResponseBody answer;
    answer.setFrameXSize(static_cast<std::uint16_t>(width));
    answer.setFrameYSize(static_cast<std::uint16_t>(height));
    answer.setEGain(1.5f);
    answer.setMaxPacketSize(wordsPerPacket);
    answer.setExposureDuration(0.5f);
    ReplyScript script;
    script.body = toBytes(answer.getBuffer());
    PacketStream stream;
    // Rounds up so that a partly filled last packet is still sent: 100 x 10 pixels at 512 words
    // give 1511 / 512 = 2 packets. wordsPerPacket must not be 0.
    stream.count = (width * height + wordsPerPacket - 1) / wordsPerPacket;
    stream.wordsPerPacket = wordsPerPacket;
    stream.burst = burst;
    stream.pause = pause;
    // Captured by value, since the script outlives this call. Word 3 of packet 128 at 512 words
    // per packet is pixel 65539, which is cut to 3.
    stream.pixel = [wordsPerPacket](std::uint16_t id, unsigned index) {
        return static_cast<std::uint16_t>(id * wordsPerPacket + index);
    };
    script.stream = stream;
    return script;
}

sim::SimulatedDevice::WriteHook usbCamera(const CameraProfile& profile, std::shared_ptr<std::atomic<bool>> plugged) {
    const auto answers = cameraAnswers(profile);
    return [answers, plugged](sim::SimulatedDevice& device, const std::vector<char>& written) {
        // Read again on each write, so a test can unplug and replug the camera through the shared
        // flag without installing another hook.
        if (!*plugged) return;
        const auto request = parseRequestFrame(Bytes(written.begin(), written.end()));
        if (!request) return;
        const auto answer = answers.find(request->bodyType);
        // A body type outside the table is dropped silently, just like a frame that does not
        // parse.
        if (answer == answers.end()) return;
        device.schedule(usbResponseFrame(request->bodyType, answer->second, 0, request->sensorId));
    };
}

}  // namespace qvtest
