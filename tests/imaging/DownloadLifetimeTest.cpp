// A download and what it runs with: it is refused while another runs, and it ends, promptly and
// with an error, when it is cancelled, its transport closes, its sensor is retired or goes away,
// or its camera goes away; nothing of it is used once released.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "protocol/Message.h"
#include "tests/imaging/DownloadRig.h"

namespace {

using namespace imagingtest;
using namespace std::chrono_literals;
using devtest::finishesWithin;

// 200 packets, one every 20 ms: a download that runs for 4 s unless something ends it.
std::shared_ptr<ImageScript> slowStream() {
    auto script = std::make_shared<ImageScript>();
    script->width = 100;
    script->height = 20;
    script->wordsPerPacket = 10;
    script->pacing = {1, 20ms};
    return script;
}

// Waits until the reassembler has taken the first `packets` packets: each one is traced with two
// entries of the camera's log.
void waitUntilStreaming(qvtest::DeviceRig& rig, std::uint64_t packets = 10) {
    ASSERT_TRUE(rig.waitForLogged(rig.loggedCount() + 2 * packets));
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

TEST(DownloadLifetime, AStartDownloadWhileOneRunsIsRefusedBeforeAnythingIsSent) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId);
        on.rig.useLogger();
        auto script = slowStream();
        script->height = 10;  // 100 packets
        qvtest::serveImage(on.rig, script);
        Downloaded first;
        HostThread host([&] { first = download(*on.sensor); });
        waitUntilStreaming(on.rig);
        try {
            on.sensor->startDownload();
            ADD_FAILURE() << "a second download was started";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Image download in progress");
        }
        host.join();
        EXPECT_EQ(on.rig.requests(StartDownloadType).size(), 1u);
        EXPECT_EQ(first.outcome.status, qv::IPromise::StatusDone) << first.outcome.error;
        EXPECT_TRUE(first.pixels == script->image());
    }
}

TEST(DownloadLifetime, ASecondStartDownloadAnswerIsRefusedAndTheFirstDownloadGoesOn) {
    SensorOnRig on(Link::Udp, c_sensorId);
    on.rig.useLogger();
    auto script = slowStream();
    script->height = 10;
    qvtest::serveImage(on.rig, script);
    qv::IPromise* promise = on.sensor->startDownload();
    waitUntilStreaming(on.rig);

    const Bytes frame = qvtest::responseFrame(StartDownloadType, script->startDownloadBody(), 0, c_sensorId);
    ResponseMessage answer(StartDownloadType, SeqCrc16FooterType);
    answer.parse(reinterpret_cast<const char*>(frame.data()), frame.size());
    try {
        on.sensor->onStartDownload(answer, on.rig.cameraEndpoint(), downloadContext(on.rig, *on.sensor));
        ADD_FAILURE() << "a second download was started";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Image download in progress");
    }
    const Downloaded first = readDownload(*on.sensor, promise);
    EXPECT_EQ(first.outcome.status, qv::IPromise::StatusDone) << first.outcome.error;
    EXPECT_TRUE(first.pixels == script->image());
}

TEST(DownloadLifetime, AfterTwoDownloadsTheSensorHoldsTheSecondImage) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId);
        EXPECT_EQ(on.sensor->getImage(), nullptr);
        for (unsigned round = 0; round < 2; ++round) {
            auto script = std::make_shared<ImageScript>();
            script->pixel = [round](std::size_t i) { return static_cast<std::uint16_t>(i + 1000 * round); };
            script->lost = {static_cast<std::uint16_t>(round)};
            qvtest::serveImage(on.rig, script);
            const Downloaded done = download(*on.sensor);
            EXPECT_EQ(done.outcome.status, qv::IPromise::StatusDone) << done.outcome.error;
            EXPECT_TRUE(done.pixels == script->image()) << "round " << round;
        }
    }
}

// How a running download is ended from outside, and the start of the error its promise then holds.
struct Ending {
    const char* what;
    std::function<void(SensorOnRig&)> end;
    const char* error;
};

TEST(DownloadLifetime, ADownloadEndsPromptlyWithAnErrorWhenCancelledOrItsTransportCloses) {
    const Ending endings[] = {
        {"cancelled", [](SensorOnRig& on) { on.sensor->cancelDownload(); }, "Image download cancelled: "},
        // As the camera's re-initialisation retires a sensor.
        {"its sensor retired",
         [](SensorOnRig& on) {
             on.rig.transport()->removeHandler(on.sensor.get());
             on.sensor->cancelDownload();
         },
         "Image download cancelled: "},
        {"its transport closed", [](SensorOnRig& on) { on.rig.transport()->close(); },
         "Image download stopped, the camera's transport closed: "},
    };
    for (const Link link : qvtest::c_links) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(testing::Message() << link << ", " << ending.what);
            SensorOnRig on(link, c_sensorId);
            on.rig.useLogger();
            // Ten packets, then the other 190 as the answer to a re-request, still arriving when
            // the download ends and afterwards.
            auto script = slowStream();
            for (std::uint16_t id = 10; id < 200; ++id) script->lost.insert(id);
            qvtest::serveImage(on.rig, script);
            Downloaded done;
            HostThread host([&] { done = download(*on.sensor); });
            waitUntilStreaming(on.rig, 15);
            ASSERT_EQ(on.rig.requests(PacketRequestType).size(), 1u);
            finishesWithin(20s, [&] { ending.end(on); });
            host.join();
            EXPECT_EQ(done.outcome.status, qv::IPromise::StatusError);
            EXPECT_TRUE(startsWith(done.outcome.error, ending.error)) << done.outcome.error;
            EXPECT_EQ(on.sensor->getImage(), nullptr);
        }
    }
}

