// What becomes of a camera that leaves the gateway's list, and of the promises and pointers the
// host holds, while the camera is dropped, comes back, or the gateway goes.
//
// Every gateway binds the real local ports 3001 and up, so these tests take turns with the other
// gateway tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "IAO.h"
#include "IFW.h"
#include "IFactoryCamera.h"
#include "ISensor.h"
#include "ITEC.h"
#include "comm/IOServicePool.h"
#include "comm/UsbComm.h"
#include "devices/Gateway.h"
#include "support/CameraEmulator.h"
#include "support/CameraProfile.h"
#include "support/ProcessCounts.h"
#include "tests/comm/Waiting.h"
#include "tests/devices/DeviceTestKit.h"

// The host holds parts only through pointers it never deletes.
static_assert(!std::is_destructible_v<qv::ITEC>, "the host cannot delete a cooler");
static_assert(!std::is_destructible_v<qv::IFW>, "the host cannot delete a filter wheel");
static_assert(!std::is_destructible_v<qv::IAO>, "the host cannot delete an adaptive-optics unit");
static_assert(!std::is_destructible_v<qv::ISensor>, "the host cannot delete a sensor");
static_assert(!std::is_destructible_v<qv::Factory::IFactorySensor>, "the host cannot delete a sensor");

namespace {

using namespace std::chrono_literals;
using devtest::Outcome;
using devtest::settle;
using devtest::thrownText;
using qvtest::CameraEmulator;
using qvtest::CameraProfile;
using qvtest::Link;

constexpr const char* c_loopback = "127.0.0.1";
constexpr std::uint32_t c_serial = 0x28AF4007;

CameraProfile profile() {
    CameraProfile camera;
    camera.serial = c_serial;
    return camera;
}

// A gateway whose network cameras a test can check as queryNetCameras() does before it asks the
// network by broadcast, which only a private network namespace may see.
class TestGateway : public Gateway {
public:
    void checkNetCameras() { checkCameraConnections(netCameras); }
};

// A camera of the gateway on one link, fetched (so initialised) by the host, that a test can make
// stop answering, drop and find again. Over UDP the camera emulator answers; a camera that stops
// answering refuses its information query with a device error, so that the connection check drops
// it without waiting for a time-out. Over USB it is a device of the simulated bridge that can be
// unplugged.
//
// Several cameras may take turns in that one place (at one address and port, or behind one USB
// device): the first of `cameras` answers at the start, and answerAs() picks the one that answers
// from the next find() on.
class DroppableCamera {
public:
    explicit DroppableCamera(Link link, std::vector<CameraProfile> cameras = {profile()})
        : link_(link), cameras_(std::move(cameras)), bridge_(std::make_shared<sim::SimulatedBridge>()),
          installed_(bridge_) {
        if (link_ == Link::Usb) {
            bridge_->setLogging(false);
            std::vector<sim::SimulatedDevice::WriteHook> answers;
            for (const auto& camera : cameras_) answers.push_back(qvtest::usbCamera(camera, plugged_));
            bridge_->addDevice().onWrite([answers, answering = answering_](sim::SimulatedDevice& device,
                                                                          const std::vector<char>& frame) {
                answers[*answering](device, frame);
            });
            // The simulated bridge needs none of the pauses of a device's configuration.
            gateway_.getUsbComm()->setSleeper([](std::chrono::milliseconds) {});
        }
        find();
    }

    Gateway& gateway() { return gateway_; }
    qv::ICamera* camera() const { return camera_; }
    std::uint64_t listed() const {
        return link_ == Link::Udp ? gateway_.getNetCameraCount() : gateway_.getUSBCameraCount();
    }
    // Requests that reached the camera so far.
    std::size_t requestsSeen() const {
        return link_ == Link::Udp ? emulator_.requestCount() : bridge_->device(0).writtenFrames().size();
    }
    CameraEmulator& emulator() { return emulator_; }
    void answerAs(std::size_t camera) { *answering_ = camera; }

