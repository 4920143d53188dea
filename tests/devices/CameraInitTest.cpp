// The camera's initialisation over UDP and USB: the requests it sends, the flags and parts it
// leaves, how its steps fail, and what a further initialisation keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "comm/comm.h"
#include "devices/AO.h"
#include "devices/FW.h"
#include "imaging/Sensor.h"
#include "protocol/bodies/FWInitResponseBody.h"
#include "tests/devices/DeviceTestKit.h"

namespace {

using namespace devtest;
using Capability = qv::ICamera::Capability;

// Status: heat sink and sensor readings that are not 0, so that a reset of the cooler shows.
const Bytes c_statusBody = {1, 2, 0x10, 0x27, 200, 0x30, 0xF8, 0x00, 0x04, 9, 10, 11};
const Bytes c_calibrationBody(18, 0);
const Bytes c_subframeBody(10, 0);
const Bytes c_networkBody(99, 0);
const Bytes c_aoBody = {2};
const Bytes c_wheelBody = {qv::V1::FWInitResponseBody::wheelCodeFromModel(qv::IFW::FWM_15)};
constexpr unsigned c_icx694 = 2;  // sensor-type code of chip "694"

Bytes sensorInfoBody(unsigned sensorType = c_icx694) {
    Bytes body(30, 0);
    body[0] = static_cast<unsigned char>(sensorType);
    return body;
}

Reply silent() {
    Reply reply;
    reply.silent = true;
    return reply;
}

// Year 20, month 3, day 15, colour pattern 1, unit 7.
constexpr std::uint32_t c_serial = (20u << 25) | (3u << 21) | (15u << 16) | (1u << 14) | 7u;

qv::ICamera::Info infoOf(unsigned model, unsigned revision, unsigned sensorCount) {
    qv::ICamera::Info info;
    info.model = static_cast<qv::ICamera::Model>(model);
    info.serial = c_serial;
    info.firmwareRevision = revision;
    info.sensorCount = static_cast<std::uint8_t>(sensorCount);
    return info;
}

// A camera whose initialisation state a test can read.
class InitCamera : public TestCamera {
public:
    qv::ICamera::State stateNow() const {
        std::lock_guard<std::mutex> lock(mutex);
        return state;
    }
    std::size_t sensorEntries() const {
        std::lock_guard<std::mutex> lock(mutex);
        return sensors.size();
    }
};

// A rig whose camera reports `info` and whose camera side answers every request of an
// initialisation; a capability query is answered with `capability` (no answer when empty).
struct InitRig {
    InitRig(Link link, const qv::ICamera::Info& info, const Bytes& capability = {})
        : camera(std::make_shared<InitCamera>()), rig(link, camera) {
        camera->setCameraInfo(info);
        rig.answer(GetCameraStatusType, Reply(c_statusBody));
        if (!capability.empty()) rig.answer(GetCameraCapabilityType, Reply(capability));
        rig.answer(GetNetworkType, Reply(c_networkBody));
        rig.answer(GetSensorInfoType, Reply(sensorInfoBody()));
        rig.answer(GetSensorCalibrationType, Reply(c_calibrationBody));
        rig.answer(GetSubframeType, Reply(c_subframeBody));
        rig.answer(FWInitType, Reply(c_wheelBody));
        rig.answer(AOInitType, Reply(c_aoBody));
    }
    ~InitRig() { rig.transport()->close(); }

    // The body types of the requests the camera side has seen, in arrival order.
    std::vector<unsigned> sent() const {
        std::vector<unsigned> types;
        for (const auto& request : rig.requests()) types.push_back(request.bodyType);
        return types;
    }

