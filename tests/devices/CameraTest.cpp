// The camera object over UDP and USB: its queries, response handlers, trace lines and lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "comm/UsbComm.h"
#include "comm/comm.h"
#include "devices/Camera.h"
#include "devices/TEC.h"
#include "diagnostics/Logger.h"
#include "imaging/Sensor.h"
#include "protocol/bodies/AOInitResponseBody.h"
#include "protocol/bodies/GetCameraStatusResponseBody.h"
#include "support/Frames.h"
#include "tests/devices/DeviceTestKit.h"

namespace {

using namespace devtest;
using namespace std::chrono_literals;

// Byte by byte as the queryInfo case reads it back: model 3, the serial in four bytes with the low
// byte first (0x04030201), firmware revision 18 and Wi-Fi revision 7 in two bytes each, then two
// sensors.
const Bytes c_infoBody = {3, 1, 2, 3, 4, 18, 0, 7, 0, 2};
// Bytes 0, 1, 9, 10 and 11 come back from the camera unchanged; the bytes between them are decoded
// into the four float readings.
const Bytes c_statusBody = {1, 2, 0x10, 0x27, 200, 0x30, 0xF8, 0x00, 0x04, 9, 10, 11};
// The first byte repeats the capability asked for, 7, which is also the whole body of the request.
const Bytes c_capabilityOnBody = {7, 3, 0};

// A GetNetwork body: WPA2 with the hex-password flag, a 40-byte SSID length (more than its
// 32-byte field holds), an empty password.
Bytes networkBody() {
    Bytes body(99, 0);
    // Gives 0x84: mode 4 in the low bits and the hex-password flag in the top bit. Bit 0x40 stays
    // clear, so the decoded usaCanadaMode must be false.
    body[0] = 4 | 0x80;
    body[1] = 40;
    body[2] = 0;
    // The letters start again after Z, so the 32 bytes end in "ABCDEF"; the stored SSID is
    // compared with exactly that.
    for (int i = 0; i < 32; ++i) body[3 + i] = static_cast<unsigned char>('A' + i % 26);
    return body;
}

// What a SetNetwork request carries for `settings` (the fields as the host means them).
qv::TNetworkSettings hostSettings() {
    qv::TNetworkSettings settings;
    settings.ssidLength = 5;
    std::memcpy(settings.ssid, "skiesXYZ", 8);  // only the first five bytes are in use
    settings.passwordLength = 6;
    std::memcpy(settings.password, "pa55wd", 6);
    settings.mode = qv::eWPA;
    settings.usaCanadaMode = true;
    settings.hexPassword = false;
    return settings;
}

Bytes setNetworkBody() {
    Bytes body(99, 0);
    // Gives 0x43: mode 3 with the usaCanadaMode flag, 0x40. The hex-password bit 0x80 is clear
    // because hostSettings() sets hexPassword to false.
    body[0] = 3 | 0x40;
    body[1] = 5;
    body[2] = 6;
    // Only the five used bytes are expected; the "XYZ" that hostSettings() leaves behind them must
    // go out as zeros.
    std::memcpy(&body[3], "skies", 5);
    // The password field starts at 35, after three leading bytes and the 32-byte SSID field, and
    // its 64 bytes fill the body up to 99.
    std::memcpy(&body[35], "pa55wd", 6);
    return body;
}

// Uses the program's own decoder on the same bytes, so comparing with it shows that the camera
// stores what was decoded; it does not check the decoding formulas themselves.
qv::V1::GetCameraStatusResponseBody decodedStatus() {
    return qv::V1::GetCameraStatusResponseBody(qvtest::toBuffer(c_statusBody));
}

// One request of the camera, what it sends, and what its answer leaves in the camera.
struct QueryCase {
    const char* what;
    std::function<qv::IPromise*(Camera&)> send;
    BodyType type;
    MessagePriority priority;
    // The name kept in the request's context. It need not match the method: queryCapability is
    // recorded as "Camera::getCapability" and pulseGuide as "Camera::PulseGuide".
    const char* contextName;
    Bytes requestBody;
    Bytes replyBody;
    std::function<void(const TestCamera&)> stored;  // what the answer left; null: nothing
};

// Built on the first call and shared by the tests that run through the camera's requests, so a new
// row is covered by all of them. Multi-byte numbers in the bodies have the low byte first: the 500
// given to pulseGuide is expected as 0xF4, 0x01.
const std::vector<QueryCase>& queryCases() {
    static const std::vector<QueryCase> cases = {
        {"queryInfo", [](Camera& c) { return c.queryInfo(); }, GetCameraInfoType, PriorityNormal,
         "Camera::queryInfo", {}, c_infoBody,
         [](const TestCamera& c) {
             const auto info = c.getInfo();
             EXPECT_EQ(info.model, static_cast<qv::ICamera::Model>(3));
             EXPECT_EQ(info.serial, 0x04030201u);
             EXPECT_EQ(info.firmwareRevision, 18u);
             EXPECT_EQ(info.wifiFirmwareRevision, 7u);
             EXPECT_EQ(info.sensorCount, 2u);
         }},
        {"queryStatus", [](Camera& c) { return c.queryStatus(); }, GetCameraStatusType, PriorityHighest,
         "Camera::queryStatus", {}, c_statusBody,
         [](const TestCamera& c) {
             const auto status = c.getStatus();
             const auto expected = decodedStatus();
             EXPECT_EQ(status.statusByte0, 1u);
             EXPECT_EQ(status.statusByte1, 2u);
             EXPECT_EQ(status.sensorTemperature, expected.sensorTemperature);
             EXPECT_EQ(status.coolerPower, expected.coolerPower);
             EXPECT_EQ(status.heatSinkTemperature, expected.heatSinkTemperature);
             EXPECT_EQ(status.scaledReading, expected.scaledReading);
             // Keeps the comparison above from passing as 0 == 0, which is also the value of a
             // camera that has stored nothing.
             EXPECT_NE(status.scaledReading, 0.0f);
             EXPECT_EQ(status.statusByte9, 9u);
             EXPECT_EQ(status.statusByte10, 10u);
             EXPECT_EQ(status.statusByte11, 11u);
         }},
        {"queryCapability", [](Camera& c) { return c.queryCapability(qv::ICamera::eSupportsWiFi); },
         GetCameraCapabilityType, PriorityHigh, "Camera::getCapability", {7}, c_capabilityOnBody,
         [](const TestCamera& c) {
             EXPECT_TRUE(c.getCapability(qv::ICamera::eSupportsWiFi));
             // An answer switches only the capability it names; a neighbour that was not asked
             // about stays off.
             EXPECT_FALSE(c.getCapability(qv::ICamera::eSupportsFan));
         }},
        {"queryNetworkSettings", [](Camera& c) { return c.queryNetworkSettings(); }, GetNetworkType, PriorityHighest,
         "Camera::queryNetworkSettings", {}, networkBody(),
         [](const TestCamera& c) {
             const auto settings = c.getNetworkSettings();
             // The body claims 40 bytes, and the length is cut to the 32 that the field holds.
             // Without the cut a reader trusting the length would run past the field.
             EXPECT_EQ(settings.ssidLength, 32u);
             // The length is passed explicitly because a full SSID field has no room for a
             // terminating zero.
             EXPECT_EQ(std::string(settings.ssid, 32), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF");
             EXPECT_EQ(settings.passwordLength, 0u);
             EXPECT_TRUE(std::all_of(settings.password, settings.password + 64, [](char b) { return b == 0; }));
             EXPECT_EQ(settings.mode, qv::eWPA2);
             EXPECT_FALSE(settings.usaCanadaMode);
             EXPECT_TRUE(settings.hexPassword);
         }},
        {"setNetworkSettings", [](Camera& c) { return c.setNetworkSettings(hostSettings()); }, SetNetworkType,
         PriorityHigh, "Camera::setNetworkSettings", setNetworkBody(), {},
         [](const TestCamera& c) {
             // Setting the Wi-Fi settings leaves the record of the last GetNetwork answer alone.
             EXPECT_EQ(c.getNetworkSettings().ssidLength, 0u);
         }},
        {"pulseGuide", [](Camera& c) { return c.pulseGuide(qv::eWest, 500, false); }, PulseGuideType, PriorityHigh,
         "Camera::PulseGuide", {3, 0xF4, 0x01, 0, 0, 0}, {}, nullptr},
    };
    return cases;
}

TEST(Camera, AFreshCameraReportsNothingYet) {
    Camera camera;
    const auto info = camera.getInfo();
    // 255 stands for a model not yet known. Other tests rely on it to show that an answer was not
    // stored, since model 0 is a real model.
    EXPECT_EQ(info.model, static_cast<qv::ICamera::Model>(255));
    EXPECT_EQ(info.serial, 0u);
    EXPECT_EQ(info.firmwareRevision, 0u);
    EXPECT_EQ(info.wifiFirmwareRevision, 0u);
    EXPECT_EQ(info.sensorCount, 0u);
    const auto status = camera.getStatus();
    // The initial status is not uniform: bytes 0, 1 and 11 start at 255, while bytes 9 and 10 and
    // the readings start at 0.
    EXPECT_EQ(status.statusByte0, 255u);
    EXPECT_EQ(status.statusByte1, 255u);
    EXPECT_EQ(status.sensorTemperature, 0.0f);
    EXPECT_EQ(status.coolerPower, 0.0f);
    EXPECT_EQ(status.heatSinkTemperature, 0.0f);
    EXPECT_EQ(status.scaledReading, 0.0f);
    EXPECT_EQ(status.statusByte9, 0u);
    EXPECT_EQ(status.statusByte10, 0u);
    EXPECT_EQ(status.statusByte11, 255u);
    // The bound is inclusive on purpose: the last pass asks for a value one past the final
    // capability, which must read as unsupported too.
    for (std::uint32_t c = 0; c <= qv::ICamera::CameraCapabilityCount; ++c) {
        EXPECT_FALSE(camera.getCapability(static_cast<qv::ICamera::Capability>(c)));
    }
    EXPECT_EQ(camera.getTEC(), nullptr);
    EXPECT_EQ(camera.getFW(), nullptr);
    EXPECT_EQ(camera.getAO(), nullptr);
    EXPECT_EQ(camera.getSensor(0), nullptr);
    // 255 is the answer while there is no connection; with one it is 1 for UDP and 2 for USB.
    EXPECT_EQ(camera.getConnectionType(), 255u);
    EXPECT_EQ(camera.getNetworkSettings().ssidLength, 0u);
}

TEST(Camera, TheSetUpNothingCallsStoresWhatItIsGiven) {
    Camera camera;
    EXPECT_EQ(camera.getCameraType(), static_cast<Camera::CameraType>(2));
    camera.setCameraType(static_cast<Camera::CameraType>(7));
    EXPECT_EQ(camera.getCameraType(), static_cast<Camera::CameraType>(7));

    qv::ICamera::Status status;
    status.statusByte0 = 4;
    status.coolerPower = 0.5f;
    status.statusByte11 = 6;
    camera.setCameraStatus(status);
    EXPECT_EQ(camera.getStatus().statusByte0, 4u);
    EXPECT_EQ(camera.getStatus().coolerPower, 0.5f);
    EXPECT_EQ(camera.getStatus().statusByte11, 6u);

    // The camera owns the raw transport from now on, without being one of its handlers; handing
    // it the same one again makes no second owner.
    auto* transport = new UsbComm();
    camera.setComm(transport);
    camera.setComm(transport);
    EXPECT_EQ(camera.getCommRef(), transport);
    EXPECT_FALSE(transport->hasHandlers());
}

TEST(Camera, SetSensorTakesOnlyASensorForAnIndexOfItsList) {
    DeviceRig rig(Link::Udp);
    rig.useLogger();
    Camera& camera = rig.camera();
    // A null sensor is refused although the list is still empty, so the null check comes before
    // the index check; the refusal is both thrown and logged.
    EXPECT_EQ(thrownText([&] { camera.setSensor(0, nullptr); }), "Invalid sensor provided.");
    const auto refusals = startingWith(writtenLog(rig), "Invalid sensor provided.");
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].severity, "ERROR");

