// The cooler, the filter wheel and the adaptive-optics unit over UDP and USB.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "comm/comm.h"
#include "devices/AO.h"
#include "devices/FW.h"
#include "devices/TEC.h"
#include "protocol/bodies/AOGotoRequestBody.h"
#include "protocol/bodies/FWInitResponseBody.h"
#include "protocol/bodies/GetCameraStatusResponseBody.h"
#include "tests/devices/DeviceTestKit.h"

namespace {

using namespace devtest;
using namespace std::chrono_literals;

// A rig whose camera has a cooler, a filter wheel and an adaptive-optics unit of a test's own.
// The parts go before the camera; the transport is closed first, so that no answer reaches a
// part that is going away.
struct PartsRig {
    // The rig has to be complete before the parts are made, because a part's constructor throws
    // when its camera has no transport.
    explicit PartsRig(Link link) : camera(std::make_shared<TestCamera>()), rig(link, camera) {
        cooler = std::make_unique<Inspectable<TEC>>(*camera);
        wheel = std::make_unique<Inspectable<FW>>(*camera);
        ao = std::make_unique<Inspectable<AO>>(*camera);
    }
    ~PartsRig() { rig.transport()->close(); }

    std::shared_ptr<TestCamera> camera;
    DeviceRig rig;
    std::unique_ptr<Inspectable<TEC>> cooler;
    std::unique_ptr<Inspectable<FW>> wheel;
    std::unique_ptr<Inspectable<AO>> ao;
};

// One request of a part: what it sends and how it is queued.
struct PartRequest {
    const char* what;
    std::function<qv::IPromise*(PartsRig&)> send;
    // Finds the queued context of the promise that `send` returned. It has to ask the same part
    // that sent the request, and before the promise is released.
    std::function<std::shared_ptr<MessageContext>(PartsRig&, qv::IPromise*)> context;
    BodyType type;
    MessagePriority priority;
    // Empty for the requests whose context carries no name, which are AO::initialize and
    // AO::queryStatus. The test compares that too.
    const char* contextName;
    Bytes requestBody;
    Bytes replyBody;
};

auto ofCooler = [](PartsRig& r, qv::IPromise* p) { return r.cooler->contextOf(p); };
auto ofWheel = [](PartsRig& r, qv::IPromise* p) { return r.wheel->contextOf(p); };
auto ofAo = [](PartsRig& r, qv::IPromise* p) { return r.ao->contextOf(p); };

// Built once on the first call and then shared by reference. Numbers go out low byte first: -1050
// is 0xFBE6 and becomes E6 FB after the byte for "enabled", and 5000 is 0x1388 and becomes 88 13.
// The host counts filter positions from 0 and the wheel from 1, so setPosition(2) sends 3.
const std::vector<PartRequest>& partRequests() {
    static const std::vector<PartRequest> cases = {
        // -10.5 degrees are -1050 hundredths.
        {"TEC::setState", [](PartsRig& r) { return r.cooler->setState(true, -10.5f); }, ofCooler, SetCoolerType,
         PriorityHigh, "TEC::SetCooler", {1, 0xE6, 0xFB}, {}},
        {"FW::initialize", [](PartsRig& r) { return r.wheel->initialize(); }, ofWheel, FWInitType, PriorityHigh,
         "FW::Init", {}, {15}},
        {"FW::queryStatus", [](PartsRig& r) { return r.wheel->queryStatus(); }, ofWheel, FWGetStatusType,
         PriorityHigh, "FW::GetStatus", {}, {1}},
        {"FW::setPosition", [](PartsRig& r) { return r.wheel->setPosition(2); }, ofWheel, FWGotoType, PriorityHigh,
         "FW::Goto", {3}, {}},
        {"AO::initialize", [](PartsRig& r) { return r.ao->initialize(); }, ofAo, AOInitType, PriorityHigh, "", {},
         {2}},
        {"AO::queryStatus", [](PartsRig& r) { return r.ao->queryStatus(); }, ofAo, AOGetStatusType, PriorityHigh, "",
         {}, {1}},
        // No limit is applied: 5000 goes out as it is.
        {"AO::setPosition", [](PartsRig& r) { return r.ao->setPosition(5000, 100); }, ofAo, AOGotoType,
         PriorityNormal, "AO::Goto", {0x88, 0x13, 100, 0}, {}},
    };
    return cases;
}

TEST(Peripherals, FreshPartsReportNothingYet) {
    PartsRig parts(Link::Udp);
    EXPECT_FALSE(parts.cooler->getEnabled());
    EXPECT_EQ(parts.cooler->getSetpoint(), 0.0f);
    EXPECT_EQ(parts.cooler->getCoolerPower(), 0.0f);
    EXPECT_EQ(parts.cooler->getSensorThermopileTemperature(), 0.0f);
    EXPECT_EQ(parts.cooler->getHeatSinkThermopileTemperature(), 0.0f);
    EXPECT_EQ(parts.wheel->getModel(), static_cast<qv::IFW::Model>(255));
    EXPECT_EQ(parts.wheel->getStatus(), qv::IFW::InvalidFWStatus);
    EXPECT_EQ(parts.wheel->getPosition(), 0);
    EXPECT_EQ(parts.wheel->getSlots(), 0);
    EXPECT_EQ(parts.ao->getModel(), qv::IAO::InvalidAOModel);
    EXPECT_EQ(parts.ao->getStatus(), qv::IAO::InvalidAOStatus);
    // Starts at -1 so that the zeros below prove that getPosition wrote both values.
    short tip = -1, tilt = -1;
    parts.ao->getPosition(tip, tilt);
    EXPECT_EQ(tip, 0);
    EXPECT_EQ(tilt, 0);
}

TEST(Peripherals, APartNeedsTheCamerasTransport) {
    // A plain camera that no rig has given a transport. Each function below builds one kind of
    // part on it, and the constructor itself must throw.
    Camera camera;
    for (const auto& make : std::vector<std::function<void()>>{[&] { TEC cooler(camera); },
                                                                [&] { FW wheel(camera); },
                                                                [&] { AO unit(camera); }}) {
        EXPECT_THROW(make(), std::runtime_error);
    }
}

TEST(Peripherals, EachRequestSendsItsBodyWithItsPriorityAndNameAndIsTakenFromTheCamera) {
    for (const Link link : qvtest::c_links) {
        for (const auto& request : partRequests()) {
            SCOPED_TRACE(testing::Message() << link << " " << request.what);
            // Every case gets a new rig, so that exactly one request, the one under test, can be
            // in the list checked at the end. This also shows that building the parts sends
            // nothing.
            PartsRig parts(link);
            // The answer is set up before the request goes out, as the exchange may start as soon
            // as the request is queued.
            parts.rig.answer(request.type, Reply(request.replyBody));
            qv::IPromise* promise = request.send(parts);
            // Looked up before settle, which releases the promise that the lookup compares with.
            const auto context = request.context(parts, promise);
            ASSERT_NE(context, nullptr);
            EXPECT_EQ(context->priority, request.priority);
            EXPECT_EQ(context->name, request.contextName);
            const Outcome outcome = settle(promise);
            EXPECT_EQ(outcome.status, qv::IPromise::StatusDone) << outcome.error;
            const auto sent = parts.rig.requests();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bodyType, static_cast<unsigned>(request.type));
            EXPECT_EQ(sent[0].body, request.requestBody);
        }
    }
}