    std::shared_ptr<InitCamera> camera;
    DeviceRig rig;
};

const std::vector<unsigned> c_sensorQueries = {GetSensorInfoType, GetSensorCalibrationType, GetSubframeType};
const std::vector<unsigned> c_capabilityQueries(5, GetCameraCapabilityType);

std::vector<unsigned> concat(std::initializer_list<std::vector<unsigned>> parts) {
    std::vector<unsigned> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The requests of one initialisation of a model-0 camera of revision 17 with one sensor.
const std::vector<unsigned> c_oneSensorInitialisation =
    concat({{GetCameraStatusType, GetNetworkType}, c_sensorQueries, {FWInitType, AOInitType}});

std::map<Capability, bool> flagsOf(const Camera& camera) {
    std::map<Capability, bool> flags;
    for (std::uint32_t c = 0; c < qv::ICamera::CameraCapabilityCount; ++c) {
        flags[static_cast<Capability>(c)] = camera.getCapability(static_cast<Capability>(c));
    }
    return flags;
}

std::map<Capability, bool> defaultsOf(unsigned model, std::map<Capability, bool> changes = {}) {
    std::map<Capability, bool> flags;
    for (std::uint32_t c = 0; c < qv::ICamera::CameraCapabilityCount; ++c) flags[static_cast<Capability>(c)] = false;
    const auto row = qv::Capabilities::c_defaultCapabilities.find(static_cast<qv::ICamera::Model>(model));
    if (row != qv::Capabilities::c_defaultCapabilities.end()) {
        for (const auto& [capability, on] : row->second) flags[capability] = on;
    }
    for (const auto& [capability, on] : changes) flags[capability] = on;
    return flags;
}

TEST(CameraInit, TheCapabilityDefaultsHaveRowsForModelsZeroAndFourOnly) {
    const auto& table = qv::Capabilities::c_defaultCapabilities;
    ASSERT_EQ(table.size(), 2u);
    // Bit c of each mask: capability c supported.
    const std::map<unsigned, unsigned> masks = {{0, 0x3FF}, {4, 0x054}};
    for (const auto& [model, mask] : masks) {
        const auto& row = table.at(static_cast<qv::ICamera::Model>(model));
        ASSERT_EQ(row.size(), 10u);
        for (const auto& [capability, on] : row) EXPECT_EQ(on, ((mask >> capability) & 1u) != 0) << capability;
    }
}

TEST(CameraInit, EachCameraIsQueriedInTheOrderItsModelAndFirmwareAsk) {
    struct Case {
        const char* what;
        qv::ICamera::Info info;
        Bytes capabilityAnswer;  // the answer to every capability query
        std::vector<unsigned> sent;
        std::map<Capability, bool> flags;
        std::string serial;
    };
    const std::vector<Case> cases = {
        // Wi-Fi by default: its settings are read; one sensor, id 0.
        {"model 0, revision 17, one sensor", infoOf(0, 17, 1), {},
         c_oneSensorInitialisation, defaultsOf(0), "KA694C-20031507"},
        // Every answer says 0: only the guide port changes from the model's row.
        {"model 4, revision 18, capabilities 0", infoOf(4, 18, 0), {6, 0, 0},
         concat({{GetCameraStatusType}, c_capabilityQueries, {FWInitType, AOInitType}}),
         defaultsOf(4, {{qv::ICamera::eSupportsGuidePort, false}}), "ERROR Camera not initialized."},
        // The camera says it has no Wi-Fi after all: its settings are not read.
        {"model 0, revision 18, no Wi-Fi", infoOf(0, 18, 0), {7, 0, 0},
         concat({{GetCameraStatusType}, c_capabilityQueries, {FWInitType, AOInitType}}),
         defaultsOf(0, {{qv::ICamera::eSupportsWiFi, false}}), "ERROR Camera not initialized."},
        // No row: nothing is supported; the wheel and the unit are initialised all the same.
        {"model 2, revision 10", infoOf(2, 10, 0), {}, {GetCameraStatusType, FWInitType, AOInitType}, defaultsOf(2),
         "ERROR Camera not initialized."},
    };
    for (const Link link : qvtest::c_links) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << link << " " << c.what);
            InitRig on(link, c.info, c.capabilityAnswer);
            Camera& camera = *on.camera;

            EXPECT_TRUE(camera.initialize());
            EXPECT_EQ(on.sent(), c.sent);
            EXPECT_EQ(flagsOf(camera), c.flags);
            EXPECT_EQ(camera.getSerialString(), c.serial);
            EXPECT_EQ(on.camera->stateNow(), qv::ICamera::StateInitializing);
            std::vector<Bytes> asked;
            for (const auto& request : on.rig.requests(GetCameraCapabilityType)) asked.push_back(request.body);
            if (!asked.empty()) {
                EXPECT_EQ(asked, (std::vector<Bytes>{{5}, {6}, {7}, {8}, {9}}));
            }
            for (const auto& request : on.rig.requests()) EXPECT_EQ(request.sensorId, 0u);

            EXPECT_EQ(on.camera->sensorEntries(), c.info.sensorCount);
            EXPECT_EQ(camera.getSensor(0) != nullptr, c.info.sensorCount > 0);
            EXPECT_EQ(camera.getSensor(1), nullptr);
            ASSERT_NE(camera.getTEC(), nullptr);
            ASSERT_NE(camera.getFW(), nullptr);
            ASSERT_NE(camera.getAO(), nullptr);
            EXPECT_EQ(camera.getFW()->getModel(), qv::IFW::FWM_15);
            EXPECT_EQ(camera.getAO()->getModel(), qv::IAO::AOM_2);
            // The cooler sends nothing; its readings come from the next status poll.
            EXPECT_EQ(camera.getTEC()->getHeatSinkThermopileTemperature(), 0.0f);
            EXPECT_EQ(settle(camera.queryStatus()).status, qv::IPromise::StatusDone);
            EXPECT_EQ(camera.getTEC()->getHeatSinkThermopileTemperature(), camera.getStatus().heatSinkTemperature);
            EXPECT_NE(camera.getTEC()->getHeatSinkThermopileTemperature(), 0.0f);
        }
    }
}