    // Beyond the list: refused, and the caller keeps its sensor.
    auto kept = std::make_unique<Sensor>(0, static_cast<qv::ICamera::Model>(0), camera);
    // Passes get(), not release(): the call throws, so the unique_ptr must remain the owner. If
    // the camera had taken the sensor before throwing, it would be deleted twice.
    EXPECT_THROW(camera.setSensor(0, kept.get()), std::out_of_range);

    const auto first = std::make_shared<Sensor>(0, static_cast<qv::ICamera::Model>(0), camera);
    // setSensors determines the length of the list. Only now does index 0 exist, so the same
    // setSensor call that was refused above is accepted.
    camera.setSensors({first});
    EXPECT_EQ(camera.getSensor(0), first.get());
    // On success the camera becomes the owner of the raw pointer, hence release() here.
    camera.setSensor(0, kept.release());
    EXPECT_NE(camera.getSensor(0), first.get());
    EXPECT_NE(camera.getSensor(0), nullptr);
    // A sensor the camera owns already keeps its one owner (the sanitizers see a second one).
    camera.setSensor(0, camera.getSensor(0));
    // Handing the camera its own list back must leave the entries as they were, with the size
    // still 1.
    camera.setSensors(camera.getSensors());
    EXPECT_EQ(camera.getSensors().size(), 1u);
}

