// Every body class built from a received body whose every field holds a distinct, non-zero value
// (the shared sweep's counting bytes, with the few bytes that carry a code or a flag set to a
// value the class gives back unchanged): it must serialise to exactly those bytes, a copy must
// carry every field, and a body that held other values before must read them all anew, as a
// response template reused for each received frame does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/EchoBody.h"
#include "protocol/bodies/AOGetStatusResponseBody.h"
#include "protocol/bodies/AOGotoRequestBody.h"
#include "protocol/bodies/AOInitResponseBody.h"
#include "protocol/bodies/BodyBytes.h"
#include "protocol/bodies/ConfigControlRequestBody.h"
#include "protocol/bodies/ConfigControlResponseBody.h"
#include "protocol/bodies/ConfigDataDownloadRequestBody.h"
#include "protocol/bodies/ConfigDataDownloadResponseBody.h"
#include "protocol/bodies/ConfigDataUploadRequestBody.h"
#include "protocol/bodies/FWGetStatusResponseBody.h"
#include "protocol/bodies/FWGotoRequestBody.h"
#include "protocol/bodies/FWInitResponseBody.h"
#include "protocol/bodies/GetCameraCapabilityRequestBody.h"
#include "protocol/bodies/GetCameraCapabilityResponseBody.h"
#include "protocol/bodies/GetCameraInfoResponseBody.h"
#include "protocol/bodies/GetCameraStatusResponseBody.h"
#include "protocol/bodies/GetNetworkResponseBody.h"
#include "protocol/bodies/GetPacketsRequestBody.h"
#include "protocol/bodies/GetPacketsResponseBody.h"
#include "protocol/bodies/GetSensorCalibrationResponseBody.h"
#include "protocol/bodies/GetSensorInfoResponseBody.h"
#include "protocol/bodies/GetSensorSettingsRequestBody.h"
#include "protocol/bodies/GetSensorSettingsResponseBody.h"
#include "protocol/bodies/GetSubframeResponseBody.h"
#include "protocol/bodies/PulseGuideRequestBody.h"
#include "protocol/bodies/ReadMemoryConfigResponseBody.h"
#include "protocol/bodies/ReadMemoryWordRequestBody.h"
#include "protocol/bodies/ReadMemoryWordResponseBody.h"
#include "protocol/bodies/SetCoolerRequestBody.h"
#include "protocol/bodies/SetFanSpeedRequestBody.h"
#include "protocol/bodies/SetNetworkRequestBody.h"
#include "protocol/bodies/SetSensorCalibrationRequestBody.h"
#include "protocol/bodies/SetSensorSettingsRequestBody.h"
#include "protocol/bodies/SetSensorSettingsResponseBody.h"
#include "protocol/bodies/SetSerialNumberRequestBody.h"
#include "protocol/bodies/SetSubframeRequestBody.h"
#include "protocol/bodies/ShutterControlRequestBody.h"
#include "protocol/bodies/StartDownloadResponseBody.h"
#include "protocol/bodies/StartExposureRequestBody.h"
#include "protocol/bodies/WriteMemoryConfigRequestBody.h"
#include "protocol/bodies/WriteMemoryWordRequestBody.h"
#include "support/BodySweep.h"