// The log file's bytes, once everything logged so far is written.
std::string rawLog(const DeviceRig& rig) {
    EXPECT_TRUE(rig.waitUntilWritten());
    std::ifstream in(rig.logPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CameraInit, AFailingStepEndsItWithItsCauseLogged) {
    struct Case {
        const char* what;
        std::function<void(DeviceRig&)> break_;
        std::function<std::string(Link)> cause;  // the start of the logged cause
        std::vector<unsigned> sent;
        bool sensorMade;
    };
    const std::string apiError = "Encountered an API error (";
    const std::vector<Case> cases = {
        // Over USB an answer that never comes fails the exchange at once.
        {"status unanswered", [](DeviceRig& r) { r.answer(GetCameraStatusType, silent()); },
         [](Link link) { return link == Link::Udp ? "Promise timed out." : "Failed to retrieve header"; },
         {GetCameraStatusType}, false},
        {"status refused", [](DeviceRig& r) { r.answer(GetCameraStatusType, Reply(c_statusBody, 130)); },
         [&](Link) { return apiError + "130)\n"; }, {GetCameraStatusType}, false},
        {"Wi-Fi settings refused", [](DeviceRig& r) { r.answer(GetNetworkType, Reply(c_networkBody, 3)); },
         [&](Link) { return apiError + "3)\n"; }, {GetCameraStatusType, GetNetworkType}, false},
        // The failing sensor stays in the list.
        {"new sensor refused", [](DeviceRig& r) { r.answer(GetSensorInfoType, Reply(sensorInfoBody(), 130)); },
         [&](Link) { return "Could not Initialize Sensor 0/1\nCould not query Sensor information\n" + apiError + "130)\n"; },
         {GetCameraStatusType, GetNetworkType, GetSensorInfoType}, true},
    };
    for (const Link link : qvtest::c_links) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << link << " " << c.what);
            InitRig on(link, infoOf(0, 17, 1));
            on.rig.useLogger();
            c.break_(on.rig);

            EXPECT_FALSE(on.camera->initialize());
            EXPECT_EQ(on.camera->stateNow(), qv::ICamera::StateInitializing);
            EXPECT_EQ(on.sent(), c.sent);
            EXPECT_EQ(on.camera->getSensor(0) != nullptr, c.sensorMade);
            EXPECT_EQ(on.camera->getTEC(), nullptr);
            EXPECT_EQ(on.camera->getFW(), nullptr);
            EXPECT_EQ(on.camera->getAO(), nullptr);

            const auto failed = startingWith(writtenLog(on.rig), "Failed to initialize camera");
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_EQ(failed[0].severity, "ERROR");
            const std::string expected = "Failed to initialize camera\n" + c.cause(link);
            EXPECT_EQ(failed[0].text.rfind(expected, 0), 0u) << failed[0].text;
            EXPECT_EQ(failed[0].text.back(), '\n');
            // As written, before an XML reader folds line ends: a plain newline, not CR LF.
            const std::string cause = c.cause(link);
            EXPECT_NE(rawLog(on.rig).find("Failed to initialize camera\n" + cause.substr(0, cause.find('\n'))),
                      std::string::npos);
        }
    }
}