    // The camera stops answering and the next check drops it.
    void drop() {
        if (link_ == Link::Udp) {
            qvtest::ReplyScript refused;
            refused.status = 131;
            emulator_.onRequest(GetCameraInfoType, refused);
            gateway_.checkNetCameras();
        } else {
            *plugged_ = false;
            gateway_.queryUSBCameras();
        }
    }
    // The camera answers again, is found by a discovery and fetched by the host.
    qv::ICamera* find() {
        if (link_ == Link::Udp) {
            qvtest::answerAsCamera(emulator_, cameras_[*answering_]);
            gateway_.queryNetCamera(c_loopback, emulator_.port());
            camera_ = gateway_.getNetCamera(0);
        } else {
            *plugged_ = true;
            gateway_.queryUSBCameras();
            camera_ = gateway_.getUSBCamera(0);
        }
        return camera_;
    }

private:
    const Link link_;
    const std::vector<CameraProfile> cameras_;
    std::shared_ptr<std::atomic<std::size_t>> answering_ = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<sim::SimulatedBridge> bridge_;
    sim::ScopedFtdiApi installed_;
    std::shared_ptr<std::atomic<bool>> plugged_ = std::make_shared<std::atomic<bool>>(true);
    CameraEmulator emulator_;
    TestGateway gateway_;
    qv::ICamera* camera_ = nullptr;
};

// A host thread that runs one exchange: it makes the request, says so, and waits for the outcome.
class WaitingHost {
public:
    explicit WaitingHost(std::function<qv::IPromise*()> request)
        : thread_([this, request] {
              qv::IPromise* promise = request();
              asked_ = true;
              outcome_ = settle(promise);
          }) {}
    ~WaitingHost() {
        if (thread_.joinable()) thread_.join();
    }
    bool asked() const { return asked_; }
    Outcome outcome() {
        thread_.join();
        return outcome_;
    }

private:
    std::atomic<bool> asked_{false};
    Outcome outcome_;
    std::thread thread_;
};

// The host waits on its wheel, and on a download, while another thread rescans and drops the
// camera, which has stopped answering: the waits end with the reason, and a promise taken before
// the drop is still the host's to wait on and release after it.
TEST(GatewayRetirement, AWaitOnTheWheelEndsWhenAnotherThreadDropsTheCamera) {
    DroppableCamera on(Link::Udp);
    ASSERT_NE(on.camera(), nullptr);
    qv::IFW* wheel = on.camera()->getFW();
    qv::ISensor* sensor = on.camera()->getSensor(0);
    ASSERT_NE(wheel, nullptr);
    ASSERT_NE(sensor, nullptr);
    qvtest::ReplyScript silent;
    silent.copies = 0;
    on.emulator().onRequest(FWGetStatusType, silent);
    // About four seconds of packets.
    on.emulator().onRequest(StartDownloadType, qvtest::imageDownload(512, 4000, 512, 1, 1000us));

    qv::IPromise* takenBefore = wheel->queryStatus();
    WaitingHost waiting([wheel] { return wheel->queryStatus(); });
    WaitingHost downloading([sensor] { return sensor->startDownload(); });
    ASSERT_TRUE(qvtest::waitUntil([&] {
        return waiting.asked() && downloading.asked() && on.emulator().packetsSent() > 100;
    }));
    std::this_thread::sleep_for(20ms);  // into its wait
    std::thread rescan([&] { on.drop(); });
    rescan.join();
    EXPECT_EQ(on.listed(), 0u);

    for (WaitingHost* host : {&waiting, &downloading}) {
        const Outcome waited = host->outcome();
        EXPECT_EQ(waited.status, qv::IPromise::StatusError);
        EXPECT_EQ(waited.error, Camera::c_leftGateway);
    }
    // Read before any wait: the outcome is there as soon as the status says so.
    EXPECT_EQ(takenBefore->getStatus(), qv::IPromise::StatusError);
    EXPECT_EQ(devtest::errorText(*takenBefore), Camera::c_leftGateway);
    const Outcome later = settle(takenBefore);
    EXPECT_EQ(later.status, qv::IPromise::StatusError);
    EXPECT_EQ(later.error, Camera::c_leftGateway);
}

// Once dropped, the camera and every part of it refuse each request before anything goes out,
// with the reason; the connection getters answer as for a camera without a connection, and what
// the camera last reported stays readable.
TEST(GatewayRetirement, EveryCallOnADroppedCameraAndItsPartsFailsCleanly) {
    using Call = std::function<qv::IPromise*(qv::ICamera&)>;
    const auto factory = [](qv::ICamera& c) -> qv::Factory::IFactoryCamera& {
        return dynamic_cast<qv::Factory::IFactoryCamera&>(c);
    };
    const auto sensor = [](qv::ICamera& c) -> qv::Factory::IFactorySensor& {
        return dynamic_cast<qv::Factory::IFactorySensor&>(*c.getSensor(0));
    };
    const std::vector<std::pair<const char*, Call>> calls = {
        {"queryInfo", [](qv::ICamera& c) { return c.queryInfo(); }},
        {"queryStatus", [](qv::ICamera& c) { return c.queryStatus(); }},
        {"queryNetworkSettings", [](qv::ICamera& c) { return c.queryNetworkSettings(); }},
        {"queryCapability", [](qv::ICamera& c) { return c.queryCapability(qv::ICamera::eSupportsWiFi); }},
        {"pulseGuide", [](qv::ICamera& c) { return c.pulseGuide(qv::eNorth, 10, false); }},
        {"setNetworkSettings", [](qv::ICamera& c) { return c.setNetworkSettings(qv::TNetworkSettings{}); }},
        {"unlockFactoryFunctions", [&](qv::ICamera& c) { return factory(c).unlockFactoryFunctions(); }},
        {"queryConfigStatus", [&](qv::ICamera& c) { return factory(c).queryConfigStatus(); }},
        {"queryMemoryConfig", [&](qv::ICamera& c) { return factory(c).queryMemoryConfig(); }},
        {"sensor queryInfo", [&](qv::ICamera& c) { return sensor(c).queryInfo(); }},
        {"sensor setSetting", [&](qv::ICamera& c) { return sensor(c).setSetting(qv::ISensor::FanSpeed, 2); }},
        {"sensor startExposure", [&](qv::ICamera& c) { return sensor(c).startExposure(qv::TExposureOptions{}); }},
        {"sensor startDownload", [&](qv::ICamera& c) { return sensor(c).startDownload(); }},
        {"sensor abortExposure", [&](qv::ICamera& c) { return sensor(c).abortExposure(); }},
        {"sensor SetShutter", [&](qv::ICamera& c) { return sensor(c).SetShutter(qv::OpenShutter); }},
        {"cooler setState", [](qv::ICamera& c) { return c.getTEC()->setState(true, -10); }},
        {"wheel initialize", [](qv::ICamera& c) { return c.getFW()->initialize(); }},
        {"wheel queryStatus", [](qv::ICamera& c) { return c.getFW()->queryStatus(); }},
        {"wheel setPosition", [](qv::ICamera& c) { return c.getFW()->setPosition(1); }},
        {"adaptive optics initialize", [](qv::ICamera& c) { return c.getAO()->initialize(); }},
        {"adaptive optics queryStatus", [](qv::ICamera& c) { return c.getAO()->queryStatus(); }},
        {"adaptive optics setPosition", [](qv::ICamera& c) { return c.getAO()->setPosition(10, 20); }},
    };
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        DroppableCamera on(link);
        qv::ICamera* camera = on.camera();
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(camera->getSensor(0), nullptr);
        on.drop();
        ASSERT_EQ(on.listed(), 0u);
        const std::size_t seen = on.requestsSeen();
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(name);
            EXPECT_EQ(thrownText([&] { call(*camera); }), Camera::c_leftGateway);
        }
        EXPECT_FALSE(camera->initialize());
        EXPECT_EQ(on.requestsSeen(), seen) << "nothing reached the camera";