TEST(Peripherals, AnAnswerFromAnotherEndpointIsNotTakenButTraced) {
    for (const Link link : qvtest::c_links) {
        for (const auto& request : partRequests()) {
            SCOPED_TRACE(testing::Message() << link << " " << request.what);
            PartsRig parts(link);
            parts.rig.useLogger();
            // Taken before the request, so that only entries caused by this exchange count. The
            // promise does not complete with a foreign answer, so the log is what tells the test
            // that the exchange has got far enough to be judged.
            const auto before = parts.rig.loggedCount();
            Reply reply(request.replyBody);
            reply.foreignSender = true;
            parts.rig.answer(request.type, reply);
            qv::IPromise* promise = request.send(parts);
            ASSERT_TRUE(parts.rig.waitForLogged(before + 4));
            EXPECT_NE(promise->getStatus(), qv::IPromise::StatusDone);
            // Released without waiting, since waiting would last until the request gives up.
            promise->release();
            EXPECT_EQ(parts.wheel->getModel(), static_cast<qv::IFW::Model>(255));
            EXPECT_EQ(parts.wheel->getStatus(), qv::IFW::InvalidFWStatus);
            EXPECT_EQ(parts.ao->getModel(), qv::IAO::InvalidAOModel);
            EXPECT_EQ(parts.ao->getStatus(), qv::IAO::InvalidAOStatus);
        }
    }
}