// A camera that owns the sensor under test, as its initialisation makes it.
class OwningCamera : public devtest::TestCamera {
public:
    Sensor& addSensor(unsigned char id) {
        auto sensor = std::make_shared<Sensor>(id, qv::ICamera::Model{}, *this);
        getCommRef()->addHandler(sensor.get());
        std::lock_guard<std::mutex> lock(mutex);
        sensors.push_back(sensor);
        return *sensor;
    }
};

// The download runs on a transport thread. Nothing of the download may be used once the camera or
// the sensor has gone, but its promise outlives them both, ended with an error.
TEST(DownloadLifetime, TheCameraOrTheSensorMayGoAwayInTheMiddleOfADownload) {
    {
        SCOPED_TRACE("the camera");
        auto camera = std::make_shared<OwningCamera>();
        qvtest::DeviceRig rig(Link::Udp, camera);
        rig.useLogger();
        Sensor& sensor = camera->addSensor(c_sensorId);
        qvtest::serveImage(rig, slowStream());
        qv::IPromise* promise = sensor.startDownload();
        waitUntilStreaming(rig);
        camera.reset();
        finishesWithin(20s, [&] { rig.destroyCamera(); });
        EXPECT_FALSE(rig.transport()->hasHandlers());
        const auto outcome = devtest::settle(promise);
        EXPECT_EQ(outcome.status, qv::IPromise::StatusError);
        EXPECT_EQ(outcome.error, Camera::c_leftGateway);
    }
    {
        SCOPED_TRACE("the sensor, still registered");
        SensorOnRig on(Link::Udp, c_sensorId);
        on.rig.useLogger();
        qvtest::serveImage(on.rig, slowStream());
        qv::IPromise* promise = on.sensor->startDownload();
        waitUntilStreaming(on.rig);
        const IOHandler* gone = on.sensor.get();
        finishesWithin(20s, [&] { on.sensor.reset(); });
        EXPECT_FALSE(on.rig.transport()->hasHandler(gone));
        const auto outcome = devtest::settle(promise);
        EXPECT_EQ(outcome.status, qv::IPromise::StatusError);
        EXPECT_TRUE(startsWith(outcome.error, "Image download cancelled: ")) << outcome.error;
    }
}

// The camera's re-initialisation with another sensor count retires the sensor that downloads.
TEST(DownloadLifetime, ReinitialisingTheCameraEndsADownloadOfARetiredSensor) {
    auto camera = std::make_shared<devtest::TestCamera>();
    qvtest::DeviceRig rig(Link::Udp, camera);
    rig.useLogger();
    qv::ICamera::Info info;
    info.sensorCount = 1;
    camera->setCameraInfo(info);
    rig.answer(GetCameraStatusType, Reply(Bytes(12, 0)));
    rig.answer(GetNetworkType, Reply(Bytes(99, 0)));
    rig.answer(GetSensorInfoType, Reply(Bytes(30, 0)));
    rig.answer(GetSensorCalibrationType, Reply(Bytes(18, 0)));
    rig.answer(GetSubframeType, Reply(Bytes(10, 0)));
    rig.answer(FWInitType, Reply(Bytes{0}));
    rig.answer(AOInitType, Reply(Bytes{2}));
    ASSERT_TRUE(camera->initialize());
    auto* first = dynamic_cast<Sensor*>(camera->getSensor(0));
    ASSERT_NE(first, nullptr);

    auto script = slowStream();
    script->height = 40;  // 8 s unless ended
    qvtest::serveImage(rig, script);
    qv::IPromise* promise = first->startDownload();
    waitUntilStreaming(rig);
    info.sensorCount = 2;
    camera->setCameraInfo(info);
    finishesWithin(20s, [&] { EXPECT_TRUE(camera->initialize()); });
    // The retired sensor is kept for the host, with its promise.
    const Downloaded done = readDownload(*first, promise);
    EXPECT_EQ(done.outcome.status, qv::IPromise::StatusError);
    EXPECT_TRUE(startsWith(done.outcome.error, "Image download cancelled: ")) << done.outcome.error;
    EXPECT_NE(camera->getSensor(1), nullptr);
    rig.transport()->close();
}

}  // namespace