TEST(Camera, EveryRequestWithoutTransportThrowsNoCommPresent) {
    for (const auto& query : queryCases()) {
        SCOPED_TRACE(query.what);
        Camera camera;
        // The refusal is an exception from the call itself, not a failed promise, so there is
        // nothing to wait for or release.
        EXPECT_EQ(thrownText([&] { query.send(camera); }), "No comm present.");
    }
}

TEST(Camera, EachQuerySendsItsBodyWithItsPriorityAndNameAndItsAnswerIsStored) {
    for (const Link link : qvtest::c_links) {
        for (const auto& query : queryCases()) {
            SCOPED_TRACE(testing::Message() << link << " " << query.what);
            // A TestCamera rather than a plain one, because contextOf() is needed to look at the
            // request behind the promise.
            auto camera = std::make_shared<TestCamera>();
            DeviceRig rig(link, camera);
            rig.answer(query.type, Reply(query.replyBody));

            qv::IPromise* promise = query.send(*camera);
            // Looked up before settle(), which is this test's last use of the promise.
            const auto context = camera->contextOf(promise);
            ASSERT_NE(context, nullptr);
            EXPECT_EQ(context->priority, query.priority);
            EXPECT_EQ(context->name, query.contextName);
            EXPECT_TRUE(context->expectsResponse);

            const Outcome outcome = settle(promise);
            EXPECT_EQ(outcome.status, qv::IPromise::StatusDone) << outcome.error;
            const auto sent = rig.requests();
            // Exactly one request per call: a repeated or additional message would fail here, even
            // if the answer were stored correctly.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bodyType, static_cast<unsigned>(query.type));
            EXPECT_EQ(sent[0].body, query.requestBody);
            // pulseGuide has no check here because its answer leaves nothing in the camera.
            if (query.stored) query.stored(*camera);
        }
    }
}