        EXPECT_EQ(camera->getConnectionType(), 255u);
        char text[32];
        std::memset(text, 'x', sizeof text);
        unsigned long length = sizeof text;
        camera->getConnectionInfo(text, length);
        EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, '\0'));
        EXPECT_EQ(camera->getInfo().serial, c_serial);
        EXPECT_EQ(camera->getFW()->getModel(), qv::IFW::FWM_15);
    }
}

// A camera that is dropped and found again comes back in the object the host already holds, and
// each return takes no more threads or descriptors than the first: the camera's transport is
// opened again, and no pool thread is added. Each network discovery takes over a second, so the
// network camera makes fewer rounds.
TEST(GatewayRetirement, ACameraThatKeepsDroppingAndComingBackLeavesThreadsAndDescriptorsFlat) {
    const std::pair<Link, int> cases[] = {{Link::Usb, 50}, {Link::Udp, 10}};
    for (const auto& [link, rounds] : cases) {
        SCOPED_TRACE(link);
        DroppableCamera on(link);
        qv::ICamera* camera = on.camera();
        ASSERT_NE(camera, nullptr);
        std::size_t threads = 0, descriptors = 0, poolThreads = 0;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            on.drop();
            ASSERT_EQ(on.listed(), 0u);
            EXPECT_EQ(thrownText([&] { camera->getFW()->queryStatus(); }), Camera::c_leftGateway);
            ASSERT_EQ(on.find(), camera) << "the same object came back";
            ASSERT_EQ(on.listed(), 1u);
            EXPECT_NE(camera->getConnectionType(), 255u);
            ASSERT_EQ(settle(camera->getFW()->queryStatus()).status, qv::IPromise::StatusDone);
            if (round == 0) {
                threads = qvtest::threadCount();
                descriptors = qvtest::openDescriptorCount();
                poolThreads = on.gateway().getIoService()->threadCount();
            }
        }
        EXPECT_EQ(qvtest::threadCount(), threads);
        EXPECT_EQ(qvtest::openDescriptorCount(), descriptors);
        EXPECT_EQ(on.gateway().getIoService()->threadCount(), poolThreads);
    }
}

