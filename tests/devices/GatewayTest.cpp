// The gateway: its entry points and lifetime, the numbering of its UDP ports, discovery over UDP
// (by address here; by broadcast only inside a private network namespace, at the end) and over
// the simulated USB bridge, the registry's lookups, and shut-down with exchanges in flight.
//
// Every gateway binds the real local ports 3001 and up, so these tests run one at a time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "comm/EthComm.h"
#include "comm/IOServicePool.h"
#include "ISensor.h"
#include "devices/Gateway.h"
#include "diagnostics/DebugSettings.h"
#include "protocol/bodies/GetCameraInfoResponseBody.h"
#include "diagnostics/DiagnosticsTestSupport.h"
#include "support/CameraEmulator.h"
#include "support/CameraProfile.h"
#include "support/PrivateNetns.h"
#include "tests/comm/Waiting.h"
#include "tests/devices/DeviceTestKit.h"

namespace {

using devtest::settle;
using qvtest::CameraEmulator;
using qvtest::CameraProfile;

constexpr const char* c_loopback = "127.0.0.1";
constexpr std::uint32_t c_serialA = 0x28AF4007;
constexpr std::uint32_t c_serialB = 0x28AF4008;

// The library builds every path from HOME once per process: all gateways of this program log
// into one temporary home.
class TemporaryHome : public ::testing::Environment {
public:
    void SetUp() override {
        // Each % becomes a random hexadecimal digit, so two runs of the program do not share a
        // home. HOME must be set here, before a test first touches a path, as a later change would
        // no longer reach the paths already built.
        home_ = boost::filesystem::unique_path(boost::filesystem::temp_directory_path() / "qvapi-home-%%%%-%%%%");
        boost::filesystem::create_directories(home_);
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        // The error code overload keeps a failed removal from throwing once the tests are over.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(home_, ignored);
    }

private:
    boost::filesystem::path home_;
};
// The pointer is kept only so that the registration runs while the program's static objects are
// set up, ahead of the tests. gtest owns the environment and deletes it, so nothing here may do
// so.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

// Each test: the simulated bridge in place of the real one, so that no USB device is touched.
class GatewayTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so `bridge` must stay declared before `installed`,
    // which is built from it. They go in the reverse order, after the test body and the gateways
    // local to it are gone.
    GatewayTest() : bridge(std::make_shared<sim::SimulatedBridge>()), installed(bridge) {}

    // Gives 0 for a null transport or one that is not an EthComm, so a comparison with an expected
    // port fails instead of crashing.
    static unsigned short localPortOf(const std::shared_ptr<Comm>& transport) {
        const auto* udp = dynamic_cast<const EthComm*>(transport.get());
        return udp != nullptr ? udp->getLocalPort() : 0;
    }
    // The pointer must be non-null and point to a Camera, since the result of the cast is
    // dereferenced at once.
    static Camera& cameraOf(qv::ICamera* camera) { return *dynamic_cast<Camera*>(camera); }

    std::shared_ptr<sim::SimulatedBridge> bridge;
    sim::ScopedFtdiApi installed;
};

// Revision 5 differs from the 0 that a newly registered camera reports, so a test can tell whether
// the camera's own query has filled in its information.
CameraProfile profile(std::uint32_t serial, unsigned sensorCount = 1) {
    CameraProfile camera;
    camera.serial = serial;
    camera.sensorCount = sensorCount;
    camera.wifiFirmwareRevision = 5;
    return camera;
}

// Waits for the logger to finish writing before reading the file, otherwise an entry still on its
// way would count as absent. The severity must match exactly, while `text` may stand anywhere in
// the entry.
bool logHolds(QVAPILogger& logger, const std::string& severity, const std::string& text) {
    diagtest::waitUntilWritten(logger);
    for (const auto& entry : diagtest::readLog(logger.getLogFilePath())) {
        if (entry.severity == severity && entry.text.find(text) != std::string::npos) return true;
    }
    return false;
}