TEST(Camera, AnAnswerFromAnotherEndpointIsNotTakenAndChangesNothing) {
    for (const Link link : qvtest::c_links) {
        for (const auto& query : queryCases()) {
            SCOPED_TRACE(testing::Message() << link << " " << query.what);
            auto camera = std::make_shared<TestCamera>();
            DeviceRig rig(link, camera);
            // A status answer also feeds the cooler, so the camera needs one here: a rejected
            // answer must not reach it by that way either.
            TEC& cooler = camera->giveCooler();
            rig.useLogger();
            // Taken before the request goes out, so that the wait below counts only the lines of
            // this exchange.
            const auto before = rig.loggedCount();
            Reply reply(query.replyBody);
            reply.foreignSender = true;
            rig.answer(query.type, reply);

            qv::IPromise* promise = query.send(*camera);
            if (query.type == GetCameraStatusType) {
                // Status polls leave no trace to wait for: the promise times out.
                EXPECT_EQ(promise->wait(), qv::IPromise::StatusError);
            } else {
                // The rejected answer is still traced: request and answer, each with its data line.
                ASSERT_TRUE(rig.waitForLogged(before + 4));
                // Only "not done" is required: the rejected answer leaves the exchange waiting,
                // and the test does not sit through its time-out.
                EXPECT_NE(promise->getStatus(), qv::IPromise::StatusDone);
            }
            // This promise did not go through settle(), so it is released by hand.
            promise->release();

            const auto info = camera->getInfo();
            EXPECT_EQ(info.model, static_cast<qv::ICamera::Model>(255));
            EXPECT_EQ(info.serial, 0u);
            EXPECT_EQ(camera->getStatus().statusByte0, 255u);
            EXPECT_EQ(camera->getStatus().sensorTemperature, 0.0f);
            EXPECT_EQ(cooler.getHeatSinkThermopileTemperature(), 0.0f);
            EXPECT_EQ(cooler.getCoolerPower(), 0.0f);
            EXPECT_FALSE(camera->getCapability(qv::ICamera::eSupportsWiFi));
            EXPECT_EQ(camera->getNetworkSettings().ssidLength, 0u);
            // The exchange may still be waiting for its answer here, so the transport is closed
            // before the rig, the cooler and the camera go out of scope.
            rig.transport()->close();
        }
    }
}