// Another camera that answers where a dropped one was (at its address and port, or behind its USB
// device) is another camera: it gets an object of its own, with its own identity, sensors,
// capability flags and parts, while the host's pointer to the first stays out of service. The
// first camera coming back takes its own object back.
TEST(GatewayRetirement, AnotherCameraWhereADroppedOneWasGetsAnObjectOfItsOwn) {
    CameraProfile first = profile();
    first.sensorWidth = 640;
    first.sensorHeight = 480;
    CameraProfile second;
    second.model = 1;
    second.serial = 123456789;
    second.sensorCount = 2;
    second.sensorWidth = 320;
    second.sensorHeight = 240;
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        DroppableCamera on(link, {first, second});
        qv::ICamera* const a = on.camera();
        ASSERT_NE(a, nullptr);
        qv::ISensor* const aSensor = a->getSensor(0);
        ASSERT_NE(aSensor, nullptr);
        ASSERT_EQ(settle(a->getTEC()->setState(true, -15)).status, qv::IPromise::StatusDone);
        ASSERT_EQ(settle(a->getAO()->setPosition(5, -5)).status, qv::IPromise::StatusDone);

        on.drop();
        on.answerAs(1);
        qv::ICamera* const b = on.find();
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b, a);
        EXPECT_EQ(on.listed(), 1u);

        // The first camera's object: out of service, with what it had.
        EXPECT_EQ(thrownText([&] { a->queryInfo(); }), Camera::c_leftGateway);
        EXPECT_EQ(thrownText([&] { aSensor->startDownload(); }), Camera::c_leftGateway);
        EXPECT_EQ(a->getConnectionType(), 255u);
        EXPECT_EQ(a->getInfo().serial, first.serial);
        EXPECT_EQ(aSensor->getInfo().width, 640u);
        EXPECT_EQ(a->getTEC()->getSetpoint(), -15.0f);

        // The new object: the second camera's only.
        const qv::ICamera::Info info = b->getInfo();
        EXPECT_EQ(info.serial, second.serial);
        EXPECT_EQ(info.model, qv::ICamera::Model{1});
        EXPECT_EQ(info.sensorCount, 2u);
        for (unsigned id = 0; id < 2; ++id) {
            qv::ISensor* sensor = b->getSensor(id);
            ASSERT_NE(sensor, nullptr);
            EXPECT_NE(sensor, aSensor);
            EXPECT_EQ(sensor->getSensorId(), id);
            EXPECT_EQ(sensor->getInfo().width, 320u);
            EXPECT_EQ(sensor->getInfo().height, 240u);
        }
        // No default row for model 1, and firmware that is not asked: no capability.
        for (std::uint32_t c = 0; c < qv::ICamera::CameraCapabilityCount; ++c) {
            EXPECT_FALSE(b->getCapability(static_cast<qv::ICamera::Capability>(c))) << c;
        }
        EXPECT_NE(b->getTEC(), a->getTEC());
        EXPECT_NE(b->getFW(), a->getFW());
        EXPECT_NE(b->getAO(), a->getAO());
        EXPECT_FALSE(b->getTEC()->getEnabled());
        EXPECT_EQ(b->getTEC()->getSetpoint(), 0.0f);
        short tip = 1, tilt = 1;
        b->getAO()->getPosition(tip, tilt);
        EXPECT_EQ(tip, 0);
        EXPECT_EQ(tilt, 0);
        EXPECT_EQ(settle(b->getSensor(1)->queryInfo()).status, qv::IPromise::StatusDone);

        // The first camera comes back in its own object; the second's goes out of service.
        on.drop();
        on.answerAs(0);
        ASSERT_EQ(on.find(), a);
        EXPECT_EQ(on.listed(), 1u);
        EXPECT_EQ(a->getInfo().serial, first.serial);
        EXPECT_EQ(a->getSensor(0), aSensor);
        EXPECT_EQ(a->getSensor(1), nullptr);
        EXPECT_EQ(settle(aSensor->queryInfo()).status, qv::IPromise::StatusDone);
        EXPECT_EQ(thrownText([&] { b->queryInfo(); }), Camera::c_leftGateway);
        EXPECT_EQ(b->getInfo().serial, second.serial);
    }
}