TEST(CameraInit, AWheelOrUnitThatFailsDoesNotFailTheCamera) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        InitRig on(link, infoOf(0, 17, 0));
        on.rig.answer(FWInitType, Reply(c_wheelBody, 130));
        on.rig.answer(AOInitType, silent());  // over UDP the wait ends with its time-out
        EXPECT_TRUE(on.camera->initialize());
        EXPECT_EQ(on.sent(), (std::vector<unsigned>{GetCameraStatusType, GetNetworkType, FWInitType, AOInitType}));
        ASSERT_NE(on.camera->getFW(), nullptr);
        EXPECT_EQ(on.camera->getFW()->getModel(), static_cast<qv::IFW::Model>(255));
        EXPECT_EQ(on.camera->getAO()->getModel(), qv::IAO::InvalidAOModel);
    }
}

TEST(CameraInit, WithoutTransportItFailsAndCreatesNothing) {
    Camera camera;
    EXPECT_FALSE(camera.initialize());
    EXPECT_EQ(camera.getTEC(), nullptr);
    EXPECT_EQ(camera.getFW(), nullptr);
}

TEST(CameraInit, AFurtherInitialisationKeepsThePartsAndResetsTheCooler) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        InitRig on(link, infoOf(0, 17, 1));
        on.rig.answer(SetCoolerType, Reply());
        Camera& camera = *on.camera;
        ASSERT_TRUE(camera.initialize());
        qv::ITEC* cooler = camera.getTEC();
        qv::IFW* wheel = camera.getFW();
        qv::IAO* unit = camera.getAO();
        qv::ISensor* sensor = camera.getSensor(0);
        EXPECT_EQ(settle(cooler->setState(true, -10)).status, qv::IPromise::StatusDone);
        EXPECT_EQ(settle(camera.queryStatus()).status, qv::IPromise::StatusDone);
        ASSERT_NE(cooler->getCoolerPower(), 0.0f);

        ASSERT_TRUE(camera.initialize());
        EXPECT_EQ(camera.getTEC(), cooler);
        EXPECT_EQ(camera.getFW(), wheel);
        EXPECT_EQ(camera.getAO(), unit);
        EXPECT_EQ(camera.getSensor(0), sensor);
        // Back in its initial state, although the initialisation's status poll fed it.
        EXPECT_FALSE(cooler->getEnabled());
        EXPECT_EQ(cooler->getSetpoint(), 0.0f);
        EXPECT_EQ(cooler->getCoolerPower(), 0.0f);
        EXPECT_EQ(cooler->getSensorThermopileTemperature(), 0.0f);
        EXPECT_EQ(cooler->getHeatSinkThermopileTemperature(), 0.0f);
        // Everything was asked again, the sensor's queries included.
        EXPECT_EQ(on.sent(),
                  concat({c_oneSensorInitialisation, {SetCoolerType, GetCameraStatusType}, c_oneSensorInitialisation}));

        // The kept parts still work: the cooler takes commands and the status feed reaches it.
        EXPECT_EQ(settle(cooler->setState(true, -5)).status, qv::IPromise::StatusDone);
        EXPECT_EQ(cooler->getSetpoint(), -5.0f);
        EXPECT_EQ(settle(camera.queryStatus()).status, qv::IPromise::StatusDone);
        EXPECT_EQ(cooler->getCoolerPower(), camera.getStatus().coolerPower);
        EXPECT_EQ(settle(sensor->queryInfo()).status, qv::IPromise::StatusDone);
    }
}