TEST(Camera, ACameraStatusCodeFailsTheExchangeAndStoresNothing) {
    struct Case {
        BodyType type;
        unsigned status;
        std::function<qv::IPromise*(Camera&)> send;
    };
    const std::vector<Case> cases = {
        {GetCameraInfoType, 130, [](Camera& c) { return c.queryInfo(); }},
        {GetNetworkType, 3, [](Camera& c) { return c.queryNetworkSettings(); }},
        {PulseGuideType, 129, [](Camera& c) { return c.pulseGuide(qv::eNorth, 1, true); }},
    };
    for (const Link link : qvtest::c_links) {
        for (const auto& test : cases) {
            SCOPED_TRACE(testing::Message() << link << " status " << test.status);
            DeviceRig rig(link);
            // The information case carries a complete, valid body along with its status code. That
            // the model is still 255 afterwards shows that the code alone keeps the body from
            // being stored.
            rig.answer(test.type, Reply(test.type == GetCameraInfoType ? c_infoBody : Bytes{}, test.status));
            const Outcome outcome = settle(test.send(rig.camera()));
            EXPECT_EQ(outcome.status, qv::IPromise::StatusError);
            EXPECT_EQ(outcome.code, static_cast<qv::EStatusCode>(test.status));
            // rfind with position 0 tests for a prefix, so text after the first line is left open.
            // Status 3, for example, must begin with "Encountered an API error (3)" and a newline.
            EXPECT_EQ(outcome.error.rfind("Encountered an API error (" + std::to_string(test.status) + ")\n", 0), 0u)
                << outcome.error;
            EXPECT_EQ(rig.camera().getInfo().model, static_cast<qv::ICamera::Model>(255));
        }
    }
}