// A UDP socket bound to 0.0.0.0:`port`, as another program holding that port.
class PortHolder {
public:
    // If the socket cannot be made, fd_ is negative, bind() is not tried and bound() stays false.
    // No address reuse is requested, so a second ordinary bind to the same port is refused while
    // this object lives.
    explicit PortHolder(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(port);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    // Closing the socket frees the port for the gateways of later tests.
    ~PortHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// --- Entry points and lifetime ---

TEST_F(GatewayTest, OneGatewayServesEveryUserUntilTheLastGivesItBack) {
    // Users are counted. Two calls make 2, the null and the foreign pointer below leave it at 2,
    // one delete makes 1, the next getGateway() makes 2 again, and the two deletes after it bring
    // it to 0 and end the gateway.
    qv::IGateway* first = qv::getGateway();
    qv::IGateway* second = qv::getGateway();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    auto& gateway = *dynamic_cast<Gateway*>(first);
    EXPECT_EQ(localPortOf(gateway.getEthComm()), Gateway::c_basePort);
    // A new gateway could be allocated at the address of the old one, so comparing pointers would
    // prove nothing. The port tells them apart: 3002 on this one, 3001 on a fresh one.
    gateway.newEthComm();  // the port moves on, so that a fresh gateway shows
    EXPECT_EQ(gateway.getPort(), 3002);

    // The address of a plain int stands for a pointer that getGateway() did not hand out. It must
    // be turned away by its address alone, as there is no gateway object behind it to look into.
    int notAGateway = 0;
    qv::deleteGateway(nullptr);
    qv::deleteGateway(reinterpret_cast<qv::IGateway*>(&notAGateway));
    qv::deleteGateway(first);
    EXPECT_EQ(qv::getGateway(), first) << "one user is left";
    qv::deleteGateway(first);
    qv::deleteGateway(first);

    qv::IGateway* fresh = qv::getGateway();
    auto& renewed = *dynamic_cast<Gateway*>(fresh);
    EXPECT_EQ(renewed.getPort(), Gateway::c_basePort) << "a new gateway starts again from 3001";
    EXPECT_EQ(localPortOf(renewed.getEthComm()), Gateway::c_basePort);
    qv::deleteGateway(fresh);
}

TEST_F(GatewayTest, SeveralHostThreadsMayOpenAndCloseTheGatewayAtOnce) {
    std::vector<std::thread> hosts;
    // Four threads with three rounds each make twelve pairs of open and close. Their overlap
    // decides whether a round shares a gateway or has to wait for an old one to release its port.
    for (int thread = 0; thread < 4; ++thread) {
        hosts.emplace_back([] {
            for (int round = 0; round < 3; ++round) {
                qv::IGateway* gateway = qv::getGateway();
                EXPECT_EQ(gateway->getCommProtocolVersion(), 19);
                // A gateway opened while an earlier one is going away still gets port 3001.
                EXPECT_EQ(dynamic_cast<Gateway*>(gateway)->getEthComm()->setupError(), "");
                qv::deleteGateway(gateway);
            }
        });
    }
    // All threads must be done before the count is judged. If one of them had left a user behind,
    // the delete at the end would not be the last.
    for (auto& host : hosts) host.join();
    qv::IGateway* gateway = qv::getGateway();
    EXPECT_EQ(dynamic_cast<Gateway*>(gateway)->getPort(), Gateway::c_basePort) << "every user gave it back";
    qv::deleteGateway(gateway);
}

TEST_F(GatewayTest, AGatewayThatCannotBeBuiltLeavesNoneBehind) {
    // A file where the settings folder belongs: the debug settings cannot create it.
    const std::string folder = c_defaultLogPath;
    // Earlier tests may have left the folder in the shared home. It has to go, and its parent has
    // to exist, before a plain file can take its name.
    boost::filesystem::remove_all(folder);
    boost::filesystem::create_directories(boost::filesystem::path(folder).parent_path());
    { std::ofstream blocker(folder); }
    ASSERT_TRUE(boost::filesystem::is_regular_file(folder));
    EXPECT_THROW(qv::getGateway(), boost::filesystem::filesystem_error);
    // With the blocking file gone, the next call can create the folder, so it fails only if the
    // first attempt left something behind, such as a bound port.
    boost::filesystem::remove(folder);

    qv::IGateway* gateway = qv::getGateway();
    ASSERT_NE(gateway, nullptr);
    auto& built = *dynamic_cast<Gateway*>(gateway);
    EXPECT_EQ(built.getEthComm()->setupError(), "") << "the failed one gave port 3001 back";
    built.newEthComm();  // the port moves on, so that a fresh gateway shows
    qv::deleteGateway(gateway);
    gateway = qv::getGateway();
    EXPECT_EQ(dynamic_cast<Gateway*>(gateway)->getPort(), Gateway::c_basePort)
        << "one delete was enough: the failed call counted no user";
    qv::deleteGateway(gateway);
}

TEST_F(GatewayTest, AnEmptyRegistryAnswersEveryLookupWithNothing) {
    // Built directly instead of through getGateway(), so it lives just for this test and takes no
    // part in the user count.
    Gateway gateway;
    EXPECT_EQ(gateway.getCommProtocolVersion(), 19);
    EXPECT_EQ(gateway.getUSBCameraCount(), 0u);
    EXPECT_EQ(gateway.getNetCameraCount(), 0u);
    EXPECT_EQ(gateway.getUSBCamera(0), nullptr);
    EXPECT_EQ(gateway.getNetCamera(0), nullptr);
    EXPECT_EQ(gateway.getNetCamera(c_loopback, 6363), nullptr);
    EXPECT_EQ(gateway.getCamera(qv::TConnectionDetails{c_serialA, 1, 0}), nullptr);
    // An unknown serial is reported through the values and not by an exception: serial 0,
    // connection type 255 and index 0. Index 0 is also a valid position, so a caller has to look
    // at the type or the serial.
    const auto details = gateway.getCameraConnectionDetails(c_serialA);
    EXPECT_EQ(details.serial, 0u);
    EXPECT_EQ(details.connectionType, 255u);
    EXPECT_EQ(details.index, 0u);
    gateway.initFitsDebugSettings();
    // The bridge holds no device here, so the search ends with an empty list and no error.
    gateway.queryUSBCameras();
    EXPECT_EQ(gateway.getUSBCameraCount(), 0u);
    EXPECT_THROW(gateway.queryNetCamera("camera.local", 6363), std::runtime_error) << "not an IP address";
    EXPECT_EQ(gateway.getNetCameraCount(), 0u);
}

// --- UDP ports and the pool ---

TEST_F(GatewayTest, EachNewUdpTransportStepsFurtherThanTheOneBefore) {
    Gateway gateway;
    std::vector<unsigned short> ports;
    // The step grows by one with each transport. The gateway's own took 3001, then come 3001 + 1 =
    // 3002, 3002 + 2 = 3004, 3004 + 3 = 3007 and 3007 + 4 = 3011. getPort() gives the last number
    // handed out, not the next one.
    for (int camera = 0; camera < 4; ++camera) ports.push_back(localPortOf(gateway.newEthComm()));
    EXPECT_EQ(ports, (std::vector<unsigned short>{3002, 3004, 3007, 3011}));
    EXPECT_EQ(gateway.getPort(), 3011);
}

TEST_F(GatewayTest, SetPortMovesOnlyTheTransportsMadeLater) {
    Gateway gateway;
    gateway.newEthComm();  // two UDP transports made so far
    // Only the base changes, while the step goes on from the number of transports made. With two
    // made, the next one gets 5000 + 2 = 5002, and the discovery transport keeps the port it has
    // already bound.
    gateway.setPort(5000);
    EXPECT_EQ(localPortOf(gateway.getEthComm()), Gateway::c_basePort);
    EXPECT_EQ(localPortOf(gateway.newEthComm()), 5002);
    EXPECT_EQ(gateway.getPort(), 5002);
}

TEST_F(GatewayTest, ADiscoveryPortThatCannotBeBoundIsLoggedAtError) {
    // The port must be taken before the gateway is built. The constructor does not throw in that
    // case: the failure shows in setupError() and in the log, and the gateway object remains
    // usable for both checks.
    PortHolder holder(Gateway::c_basePort);
    ASSERT_TRUE(holder.bound()) << "port 3001 is taken on this machine";
    Gateway gateway;
    EXPECT_FALSE(gateway.getEthComm()->setupError().empty());
    EXPECT_TRUE(logHolds(*gateway.logger(), "ERROR", "3001"));
}

TEST_F(GatewayTest, TheMasterSettingsFileIsWrittenOnlyWhenTheSettingsFolderIsNew) {
    const std::string folder = c_defaultLogPath;
    // There is no separator between the two parts, so the file lies beside the folder, its name
    // beginning with the folder's own. Removing the folder therefore leaves it in place, and it
    // has to be removed separately.
    const std::string master = folder + "Master_DebugSettings.xml";
    boost::filesystem::remove_all(folder);
    boost::filesystem::remove(master);
    { Gateway gateway; }
    EXPECT_TRUE(boost::filesystem::exists(master)) << "the gateway's logger made the folder first";
    boost::filesystem::remove(master);
    { Gateway gateway; }
    EXPECT_FALSE(boost::filesystem::exists(master)) << "the folder was there already";
}

// --- Network discovery by address, and the registry ---
// A peer of neither kind the gateway knows.
class ForeignEndpoint : public Endpoint {
public:
    // The type 7 sends the gateway down the path for endpoints that are neither USB nor network.
    // Equality is by identity, so even a copy() of this endpoint compares as a different peer.
    ForeignEndpoint() : Endpoint(7) {}
    std::string toString() const override { return "foreign"; }
    bool compare(std::shared_ptr<Endpoint> other) const override { return other.get() == this; }
    std::shared_ptr<Endpoint> copy() const override { return std::make_shared<ForeignEndpoint>(); }
};

// A camera-information reply as the transport hands it to the gateway.
ResponseMessage cameraInfoReply(std::uint32_t serial) {
    ResponseMessage reply(GetCameraInfoType, SeqCrc16FooterType);
    auto body = std::dynamic_pointer_cast<qv::V1::GetCameraInfoResponseBody>(reply.getBody());
    body->serial = serial;
    body->sensorCount = 2;
    body->wifiFirmwareRevision = 9;
    return reply;
}

TEST_F(GatewayTest, EveryCameraReplyFromANewPeerRegistersOneCameraOfItsKind) {
    Gateway gateway;
    // The replies are handed over directly, so nothing needs to listen on 7001 to 7003: these
    // numbers only make the peers differ. Adding the port to the serial also gives each camera a
    // serial of its own, for example c_serialA + 7002 for the second.
    for (std::uint16_t port = 7001; port <= 7003; ++port) {
        EXPECT_TRUE(gateway.receiveMessage(cameraInfoReply(c_serialA + port), std::make_shared<NetEndpoint>(c_loopback, port), nullptr));
    }
    EXPECT_TRUE(gateway.receiveMessage(cameraInfoReply(c_serialB), std::make_shared<UsbEndpoint>(), nullptr));
    // An endpoint of unknown kind goes on neither list, which the two counts below confirm: three
    // network cameras and one USB camera.
    gateway.registerCamera(std::make_shared<ForeignEndpoint>(), std::make_shared<Camera>());
    EXPECT_EQ(gateway.getNetCameraCount(), 3u);
    EXPECT_EQ(gateway.getUSBCameraCount(), 1u);
    // The pool starts with one thread, and the three network cameras bring it to 1 + 3 = 4. The
    // USB camera adds neither a thread nor a UDP port, so the port stops at the third step: 3002,
    // 3004, 3007.
    EXPECT_EQ(gateway.getIoService()->threadCount(), 4u) << "one pool thread more for each network camera";
    EXPECT_EQ(gateway.getPort(), 3007);

    qv::ICamera* camera = gateway.getNetCamera(c_loopback, 7002);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getInfo().serial, c_serialA + 7002);
    EXPECT_EQ(camera->getInfo().sensorCount, 2u);
    EXPECT_EQ(camera->getInfo().wifiFirmwareRevision, 0u);
    // The transports are numbered in the order of registration, so the peer on 7002, the second
    // one, holds the second port.
    EXPECT_EQ(localPortOf(cameraOf(camera).getComm()), 3004);
    EXPECT_EQ(cameraOf(camera).getLogger(), nullptr) << "a discovered camera logs nothing until it is fetched";

    // The peer on 7009 is new, so this reply would add a camera if the message type were not
    // checked first. The false return says that the gateway did not take it.
    ResponseMessage status(GetCameraStatusType, SeqCrc16FooterType);
    EXPECT_FALSE(gateway.receiveMessage(status, std::make_shared<NetEndpoint>(c_loopback, 7009), nullptr));
    EXPECT_EQ(gateway.getNetCameraCount(), 3u) << "only camera-information replies are taken";

    // The same serial word on both lists: the USB camera is the one reported.
    ASSERT_TRUE(gateway.receiveMessage(cameraInfoReply(c_serialB), std::make_shared<NetEndpoint>(c_loopback, 7004), nullptr));
    const auto details = gateway.getCameraConnectionDetails(c_serialB);
    EXPECT_EQ(details.connectionType, 2u);
    EXPECT_EQ(details.index, 0u);
    // The second request names the network type and index 3, yet it yields the same USB camera,
    // since the lookup goes by the serial alone and the USB list wins.
    EXPECT_EQ(gateway.getCamera(details), gateway.getCamera(qv::TConnectionDetails{c_serialB, 1, 3}));
    EXPECT_EQ(cameraOf(gateway.getCamera(details)).getEndpoint()->type, Endpoint::Usb);
}

TEST_F(GatewayTest, DebugSettingsGiveEveryCameraItsFoldersAndTheDebugLogger) {
    Gateway gateway;
    ASSERT_TRUE(gateway.receiveMessage(cameraInfoReply(c_serialB), std::make_shared<UsbEndpoint>(), nullptr));
    ASSERT_TRUE(gateway.receiveMessage(cameraInfoReply(c_serialA), std::make_shared<NetEndpoint>(c_loopback, 7001), nullptr));
    // The cameras have no logger before this call. It covers those already registered, so it has
    // to come after the two replies.
    gateway.initFitsDebugSettings();
    for (qv::ICamera* camera : {gateway.getCamera(qv::TConnectionDetails{c_serialA, 1, 0}),
                                gateway.getCamera(qv::TConnectionDetails{c_serialB, 2, 0})}) {
        ASSERT_NE(camera, nullptr);
        const std::string serial = cameraOf(camera).getSerialString();
        // The serial is appended without a separator, so each camera's folder is a neighbour of
        // the default log folder and not inside it.
        const std::string folder = c_defaultLogPath + serial;
        EXPECT_TRUE(boost::filesystem::is_directory(folder)) << folder;
        EXPECT_TRUE(boost::filesystem::exists(folder + c_pathSeparator + serial + "_DebugSettings.xml"));
        const auto cameraLogger = cameraOf(camera).getLogger();
        ASSERT_NE(cameraLogger, nullptr);
        EXPECT_NE(cameraLogger, gateway.logger()) << "cameras log through the debug settings' logger";
    }
    // One logger serves both cameras, so their entries end up in the same log file.
    EXPECT_EQ(cameraOf(gateway.getCamera(qv::TConnectionDetails{c_serialA, 1, 0})).getLogger(),
              cameraOf(gateway.getCamera(qv::TConnectionDetails{c_serialB, 2, 0})).getLogger());
}

TEST_F(GatewayTest, ARequestForAPeerOfNoKnownKindFailsAsAnInvalidEndpoint) {
    Gateway gateway;
    auto context = std::make_shared<MessageContext>(std::make_shared<RequestMessage>(GetCameraInfoType, NoFooterType),
                                                    std::make_shared<ResponseMessage>(GetCameraInfoType, NoFooterType),
                                                    std::make_shared<ForeignEndpoint>(), PriorityNormal, &gateway);
    // Queueing and sending are separate steps, and the test drives both itself. The send finds no
    // transport for the endpoint, so it must end the promise with an error and also take the
    // context off the queue, or it would stay at the head and block what follows.
    gateway.pushMessage(context);
    gateway.sendMessage();
    const auto outcome = settle(context->promise.get());
    EXPECT_EQ(outcome.status, qv::IPromise::StatusError);
    EXPECT_EQ(outcome.error, "Invalid endpoint supplied.");
    EXPECT_TRUE(logHolds(*gateway.logger(), "WARN", "Invalid endpoint supplied."));
    EXPECT_EQ(gateway.topMessage(), nullptr) << "the context is handled";
}


TEST_F(GatewayTest, ACameraAskedByAddressIsRegisteredOnceWithATransportOfItsOwn) {
    CameraEmulator emulator;
    qvtest::answerAsCamera(emulator, profile(c_serialA));
    Gateway gateway;
    // Returns only once the reply has been handled, so the count can be checked straight after it
    // without waiting.
    gateway.queryNetCamera(c_loopback, emulator.port());
    ASSERT_EQ(gateway.getNetCameraCount(), 1u);
    EXPECT_EQ(gateway.getIoService()->threadCount(), 2u) << "one pool thread more for the camera";

    qv::ICamera* camera = gateway.getNetCamera(c_loopback, emulator.port());
    ASSERT_NE(camera, nullptr);
    // Address and port together identify a network camera, so the neighbouring port finds nothing.
    EXPECT_EQ(gateway.getNetCamera(c_loopback, emulator.port() + 1), nullptr);
    EXPECT_EQ(localPortOf(cameraOf(camera).getComm()), 3002);
    EXPECT_EQ(camera->getInfo().serial, c_serialA);
    EXPECT_EQ(camera->getInfo().wifiFirmwareRevision, 0u) << "until the camera's own handler takes an answer";
    // The total equals the number of information requests, so neither the discovery nor the lookup
    // by address sent anything else. Fetching by index behaves differently, as the next test
    // shows.
    EXPECT_EQ(emulator.requestCount(), emulator.requestCount(GetCameraInfoType)) << "a lookup does not initialise";

    const auto details = gateway.getCameraConnectionDetails(c_serialA);
    EXPECT_EQ(details.serial, c_serialA);
    EXPECT_EQ(details.connectionType, 1u);
    EXPECT_EQ(details.index, 0u);
    EXPECT_EQ(gateway.getCamera(qv::TConnectionDetails{c_serialA, 2, 7}), camera) << "only the serial word counts";

    // The camera answers again, but its endpoint is already known. The port staying at 3002 shows
    // that no spare transport was made and thrown away.
    gateway.queryNetCamera(c_loopback, emulator.port());
    EXPECT_EQ(gateway.getNetCameraCount(), 1u);
    EXPECT_EQ(gateway.getPort(), 3002) << "a known camera gets no new transport";

    // This answer goes through the camera's own handler, which takes over the full body, so the
    // revision changes from 0 to the 5 set in profile().
    EXPECT_EQ(settle(camera->queryInfo()).status, qv::IPromise::StatusDone);
    EXPECT_EQ(camera->getInfo().wifiFirmwareRevision, 5u);
}

TEST_F(GatewayTest, FetchingANetworkCameraByIndexInitialisesItEveryTime) {
    CameraEmulator emulator;
    qvtest::answerAsCamera(emulator, profile(c_serialA));
    Gateway gateway;
    gateway.queryNetCamera(c_loopback, emulator.port());
    // Unlike the lookup by address, this one exchanges messages with the camera. The status
    // requests reveal it: one after the first fetch and two after the second, though both return
    // the same object.
    qv::ICamera* camera = gateway.getNetCamera(0);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(emulator.requestCount(GetCameraStatusType), 1u);
    EXPECT_NE(camera->getSensor(0), nullptr);
    EXPECT_NE(camera->getTEC(), nullptr);
    EXPECT_EQ(gateway.getNetCamera(0), camera);
    EXPECT_EQ(emulator.requestCount(GetCameraStatusType), 2u);
    EXPECT_EQ(gateway.getNetCamera(1), nullptr);
    const auto cameraLogger = cameraOf(camera).getLogger();
    ASSERT_NE(cameraLogger, nullptr) << "a fetched camera logs through the debug settings' logger";
    // The text must match the logged message letter for letter, so its spelling here follows the
    // library's.
    EXPECT_TRUE(logHolds(*cameraLogger, "INFO", "Initializeing wifi Camera"));
}

TEST_F(GatewayTest, ASilentCameraDelaysNoneOfTheOthers) {
    // Declared before the gateway, so the emulators are destroyed after it and remain present
    // while it closes its transports.
    std::vector<std::unique_ptr<CameraEmulator>> cameras;
    Gateway gateway;
    for (std::uint32_t serial = c_serialA; serial < c_serialA + 4; ++serial) {
        cameras.push_back(std::make_unique<CameraEmulator>());
        qvtest::answerAsCamera(*cameras.back(), profile(serial));
        gateway.queryNetCamera(c_loopback, cameras.back()->port());
    }
    ASSERT_EQ(gateway.getNetCameraCount(), 4u);
    // Without its scripts the emulator still receives requests but answers none. It has to be
    // registered first, as an unanswered discovery would not add it.
    cameras[0]->clearScripts();

    // The silent camera's poll goes out first; the others' are answered while it still waits.
    qv::IPromise* silent = gateway.getNetCamera(c_loopback, cameras[0]->port())->queryStatus();
    std::vector<std::thread> hosts;
    std::atomic<int> answered{0};
    for (std::size_t i = 1; i < cameras.size(); ++i) {
        // Looked up on this thread and by address, so the host threads send nothing but their
        // status polls.
        qv::ICamera* camera = gateway.getNetCamera(c_loopback, cameras[i]->port());
        hosts.emplace_back([camera, &answered] {
            for (int poll = 0; poll < 3; ++poll) {
                if (settle(camera->queryStatus()).status == qv::IPromise::StatusDone) ++answered;
            }
        });
    }
    for (auto& host : hosts) host.join();
    // Three answering cameras with three polls each make 9. The counter is atomic because the
    // threads raise it together.
    EXPECT_EQ(answered, 9);
    // Collected last, so that waiting for the silent camera's time-out does not hold up the polls
    // that are being tested.
    const auto outcome = settle(silent);
    EXPECT_EQ(outcome.status, qv::IPromise::StatusError);
    EXPECT_EQ(outcome.error, "Promise timed out.");
}

TEST_F(GatewayTest, DeletingTheGatewayWithARequestUnansweredEndsEverything) {
    CameraEmulator emulator;
    qvtest::answerAsCamera(emulator, profile(c_serialA));
    qv::IGateway* gateway = qv::getGateway();
    gateway->queryNetCamera(c_loopback, emulator.port());
    qv::ICamera* camera = gateway->getNetCamera(c_loopback, emulator.port());
    ASSERT_NE(camera, nullptr);
    emulator.clearScripts();
    qv::IPromise* unanswered = camera->queryStatus();  // awaited by the transport for up to 10 s
    // The first request is the discovery's and the second the status poll, while the lookup by
    // address adds none. Waiting for both ensures that the poll has really left before the gateway
    // is deleted.
    ASSERT_TRUE(emulator.waitForRequests(2, std::chrono::seconds(20)));
    // This was the only user, so the gateway really goes and takes its cameras with it. From here
    // on `camera` must not be used, only the promise.
    qv::deleteGateway(gateway);
    // A late answer finds nobody: the transports closed before anything went.
    qvtest::answerAsCamera(emulator, profile(c_serialA));
    // The promise outlives the gateway: its exchange ended with the gateway, and says so.
    const auto outcome = settle(unanswered);
    EXPECT_EQ(outcome.status, qv::IPromise::StatusError);
    // The text tells the two endings apart: an exchange that had simply run out of time would say
    // "Promise timed out." instead.
    EXPECT_EQ(outcome.error, Gateway::c_closedText);
}

TEST_F(GatewayTest, DeletingTheGatewayWhileADownloadRunsEndsIt) {
    CameraEmulator emulator;
    qvtest::answerAsCamera(emulator, profile(c_serialA));
    // About four seconds of packets, one every millisecond.
    emulator.onRequest(StartDownloadType, qvtest::imageDownload(512, 4000, 512, 1, std::chrono::microseconds(1000)));
    qv::IGateway* gateway = qv::getGateway();
    gateway->queryNetCamera(c_loopback, emulator.port());
    // Fetched by index because that initialises the camera, and the download needs its sensor.
    qv::ICamera* camera = gateway->getNetCamera(0);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->getSensor(0), nullptr);
    qv::IPromise* download = camera->getSensor(0)->startDownload();
    // More than 100 packets take about a tenth of a second out of four, so the download is well
    // under way and most of it is still to come when the gateway is deleted.
    ASSERT_TRUE(commtest::eventually([&] { return emulator.packetsSent() > 100; }, std::chrono::seconds(20)));
    qv::deleteGateway(gateway);
    EXPECT_LT(emulator.packetsSent(), 4000u) << "the gateway went while the image was still coming";
    const auto outcome = settle(download);
    EXPECT_EQ(outcome.status, qv::IPromise::StatusError);
    EXPECT_EQ(outcome.error, Gateway::c_closedText);
}