// The host's pointer to a replaced sensor stays valid, out of service: each request is refused
// before anything goes out, so that only the new sensor drives its id, and the getters keep what
// the old one last had.
TEST(CameraInit, ANewSensorCountReplacesTheSensorsAndTakesTheOldOnesOutOfService) {
    using Call = std::function<qv::IPromise*(qv::Factory::IFactorySensor&)>;
    const qv::TExposureOptions exposure{};
    const std::vector<std::pair<const char*, Call>> calls = {
        {"queryInfo", [](auto& s) { return s.queryInfo(); }},
        {"querySetting", [](auto& s) { return s.querySetting(qv::ISensor::FanSpeed); }},
        {"setSetting", [](auto& s) { return s.setSetting(qv::ISensor::FanSpeed, 2); }},
        {"queryCalibration", [](auto& s) { return s.queryCalibration(); }},
        {"SetCalibration", [](auto& s) { return s.SetCalibration(qv::ISensor::Calibration{}, false); }},
        {"querySubframe", [](auto& s) { return s.querySubframe(); }},
        {"setSubframe", [](auto& s) { return s.setSubframe(qv::TSubframe{}); }},
        {"startExposure", [&](auto& s) { return s.startExposure(exposure); }},
        {"DebugStartExposure", [&](auto& s) { return s.DebugStartExposure(1, "locate", exposure); }},
        {"startDownload", [](auto& s) { return s.startDownload(); }},
        {"abortExposure", [](auto& s) { return s.abortExposure(); }},
        {"SetShutter", [](auto& s) { return s.SetShutter(qv::OpenShutter); }},
    };
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        InitRig on(link, infoOf(0, 17, 1));
        Camera& camera = *on.camera;
        ASSERT_TRUE(camera.initialize());
        auto* old = dynamic_cast<qv::Factory::IFactorySensor*>(camera.getSensor(0));
        ASSERT_NE(old, nullptr);
        const qv::ISensor::Info had = old->getInfo();
        ASSERT_EQ(had.model, qv::ISensor::Model{c_icx694});

        on.camera->setCameraInfo(infoOf(0, 17, 2));
        ASSERT_TRUE(camera.initialize());
        ASSERT_NE(camera.getSensor(0), nullptr);
        ASSERT_NE(camera.getSensor(1), nullptr);
        EXPECT_NE(camera.getSensor(0), old);
        EXPECT_EQ(camera.getSensor(1)->getSensorId(), 1u);

        const std::size_t seen = on.rig.requests().size();
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(name);
            EXPECT_EQ(thrownText([&] { call(*old); }), Camera::c_sensorReplaced);
        }
        EXPECT_EQ(on.rig.requests().size(), seen) << "nothing reached the camera";
        EXPECT_EQ(old->getSensorId(), 0u);
        EXPECT_EQ(old->getInfo().model, had.model);
        EXPECT_EQ(settle(camera.getSensor(0)->queryInfo()).status, qv::IPromise::StatusDone);
    }
}

TEST(CameraInit, OfThreeReportedSensorsTheFirstTwoAreMade) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        InitRig on(link, infoOf(0, 17, 3));
        Camera& camera = *on.camera;
        ASSERT_TRUE(camera.initialize());
        EXPECT_EQ(on.camera->sensorEntries(), 3u);
        EXPECT_NE(camera.getSensor(0), nullptr);
        EXPECT_NE(camera.getSensor(1), nullptr);
        EXPECT_EQ(camera.getSensor(2), nullptr);

        ASSERT_TRUE(camera.initialize());
        std::map<unsigned, unsigned> perSensor;
        for (const auto& request : on.rig.requests(GetSensorInfoType)) ++perSensor[request.sensorId];
        EXPECT_EQ(perSensor, (std::map<unsigned, unsigned>{{0, 2}, {1, 2}}));
    }
}

// A sensor entry that a failed initialisation left empty is made by the next one, which would
// otherwise report success without it.
TEST(CameraInit, ASensorMissingAfterAFailureIsMadeByTheNextInitialisation) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        InitRig on(link, infoOf(0, 17, 2));
        Camera& camera = *on.camera;
        on.rig.answer(GetSensorInfoType, Reply(sensorInfoBody(), 130));
        ASSERT_FALSE(camera.initialize());
        qv::ISensor* first = camera.getSensor(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(camera.getSensor(1), nullptr);

        on.rig.answer(GetSensorInfoType, Reply(sensorInfoBody()));
        ASSERT_TRUE(camera.initialize());
        EXPECT_EQ(camera.getSensor(0), first);
        ASSERT_NE(camera.getSensor(1), nullptr);
        EXPECT_EQ(camera.getSensor(1)->getSensorId(), 1u);
    }
}

// The host may initialise a camera while the gateway does: the two run one after the other.
TEST(CameraInit, TwoThreadsInitialisingOneCameraTakeTurns) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        InitRig on(link, infoOf(0, 17, 1));
        Camera& camera = *on.camera;
        finishesWithin(std::chrono::seconds(120), [&] {
            bool results[2] = {false, false};
            std::thread host([&] { results[0] = camera.initialize(); });
            results[1] = camera.initialize();
            host.join();
            EXPECT_TRUE(results[0]);
            EXPECT_TRUE(results[1]);
        });
        EXPECT_EQ(on.sent(), concat({c_oneSensorInitialisation, c_oneSensorInitialisation}));
        EXPECT_EQ(on.camera->sensorEntries(), 1u);
        EXPECT_NE(camera.getTEC(), nullptr);
    }
}

}  // namespace