TEST(Camera, AnInformationExchangeIsTracedAndAStatusPollIsNot) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        DeviceRig rig(link);
        rig.useLogger();
        rig.answer(GetCameraInfoType, Reply(c_infoBody));
        rig.answer(GetCameraStatusType, Reply(c_statusBody));
        // The poll runs first and is settled before the traced exchange, so a line it wrote by
        // mistake would be in the log read below.
        EXPECT_EQ(settle(rig.camera().queryStatus()).status, qv::IPromise::StatusDone);
        EXPECT_EQ(settle(rig.camera().queryInfo()).status, qv::IPromise::StatusDone);

        const auto log = writtenLog(rig);
        // Each trace line is followed by its data line from the same thread; the lines of the
        // request and of the answer come from two threads and may interleave.
        std::vector<std::string> traced;
        // Lines are grouped by thread because only the order within one thread is fixed; the flat
        // list serves the count and the USB order check.
        std::map<std::string, std::vector<std::string>> byThread;
        for (const auto& entry : log) {
            if (entry.text.find("GetCameraStatus") != std::string::npos) ADD_FAILURE() << entry.text;
            if (entry.text.find("GetCameraInfo") == std::string::npos) continue;
            traced.push_back(entry.severity + " " + entry.text);
            byThread[entry.threadId].push_back(traced.back());
        }
        std::string target = " | Expected Message Length: 20";  // 10 header bytes and 10 body bytes
        std::string source = target;
        if (link == Link::Udp) {
            // The cast holds only on the UDP link, where the camera's endpoint is a NetEndpoint.
            const auto port = std::to_string(static_cast<const NetEndpoint&>(*rig.cameraEndpoint()).port);
            target = " | Target Port: " + port + " | Target IP: 127.0.0.1";
            source = " | Source Port: " + port + " | Source IP: 127.0.0.1";
        }
        const std::string request = "INFO Sending request: GetCameraInfo" + target + "\n";
        const std::string response = "INFO Receiving response: GetCameraInfo" + source + "\n";
        ASSERT_EQ(traced.size(), 4u);
        // The request is traced by the calling thread and the answer by a transport thread, so two
        // groups of two lines are expected.
        ASSERT_EQ(byThread.size(), 2u);
        for (const auto& [thread, lines] : byThread) {
            ASSERT_EQ(lines.size(), 2u) << thread;
            // The first line decides which side this thread was. A line that is neither text
            // counts as a response and then fails the comparison that follows.
            const bool isRequest = lines[0] == request;
            EXPECT_EQ(lines[0], isRequest ? request : response);
            const std::string data = isRequest ? "DEBUG GetCameraInfo No Data" : "DEBUG GetCameraInfo Response Data";
            EXPECT_EQ(lines[1].rfind(data, 0), 0u) << lines[1];
        }
        if (link == Link::Usb) {
            // Over USB the exchange has ended, its answer traced, before the request is traced.
            const auto at = [&](const std::string& line) { return std::find(traced.begin(), traced.end(), line); };
            EXPECT_LT(at(response), at(request));
        }
    }
}

TEST(Camera, TheWiFiPasswordNeverReachesTheLog) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        DeviceRig rig(link);
        rig.useLogger();
        Bytes answered = networkBody();
        const std::string secret = "answered-secret";
        // The length byte becomes 15, the size of the secret; networkBody() leaves it 0, which
        // would make the camera report an empty password.
        answered[2] = static_cast<unsigned char>(secret.size());
        std::memcpy(&answered[35], secret.data(), secret.size());
        rig.answer(GetNetworkType, Reply(answered));
        rig.answer(SetNetworkType, Reply());

        EXPECT_EQ(settle(rig.camera().setNetworkSettings(hostSettings())).status, qv::IPromise::StatusDone);
        EXPECT_EQ(settle(rig.camera().queryNetworkSettings()).status, qv::IPromise::StatusDone);
        // Proves that the password was received and decoded. Otherwise its absence from the log
        // would say nothing.
        EXPECT_EQ(std::string(rig.camera().getNetworkSettings().password), secret);

        const auto log = writtenLog(rig);
        // Likewise shows that the answer was traced, so the search below runs over a log that
        // covers the exchange.
        EXPECT_EQ(startingWith(log, "Receiving response: GetNetwork").size(), 1u);
        for (const auto& entry : log) {
            EXPECT_EQ(entry.text.find("pa55wd"), std::string::npos) << entry.text;
            EXPECT_EQ(entry.text.find(secret), std::string::npos) << entry.text;
        }
    }
}