TEST(Peripherals, WithoutEndpointARequestIsRefusedAndNothingQueued) {
    struct Case {
        const char* what;
        std::function<void(PartsRig&)> send;
        // Whether the refusal is also logged. The cooler only throws, while the wheel and the
        // adaptive-optics unit write an ERROR entry with the same text as well.
        bool logged;
    };
    const std::vector<Case> cases = {
        {"TEC::setState", [](PartsRig& r) { r.cooler->setState(true, -10.5f); }, false},
        {"FW::initialize", [](PartsRig& r) { r.wheel->initialize(); }, true},
        {"FW::queryStatus", [](PartsRig& r) { r.wheel->queryStatus(); }, true},
        {"FW::setPosition", [](PartsRig& r) { r.wheel->setPosition(1); }, true},
        {"AO::initialize", [](PartsRig& r) { r.ao->initialize(); }, true},
        {"AO::queryStatus", [](PartsRig& r) { r.ao->queryStatus(); }, true},
        {"AO::setPosition", [](PartsRig& r) { r.ao->setPosition(7, 8); }, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        PartsRig parts(Link::Udp);
        parts.rig.useLogger();
        // Removed only after the parts were built. The transport remains, so the refusal can only
        // come from the missing endpoint.
        parts.camera->setEndpoint(nullptr);
        EXPECT_EQ(thrownText([&] { test.send(parts); }), "Camera has no valid endpoint.");
        const auto refusals = startingWith(writtenLog(parts.rig), "Camera has no valid endpoint.");
        EXPECT_EQ(refusals.size(), test.logged ? 1u : 0u);
        if (test.logged) {
            EXPECT_EQ(refusals.at(0).severity, "ERROR");
        }
        EXPECT_TRUE(parts.rig.requests().empty());
        short tip = -1, tilt = -1;
        // A refused move must not be remembered: after setPosition(7, 8) the unit still reports 0
        // and 0. The cooler behaves differently and keeps its values even when the request is
        // refused.
        parts.ao->getPosition(tip, tilt);
        EXPECT_EQ(tip, 0);
        EXPECT_EQ(tilt, 0);
    }
}

TEST(Cooler, KeepsWhatTheHostSetWhateverBecomesOfTheRequest) {
    PartsRig parts(Link::Udp);
    // No answer: the values are there before any acknowledgement.
    qv::IPromise* promise = parts.cooler->setState(true, -10.5f);
    EXPECT_TRUE(parts.cooler->getEnabled());
    EXPECT_EQ(parts.cooler->getSetpoint(), -10.5f);
    promise->release();

    // With no endpoint the request throws, yet the new values are there afterwards. So setState
    // stores them before it checks the endpoint, and a caller that catches the exception finds the
    // cooler object already changed.
    parts.camera->setEndpoint(nullptr);
    EXPECT_THROW(parts.cooler->setState(false, 3.25f), std::runtime_error);
    EXPECT_FALSE(parts.cooler->getEnabled());
    EXPECT_EQ(parts.cooler->getSetpoint(), 3.25f);
}

TEST(Cooler, TakesOnlyItsAcknowledgementButTracesEveryAnswer) {
    PartsRig parts(Link::Udp);
    parts.rig.useLogger();
    const auto own = parts.rig.cameraEndpoint();
    const struct {
        BodyType type;
        std::shared_ptr<Endpoint> sender;
        bool taken;
    } cases[] = {{SetCoolerType, own, true}, {SetCoolerType, parts.rig.foreignEndpoint(), false},
                 {GetCameraStatusType, own, false}, {AOInitType, own, false}};
    for (const auto& test : cases) {
        ResponseMessage response(test.type, SeqCrc16FooterType);
        // Handed to the cooler directly, so the return value shows whether it took the message.
        // Both the type and the sender must fit, which holds for the first case only.
        EXPECT_EQ(parts.cooler->receiveMessage(response, test.sender, nullptr), test.taken) << test.type;
    }
    // Status polls excepted.
    EXPECT_EQ(startingWith(writtenLog(parts.rig), "Receiving response: ").size(), 3u);
}

TEST(Cooler, ReadsWhatTheCamerasStatusPollReported) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        auto camera = std::make_shared<TestCamera>();
        DeviceRig rig(link, camera);
        // Comes after the rig, because a cooler needs the camera's transport. The camera keeps the
        // cooler alive, so the reference is good as long as the camera is.
        TEC& cooler = camera->giveCooler();
        const Bytes body = {1, 2, 0x10, 0x27, 200, 0x30, 0xF8, 0x00, 0x04, 9, 10, 11};
        rig.answer(GetCameraStatusType, Reply(body));
        EXPECT_EQ(settle(camera->queryStatus()).status, qv::IPromise::StatusDone);
        const auto status = camera->getStatus();
        // The comparisons below would also hold if both sides were still 0. A heat sink value
        // other than 0 shows that the poll's answer really arrived.
        EXPECT_NE(status.heatSinkTemperature, 0.0f);
        EXPECT_EQ(cooler.getHeatSinkThermopileTemperature(), status.heatSinkTemperature);
        EXPECT_EQ(cooler.getSensorThermopileTemperature(), status.sensorTemperature);
        EXPECT_EQ(cooler.getCoolerPower(), status.coolerPower);
    }
}