// --- USB discovery ---

TEST_F(GatewayTest, UsbCamerasAreFoundDroppedWhenUnpluggedAndFoundAgainWhenPluggedBack) {
    // Each flag is shared between the test and the script of one simulated device. Storing false
    // makes that camera fall silent without removing the device from the bridge.
    std::vector<std::shared_ptr<std::atomic<bool>>> plugged;
    const std::uint32_t serials[] = {c_serialA, c_serialB};
    for (std::uint32_t serial : serials) {
        plugged.push_back(std::make_shared<std::atomic<bool>>(true));
        bridge->addDevice().onWrite(qvtest::usbCamera(profile(serial, 2), plugged.back()));
    }
    Gateway gateway;
    gateway.queryUSBCameras();
    ASSERT_EQ(gateway.getUSBCameraCount(), 2u);
    // Positions follow the order in which the devices were added, so camera A has index 0 and
    // camera B index 1.
    EXPECT_EQ(gateway.getCameraConnectionDetails(c_serialB).index, 1u);
    EXPECT_EQ(gateway.getCameraConnectionDetails(c_serialB).connectionType, 2u);

    *plugged[0] = false;
    gateway.queryUSBCameras();
    ASSERT_EQ(gateway.getUSBCameraCount(), 1u);
    EXPECT_EQ(gateway.getCameraConnectionDetails(c_serialB).index, 0u) << "the second camera moves up";
    EXPECT_EQ(gateway.getCameraConnectionDetails(c_serialA).connectionType, 255u);
    EXPECT_FALSE(bridge->device(0).isOpen()) << "the dropped camera's device is closed";

    *plugged[0] = true;
    gateway.queryUSBCameras();
    ASSERT_EQ(gateway.getUSBCameraCount(), 2u);
    // A camera that returns is added at the end and does not get its old place back: B stays at 0
    // and A is now at 1. An index is therefore valid only until the next search, while the serial
    // still finds the camera.
    EXPECT_EQ(gateway.getCameraConnectionDetails(c_serialA).index, 1u);

    qv::ICamera* camera = gateway.getUSBCamera(0);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getInfo().serial, c_serialB);
    // The profile has two sensors, so index 1 is the last one. It is available because fetching by
    // index has initialised the camera.
    EXPECT_NE(camera->getSensor(1), nullptr);
    const auto cameraLogger = cameraOf(camera).getLogger();
    ASSERT_NE(cameraLogger, nullptr);
    EXPECT_TRUE(logHolds(*cameraLogger, "INFO", "Initializeing USB Camera"));
    EXPECT_TRUE(logHolds(*cameraLogger, "INFO", "Number of Sensors: 2"));
}