TEST(Camera, ConnectionInfoIsCutToTheBufferWithoutTerminator) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        DeviceRig rig(link);
        EXPECT_EQ(rig.camera().getConnectionType(), link == Link::Udp ? 1u : 2u);
        const std::string text = rig.cameraEndpoint()->toString();
        // The text must be longer than the four bytes offered below, or nothing would be cut.
        ASSERT_GT(text.size(), 4u);

        char small[6];
        std::memset(small, 'x', sizeof small);
        // The length goes in as the buffer's capacity. It comes back unchanged in both calls, so
        // it does not tell how long the text is.
        unsigned long length = 4;
        rig.camera().getConnectionInfo(small, length);
        EXPECT_EQ(length, 4u);
        EXPECT_EQ(std::string(small, 4), text.substr(0, 4));
        // The byte just past the given length keeps its 'x': no terminator is written beyond the
        // capacity.
        EXPECT_EQ(small[4], 'x');

        char large[128];
        length = sizeof large;
        rig.camera().getConnectionInfo(large, length);
        EXPECT_EQ(length, sizeof large);
        // The buffer was never initialised, so reading it as a C string relies on the call ending
        // the text with a zero when there is room.
        EXPECT_EQ(std::string(large), text);
    }
}

// The gateway hands cameras their logger on host threads while transport threads trace.
TEST(Camera, TheLoggerMayBeSwappedWhileExchangesAreTraced) {
    DeviceRig rig(Link::Udp);
    auto logger = rig.useLogger();
    rig.answer(GetCameraInfoType, Reply(c_infoBody));
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        // Starts with null and then alternates, so exchanges meet a camera with a logger, without
        // one, and in the middle of the change.
        for (bool on = false; !done; on = !on) rig.camera().setLogger(on ? logger : nullptr);
    });
    // EXPECT rather than ASSERT: a failed ASSERT would return from the test with the swapper still
    // joinable, and destroying such a thread ends the program.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(settle(rig.camera().queryInfo()).status, qv::IPromise::StatusDone);
    // Must come before join(), since the swapper loops until it sees this flag.
    done = true;
    swapper.join();
}

// Several host threads stamp requests through the one endpoint that the information handler
// replaces on a transport thread.
TEST(Camera, RequestsOfSeveralThreadsTakeDistinctSequenceNumbers) {
    DeviceRig rig(Link::Udp);
    rig.answer(GetCameraStatusType, Reply(c_statusBody));
    rig.answer(GetCameraInfoType, Reply(c_infoBody));
    const auto polls = [&] {
        for (int i = 0; i < 25; ++i) EXPECT_EQ(settle(rig.camera().queryStatus()).status, qv::IPromise::StatusDone);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(polls);
    for (auto& thread : threads) thread.join();

    std::set<unsigned> sequences;
    for (const auto& request : rig.requests(GetCameraStatusType)) sequences.insert(request.sequence);
    // Four threads with 25 polls each give 100 numbers. Sequence numbers wrap at 256, so none may
    // repeat among these, and a duplicate would make the set smaller.
    EXPECT_EQ(sequences.size(), 100u);

    // The information handler replaces the endpoint while polls stamp it.
    threads.clear();
    threads.emplace_back(polls);
    threads.emplace_back([&] {
        for (int i = 0; i < 25; ++i) EXPECT_EQ(settle(rig.camera().queryInfo()).status, qv::IPromise::StatusDone);
    });
    for (auto& thread : threads) thread.join();
    // After the replacements the camera must still hold an endpoint equal to the one it was
    // reached by.
    EXPECT_TRUE(rig.cameraEndpoint()->compare(rig.camera().getEndpoint()));
}

// The information answer hands the camera its sender's endpoint, which carries the number of the
// request it answers: requests stamped meanwhile must not see their numbers handed out again.
TEST(Camera, AnInformationAnswerDoesNotSetTheSequenceNumberBack) {
    DeviceRig rig(Link::Udp);
    rig.answer(GetCameraStatusType, Reply(c_statusBody));
    Reply info(c_infoBody);
    // Long enough for the three polls below to be sent before the information answer arrives.
    info.delay = 300ms;
    rig.answer(GetCameraInfoType, info);
    qv::IPromise* pending = rig.camera().queryInfo();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(settle(rig.camera().queryStatus()).status, qv::IPromise::StatusDone);
    // The last poll waits for this, so that it is stamped after the handler has taken over the
    // sender's endpoint.
    EXPECT_EQ(settle(pending).status, qv::IPromise::StatusDone);
    EXPECT_EQ(settle(rig.camera().queryStatus()).status, qv::IPromise::StatusDone);

    std::vector<unsigned> sequences;
    for (const auto& request : rig.requests()) sequences.push_back(request.sequence);
    ASSERT_EQ(sequences.size(), 5u);
    // If the information request took n, the polls take n+1 to n+3 and the last one n+4; a number
    // set back by the answer would give n+1 again. The modulo covers the wrap: 254, 255, 0, 1, 2.
    for (unsigned i = 1; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], (sequences[0] + i) % 256) << i;
}