namespace {

using namespace qv::V1;
using qv_test::Bytes;

// A byte set to a value the class reproduces: a flag, a code or a length.
struct Patch {
    std::size_t at;
    unsigned char value;
};

// The counting bytes of the sweep, `length` of them, with the patches applied.
Bytes counting(std::size_t length, std::initializer_list<Patch> patches = {}) {
    Bytes bytes = testbytes::vec(qv_test::sweepBytes(length, 0));
    for (const Patch& patch : patches) bytes.at(patch.at) = patch.value;
    return bytes;
}

struct Case {
    const char* name;
    std::function<std::shared_ptr<BaseBody>()> make;
    std::function<std::shared_ptr<BaseBody>(const BaseBody&)> copy;
    Bytes bytes;
    // The packet request appends the ids it reads to those it holds.
    bool readsAnew = true;
};

template <class Body>
Case of(const char* name, Bytes bytes, std::function<void(Body&)> prepare = {}) {
    return {name,
            [prepare] {
                auto body = std::make_shared<Body>();
                if (prepare) prepare(*body);
                return body;
            },
            [](const BaseBody& body) { return std::make_shared<Body>(static_cast<const Body&>(body)); },
            std::move(bytes)};
}

// The record takes 32 bytes, 34 with the tail word of revision 13; the rest of the body is zero.
template <class Body>
Case memoryConfig(const char* name, std::uint64_t firmwareVersion, std::size_t length) {
    const std::size_t record = firmwareVersion >= 13 ? 34 : 32;
    return of<Body>(name, qv_test::concat({counting(record), qv_test::repeated(length - record, 0)}),
                    [firmwareVersion](Body& body) { body.firmwareVersion = firmwareVersion; });
}

Case appending(Case c) {
    c.readsAnew = false;
    return c;
}

std::vector<Case> cases() {
    const Bytes ssid = qv_test::textBytes("abc");
    const Bytes password = qv_test::textBytes("wxyz");
    return {
        of<GetCameraInfoResponseBody>("GetCameraInfoResponseBody", counting(10)),
        // Temperatures 23.45 and -12.34, cooler byte 200 and a reading of 5000: raw values that the
        // status body's scaling gives back unchanged.
        of<GetCameraStatusResponseBody>("GetCameraStatusResponseBody",
                                        {0x11, 0x22, 0x29, 0x09, 0xC8, 0x2E, 0xFB, 0x88, 0x13, 0x33, 0x44, 0x55}),
        of<GetCameraCapabilityRequestBody>("GetCameraCapabilityRequestBody", counting(1)),
        of<GetCameraCapabilityResponseBody>("GetCameraCapabilityResponseBody", counting(3, {{1, 1}, {2, 0}})),
        of<SetNetworkRequestBody>("SetNetworkRequestBody", counting(99)),
        of<GetNetworkResponseBody>("GetNetworkResponseBody",
                                   qv_test::concat({{0xC3, 3, 4}, ssid, qv_test::repeated(29, 0), password,
                                                    qv_test::repeated(60, 0)})),
        of<SetCoolerRequestBody>("SetCoolerRequestBody", counting(3)),
        of<SetFanSpeedRequestBody>("SetFanSpeedRequestBody", counting(1)),
        of<FWInitResponseBody>("FWInitResponseBody", {0x47}),
        of<FWGetStatusResponseBody>("FWGetStatusResponseBody", counting(1)),
        of<FWGotoRequestBody>("FWGotoRequestBody", counting(1)),
        of<AOInitResponseBody>("AOInitResponseBody", counting(1)),
        of<AOGetStatusResponseBody>("AOGetStatusResponseBody", counting(1)),
        of<AOGotoRequestBody>("AOGotoRequestBody", counting(4)),
        of<PulseGuideRequestBody>("PulseGuideRequestBody", counting(6, {{5, 1}})),
        of<ConfigControlRequestBody>("ConfigControlRequestBody", counting(2)),
        of<ConfigControlResponseBody>("ConfigControlResponseBody", counting(1)),
        // Byte 0, the data length, counts 11: the upload is its 5-byte lead and 11 data bytes.
        of<ConfigDataUploadRequestBody>("ConfigDataUploadRequestBody", counting(16)),
        of<ConfigDataDownloadRequestBody>("ConfigDataDownloadRequestBody", counting(5)),
        of<ConfigDataDownloadResponseBody>("ConfigDataDownloadResponseBody", counting(104)),
        of<SetSerialNumberRequestBody>("SetSerialNumberRequestBody", counting(4)),
        of<ReadMemoryWordRequestBody>("ReadMemoryWordRequestBody", counting(1)),
        of<ReadMemoryWordResponseBody>("ReadMemoryWordResponseBody", counting(2)),
        of<WriteMemoryWordRequestBody>("WriteMemoryWordRequestBody", counting(3)),
        memoryConfig<ReadMemoryConfigResponseBody>("ReadMemoryConfigResponseBody rev 12", 12, 32),
        memoryConfig<ReadMemoryConfigResponseBody>("ReadMemoryConfigResponseBody rev 13", 13, 64),
        memoryConfig<WriteMemoryConfigRequestBody>("WriteMemoryConfigRequestBody rev 12", 12, 128),
        memoryConfig<WriteMemoryConfigRequestBody>("WriteMemoryConfigRequestBody rev 13", 13, 64),
        of<GetSensorInfoResponseBody>("GetSensorInfoResponseBody", counting(30, {{16, 1}})),
        of<GetSensorSettingsRequestBody>("GetSensorSettingsRequestBody", counting(1)),
        of<GetSensorSettingsResponseBody>("GetSensorSettingsResponseBody", counting(3)),
        of<SetSensorSettingsRequestBody>("SetSensorSettingsRequestBody", counting(3)),
        of<SetSensorSettingsResponseBody>("SetSensorSettingsResponseBody", counting(3)),
        of<GetSensorCalibrationResponseBody>("GetSensorCalibrationResponseBody", counting(18)),
        of<SetSensorCalibrationRequestBody>("SetSensorCalibrationRequestBody", counting(19, {{18, 1}})),
        of<GetSubframeResponseBody>("GetSubframeResponseBody", counting(10),
                                    [](GetSubframeResponseBody& body) { body.setOnChipBinning(true); }),
        of<SetSubframeRequestBody>("SetSubframeRequestBody", counting(10)),
        // A copy takes the three known flags only, so the flags byte holds no other bit.
        of<StartExposureRequestBody>("StartExposureRequestBody", counting(6, {{4, 0x05}})),
        of<ShutterControlRequestBody>("ShutterControlRequestBody", counting(1)),
        of<StartDownloadResponseBody>("StartDownloadResponseBody", counting(16)),
        appending(of<GetPacketsRequestBody>(
            "GetPacketsRequestBody", qv_test::concat({{3, 0, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}, qv_test::repeated(994, 0)}))),
        of<GetPacketsResponseBody>("GetPacketsResponseBody", counting(10),
                                   [](GetPacketsResponseBody& body) { body.setMaxPacketLength(4); }),
        of<EchoBody>("EchoBody", counting(7)),
    };
}

TEST(BodyRoundTrip, EveryBodyGivesBackTheValuesItWasBuiltFrom) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const ByteBuffer received = testbytes::make(c.bytes);
        const auto body = qv_test::parsedInPlace(c.make, received);
        EXPECT_EQ(qv_test::serialised(*body), c.bytes) << "a field not read, not written, or moved";
        const std::string text = body->getMessageDataString();

        const auto copy = c.copy(*body);
        EXPECT_EQ(qv_test::serialised(*copy), c.bytes) << "a copy without every field";
        EXPECT_EQ(copy->getMessageDataString(), text);

        // A body that held other values reads every field anew.
        if (!c.readsAnew) continue;
        const auto reused = c.make();
        ByteBuffer other = qv_test::sweepBytes(c.bytes.size(), 0xFF);
        reused->setBuffer(other);
        reused->parse(received->data, c.bytes.size());
        EXPECT_EQ(qv_test::serialised(*reused), c.bytes) << "a field kept from the previous frame";
        EXPECT_EQ(reused->getMessageDataString(), text);
    }
}

}  // namespace