// --- Broadcast discovery, only inside a private network namespace ---

TEST_F(GatewayTest, DISABLED_InPrivateNetnsBroadcastFindsTwoCamerasAndASecondDiscoveryChangesNothing) {
    // The DISABLED_ prefix keeps gtest from running this test unless disabled tests are asked for.
    // Even then it stops here outside the namespace, so that no broadcast reaches a real network.
    if (!qvtest::insidePrivateLoopbackNamespace()) GTEST_SKIP() << "not inside a private loopback-only network namespace";
    // Socket 0 takes the broadcast on the discovery port; sockets 1 and 2 are the two cameras.
    CameraEmulator emulator(3, Gateway::c_discoveryPort);
    ASSERT_TRUE(emulator.listenForBroadcasts());
    qvtest::answerAsCamera(emulator, profile(c_serialA), {1, 2});
    Gateway gateway;
    gateway.queryNetCameras();
    ASSERT_EQ(gateway.getNetCameraCount(), 2u);
    std::vector<unsigned short> ports;
    // Port i + 1 skips the socket that only receives the broadcast. The expected 3002 and 3004
    // also require that the camera on socket 1 is registered before the one on socket 2.
    for (unsigned i = 0; i < 2; ++i) ports.push_back(localPortOf(cameraOf(gateway.getNetCamera(c_loopback, emulator.port(i + 1))).getComm()));
    EXPECT_EQ(ports, (std::vector<unsigned short>{3002, 3004}));
    EXPECT_EQ(gateway.getIoService()->threadCount(), 3u);

    // Both cameras answer again and are recognised by their endpoints. Had new transports been
    // made for them, the port would have moved from 3004 to 3007.
    gateway.queryNetCameras();
    EXPECT_EQ(gateway.getNetCameraCount(), 2u);
    EXPECT_EQ(gateway.getPort(), 3004) << "no transport was made";
}