TEST(Camera, ACameraDestroyedWithAnExchangeInFlightIsNotReachedByItsAnswer) {
    // The different delays move the answers relative to the destruction, so that they may come
    // before, during or after it.
    for (const auto delay : {0ms, 2ms, 30ms}) {
        SCOPED_TRACE(delay.count());
        // A plain camera: the object the gateway makes and destroys.
        DeviceRig rig(Link::Udp);
        rig.useLogger();
        Reply info(c_infoBody);
        info.delay = delay;
        rig.answer(GetCameraInfoType, info);
        Reply ack;
        ack.delay = delay;
        rig.answer(SetCoolerType, ack);
        // A part that outlives its camera here: the camera's destructor has closed the transport,
        // so its answer reaches nobody either.
        auto cooler = std::make_unique<TEC>(rig.camera());

        qv::IPromise* query = rig.camera().queryInfo();
        qv::IPromise* cooling = cooler->setState(true, -5);
        // Both requests must have reached the camera side first; otherwise the destruction could
        // overtake them and no answer would be on its way.
        ASSERT_TRUE(rig.waitForRequests(2));
        rig.destroyCamera();
        EXPECT_TRUE(rig.transport()->isClosing());
        // Both promises outlive the camera; an exchange the camera took with it ended at once.
        for (qv::IPromise* promise : {query, cooling}) {
            const Outcome outcome = settle(promise);
            // Either end is allowed, since a short delay can let the answer win. An exchange that
            // did not finish must carry the camera's own leaving text, so ending by time-out would
            // fail.
            if (outcome.status != qv::IPromise::StatusDone) {
                EXPECT_EQ(outcome.error, Camera::c_leftGateway);
            }
        }
    }
}

// The camera's handlers check the body's class before they use it.
TEST(Camera, AnAnswerWithoutItsBodyFailsWithInvalidMessageStructure) {
    for (const BodyType type : {GetCameraInfoType, GetCameraStatusType, GetNetworkType, GetCameraCapabilityType}) {
        for (const bool wrongClass : {false, true}) {
            SCOPED_TRACE(testing::Message() << type << (wrongClass ? " wrong class" : " no body"));
            auto camera = std::make_shared<TestCamera>();
            DeviceRig rig(Link::Udp, camera);
            rig.useLogger();
            ResponseMessage response(type, SeqCrc16FooterType);
            // An AOInit body is a valid body of a class that none of these four handlers expects;
            // the other pass has no body at all.
            response.setBody(wrongClass ? std::make_shared<qv::V1::AOInitResponseBody>() : nullptr);
            // The handler is called directly on the test's thread, so its exception can be caught
            // here. The sender is the camera's own endpoint, so the message is not turned away as
            // a foreign one.
            EXPECT_EQ(thrownText([&] { camera->receiveMessage(response, rig.cameraEndpoint(), nullptr); }),
                      "Invalid message structure.");
            const auto errors = startingWith(writtenLog(rig), "Invalid message structure.");
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].severity, "ERROR");
            // The exception must come before anything is stored, so model and status still have
            // their initial 255.
            EXPECT_EQ(camera->getInfo().model, static_cast<qv::ICamera::Model>(255));
            EXPECT_EQ(camera->getStatus().statusByte0, 255u);
            // A handler that failed is not followed by a trace of the answer.
            EXPECT_TRUE(startingWith(writtenLog(rig), "Receiving response").empty());
        }
    }
}

}  // namespace