TEST(FilterWheel, SlotsFollowTheModel) {
    // Pairs of model number and slot count. Numbers without a slot count, such as 1, 12 and 19 as
    // well as the 255 of a wheel not yet asked, must give 0.
    const std::vector<std::pair<unsigned, int>> cases = {{0, 0},  {1, 0},  {2, 5},  {3, 5},   {4, 8},  {7, 10},
                                                         {12, 0}, {15, 8}, {16, 7}, {18, 5},  {19, 0}, {255, 0}};
    for (const auto& [model, slots] : cases) {
        EXPECT_EQ(FW::slotsOf(static_cast<qv::IFW::Model>(model)), slots) << model;
    }
    for (const Link link : qvtest::c_links) {
        PartsRig parts(link);
        // The code for the reply comes from the body class's own mapping, and the wheel has to
        // turn it back into the same model. Its slot count then follows from that model without a
        // further request.
        parts.rig.answer(FWInitType, Reply({qv::V1::FWInitResponseBody::wheelCodeFromModel(qv::IFW::FWM_15)}));
        EXPECT_EQ(settle(parts.wheel->initialize()).status, qv::IPromise::StatusDone);
        EXPECT_EQ(parts.wheel->getModel(), qv::IFW::FWM_15) << link;
        EXPECT_EQ(parts.wheel->getSlots(), 8) << link;
    }
}