// deleteGateway while four host threads wait on queries that are never answered and a fifth on a
// download that is still coming: it returns, and every wait ends with the closing text. How long
// deleteGateway took is printed.
TEST(GatewayRetirement, DeletingTheGatewayEndsEveryExchangeWithTheClosingText) {
    auto bridge = std::make_shared<sim::SimulatedBridge>();
    sim::ScopedFtdiApi installed(bridge);
    std::chrono::steady_clock::duration longest{};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        CameraEmulator emulator;  // its stream stops with it, at the end of the round
        qvtest::answerAsCamera(emulator, profile());
        qv::IGateway* gateway = qv::getGateway();
        gateway->queryNetCamera(c_loopback, emulator.port());
        qv::ICamera* camera = gateway->getNetCamera(0);
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(camera->getSensor(0), nullptr);
        // From now on only the download is answered: about four seconds of packets.
        emulator.clearScripts();
        emulator.onRequest(StartDownloadType, qvtest::imageDownload(512, 4000, 512, 1, 1000us));

        std::vector<std::unique_ptr<WaitingHost>> hosts;
        qv::ISensor* sensor = camera->getSensor(0);
        hosts.push_back(std::make_unique<WaitingHost>([camera] { return camera->queryStatus(); }));
        hosts.push_back(std::make_unique<WaitingHost>([camera] { return camera->getFW()->queryStatus(); }));
        hosts.push_back(std::make_unique<WaitingHost>([camera] { return camera->getAO()->queryStatus(); }));
        hosts.push_back(std::make_unique<WaitingHost>([sensor] { return sensor->querySetting(qv::ISensor::FanSpeed); }));
        hosts.push_back(std::make_unique<WaitingHost>([sensor] { return sensor->startDownload(); }));
        ASSERT_TRUE(qvtest::waitUntil([&] {
            for (const auto& host : hosts) {
                if (!host->asked()) return false;
            }
            return emulator.packetsSent() > 100;
        }));

        qv::IPromise* unwaited = camera->getTEC()->setState(true, -10);

        const auto start = std::chrono::steady_clock::now();
        qv::deleteGateway(gateway);
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        // Never waited on: its status and its text are read as they stand.
        EXPECT_EQ(unwaited->getStatus(), qv::IPromise::StatusError);
        EXPECT_EQ(devtest::errorText(*unwaited), Gateway::c_closedText);
        unwaited->release();
        for (auto& host : hosts) {
            const Outcome outcome = host->outcome();
            EXPECT_EQ(outcome.status, qv::IPromise::StatusError);
            EXPECT_EQ(outcome.error, Gateway::c_closedText);
        }
    }
    std::cout << "longest deleteGateway: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms\n";
}

}  // namespace