TEST_F(GatewayTest, DISABLED_InPrivateNetnsACameraThatStopsAnsweringIsDroppedByTheNextDiscovery) {
    if (!qvtest::insidePrivateLoopbackNamespace()) GTEST_SKIP() << "not inside a private loopback-only network namespace";
    CameraEmulator staying;
    CameraEmulator leaving;
    qvtest::answerAsCamera(staying, profile(c_serialA));
    qvtest::answerAsCamera(leaving, profile(c_serialB));
    Gateway gateway;
    gateway.queryNetCamera(c_loopback, staying.port());
    gateway.queryNetCamera(c_loopback, leaving.port());
    ASSERT_EQ(gateway.getNetCameraCount(), 2u);
    // The camera must fall silent only after its registration, so that the discovery below has
    // something to drop.
    leaving.clearScripts();
    gateway.queryNetCameras();
    ASSERT_EQ(gateway.getNetCameraCount(), 1u);
    EXPECT_NE(gateway.getNetCamera(c_loopback, staying.port()), nullptr);
    EXPECT_EQ(gateway.getNetCamera(c_loopback, leaving.port()), nullptr);
    // queryNetCamera never drops one.
    staying.clearScripts();
    // Now neither camera answers. The query returns without an exception and adds nothing, and the
    // count of 1 is the camera that stayed, although it is silent too.
    gateway.queryNetCamera(c_loopback, leaving.port());
    EXPECT_EQ(gateway.getNetCameraCount(), 1u);
}

}  // namespace