TEST(FilterWheel, ThePositionFollowsTheLastAcknowledgedMoveOnceTheWheelStops) {
    struct Step {
        const char* what;
        // Each step does one of two things, and the sign chooses: 2 commands a move to position 2,
        // and -1 polls the status instead.
        int move;              // >= 0: setPosition(move); otherwise a status answer
        unsigned status;       // the status answered
        std::int32_t position; // getPosition() afterwards
    };
    // The position changes only when a status goes straight from busy (1) to idle (0). After "goto
    // 2" it is still 0, busy leaves it there, and idle makes it 2. Idle without busy before it
    // changes nothing, nor does idle after an error (2). Busy and then idle without any move gives
    // -1, as no target was ever acknowledged.
    const std::vector<std::pair<const char*, std::vector<Step>>> runs = {
        {"move, busy, idle", {{"goto 2", 2, 0, 0}, {"busy", -1, 1, 0}, {"idle", -1, 0, 2}}},
        {"idle after idle", {{"goto 4", 4, 0, 0}, {"idle", -1, 0, 0}, {"idle", -1, 0, 0}}},
        {"never moved", {{"busy", -1, 1, 0}, {"idle", -1, 0, -1}}},
        {"error then idle", {{"goto 1", 1, 0, 0}, {"busy", -1, 1, 0}, {"error", -1, 2, 0}, {"idle", -1, 0, 0}}},
    };
    for (const Link link : qvtest::c_links) {
        for (const auto& [name, steps] : runs) {
            SCOPED_TRACE(testing::Message() << link << " " << name);
            // A new wheel for every run, since the result depends on the earlier statuses and the
            // last move, which must not carry over.
            PartsRig parts(link);
            parts.rig.answer(FWGotoType, Reply());
            for (const auto& step : steps) {
                SCOPED_TRACE(step.what);
                qv::IPromise* promise = nullptr;
                if (step.move >= 0) {
                    promise = parts.wheel->setPosition(step.move);
                } else {
                    // Replaces the answer of the step before, so every poll returns the status of
                    // its own step.
                    parts.rig.answer(FWGetStatusType, Reply({static_cast<unsigned char>(step.status)}));
                    promise = parts.wheel->queryStatus();
                }
                // Waiting first ensures that the wheel has handled the answer before its position
                // is read.
                EXPECT_EQ(settle(promise).status, qv::IPromise::StatusDone);
                EXPECT_EQ(parts.wheel->getPosition(), step.position);
            }
        }
    }
}

TEST(AdaptiveOptics, RemembersTheCommandedPositionAndHasFixedLimits) {
    PartsRig parts(Link::Udp);
    // The position is stored when the move is commanded, not when it is acknowledged. getPosition
    // therefore tells where the unit was sent, not where it is known to be.
    qv::IPromise* promise = parts.ao->setPosition(100, 2000);  // never answered
    short tip = 0, tilt = 0;
    parts.ao->getPosition(tip, tilt);
    EXPECT_EQ(tip, 100);
    EXPECT_EQ(tilt, 2000);
    promise->release();
    // Filled with 9, which is none of the expected limits, so an output that was not written would
    // show.
    unsigned long limits[4] = {9, 9, 9, 9};
    parts.ao->getLimits(limits[0], limits[1], limits[2], limits[3]);
    EXPECT_EQ(std::vector<unsigned long>(limits, limits + 4), (std::vector<unsigned long>{0, 4095, 0, 4095}));
}

TEST(AdaptiveOptics, StoresTheModelAndStatusItIsAnswered) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        PartsRig parts(link);
        parts.rig.answer(AOInitType, Reply({2}));
        parts.rig.answer(AOGetStatusType, Reply({1}));
        EXPECT_EQ(settle(parts.ao->initialize()).status, qv::IPromise::StatusDone);
        EXPECT_EQ(settle(parts.ao->queryStatus()).status, qv::IPromise::StatusDone);
        EXPECT_EQ(parts.ao->getModel(), qv::IAO::AOM_2);
        EXPECT_EQ(parts.ao->getStatus(), qv::IAO::AOBusy);
    }
}

// Over USB a move's queue call spans its whole exchange, whose handlers run on the exchange
// thread; initialisation and status answers take the unit's data lock there.
TEST(AdaptiveOptics, ConcurrentInitStatusAndMovesOverUsbDoNotDeadlock) {
    PartsRig parts(Link::Usb);
    parts.rig.answer(AOInitType, Reply({1}));
    parts.rig.answer(AOGetStatusType, Reply({0}));
    parts.rig.answer(AOGotoType, Reply());
    // The time limit turns a deadlock into a failed test instead of a run that hangs.
    finishesWithin(120s, [&] {
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) EXPECT_EQ(settle(parts.ao->initialize()).status, qv::IPromise::StatusDone);
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) EXPECT_EQ(settle(parts.ao->queryStatus()).status, qv::IPromise::StatusDone);
        });
        // Two threads move at the same time, to set moves against each other as well as against
        // the other requests. With t * 100 + i the first sends tips 0 to 19 and the second 100 to
        // 119, so a mix-up of the two shows in the values.
        for (short t = 0; t < 2; ++t) {
            // `t` is captured by value because the loop changes it while the threads run.
            threads.emplace_back([&, t] {
                for (short i = 0; i < 20; ++i) {
                    EXPECT_EQ(settle(parts.ao->setPosition(static_cast<short>(t * 100 + i), i)).status,
                              qv::IPromise::StatusDone);
                }
            });
        }
        for (auto& thread : threads) thread.join();
    });
    EXPECT_EQ(parts.ao->getModel(), qv::IAO::AOM_1);
    EXPECT_EQ(parts.ao->getStatus(), qv::IAO::AOIdle);
    // The remembered position is that of the last move sent.
    const auto moves = parts.rig.requests(AOGotoType);
    // Two threads with 20 moves each. Storing a position and sending it must stay together: if
    // another move could slip in between, the remembered position would be that of one thread and
    // the last request that of the other.
    ASSERT_EQ(moves.size(), 40u);
    qv::V1::AOGotoRequestBody last(qvtest::toBuffer(moves.back().body));
    short tip = 0, tilt = 0;
    parts.ao->getPosition(tip, tilt);
    EXPECT_EQ(tip, static_cast<short>(last.tip));
    EXPECT_EQ(tilt, static_cast<short>(last.tilt));
}

// The parts' handlers check the body's class before they use it.
TEST(Peripherals, AnAnswerWithoutItsBodyFailsTheExchangeAndChangesNothing) {
    struct Case {
        BodyType type;
        const char* text;
    };
    const std::vector<Case> cases = {{FWInitType, "Invalid message structure."},
                                     {FWGetStatusType, "Invalid message structure."},
                                     {FWGotoType, "Invalid message structure."},
                                     {AOInitType, "Invalid response to AOInitialize"},
                                     {AOGetStatusType, "Invalid response to AOGetStatus"}};
    // The message is handed straight to the part's handler, so the exception reaches the test
    // itself. Each handler must throw, log the same text once as ERROR and leave its part as it
    // was.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.type);
        PartsRig parts(Link::Udp);
        parts.rig.useLogger();
        ResponseMessage response(test.type, SeqCrc16FooterType);
        // Takes away the body that belongs to the type, so the handler's cast finds nothing to
        // work with.
        response.setBody(nullptr);
        // The wheel's move answer takes the position from its request, which here has no body.
        auto request = std::make_shared<RequestMessage>(FWGotoType, SeqCrc16FooterType);
        request->setBody(nullptr);
        auto context = std::make_shared<MessageContext>(request, nullptr, parts.rig.cameraEndpoint(), PriorityHigh,
                                                        parts.wheel.get());
        // Relies on the order of the BodyType values: those of the wheel in this table go up to
        // FWGotoType, and those of the adaptive-optics unit come after it. Both sides are cast to
        // the common base because the two parts have different types.
        IOHandler& device = test.type <= FWGotoType ? static_cast<IOHandler&>(*parts.wheel)
                                                    : static_cast<IOHandler&>(*parts.ao);
        EXPECT_EQ(thrownText([&] { device.receiveMessage(response, parts.rig.cameraEndpoint(), context); }),
                  test.text);
        const auto errors = startingWith(writtenLog(parts.rig), test.text);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].severity, "ERROR");
        EXPECT_EQ(parts.wheel->getModel(), static_cast<qv::IFW::Model>(255));
        EXPECT_EQ(parts.wheel->getStatus(), qv::IFW::InvalidFWStatus);
        EXPECT_EQ(parts.ao->getModel(), qv::IAO::InvalidAOModel);
    }
}

}  // namespace
