// Which exchange a reply reaches: through the camera emulator, with the faults of real cameras.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "NetFixtures.h"

namespace {

using namespace std::chrono_literals;
using commtest::NetRig;
using qvtest::ReplyScript;

// An echo device that believes whatever echo reply reaches an exchange of its: it records, for
// the text each exchange sent, the text that came back. A reply that reached the wrong exchange
// shows up as a success with another exchange's text.
class TrustingEchoDevice : public commtest::EchoDevice {
public:
    using EchoDevice::EchoDevice;

    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint>,
                        std::shared_ptr<MessageContext> context) override {
        const auto* body = dynamic_cast<const qv::V1::EchoBody*>(response.getBody().get());
        if (!body) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        got_[askedOf(*context)] = std::string(body->data(), body->length());
        return true;
    }

    std::string got(const std::shared_ptr<MessageContext>& context) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = got_.find(askedOf(*context));
        return found == got_.end() ? std::string() : found->second;
    }

private:
    static std::string askedOf(const MessageContext& context) {
        const auto* asked = dynamic_cast<const qv::V1::EchoBody*>(context.request->getBody().get());
        return asked ? std::string(asked->data(), asked->length()) : std::string();
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::string> got_;
};

std::string sent(int exchange) { return "echo #" + std::to_string(exchange); }

// Back-to-back echo exchanges through a camera whose replies go wrong in one way: only the
// exchanges that the fault strikes fail, and none succeeds with another's reply.
TEST(ReplyMatching, ReplyFaultsStrikeOnlyTheirOwnExchange) {
    constexpr int c_exchanges = 14;
    // Long enough that an answered exchange never runs into it, even on a loaded machine; a late
    // reply comes well after it, so that the exchange has surely given up.
    static constexpr std::chrono::milliseconds c_promiseLimit{1000};
    static constexpr std::chrono::milliseconds c_late = c_promiseLimit + 1000ms;
    struct Case {
        const char* name;
        std::function<void(std::size_t, ReplyScript&)> vary;
        std::set<int> failing;
    };
    const Case cases[] = {
        {"one lost reply", [](std::size_t n, ReplyScript& r) { r.copies = n == 3 ? 0 : 1; }, {3}},
        {"every reply duplicated, the copy late",
         [](std::size_t, ReplyScript& r) {
             r.copies = 2;
             r.copyGap = 20ms;
         },
         {}},
        {"a reply later than the promise's time-out",
         [](std::size_t n, ReplyScript& r) { r.delay = n == 3 ? c_late : 0ms; },
         {3}},
        {"lost, then duplicated, then late",
         [](std::size_t n, ReplyScript& r) {
             if (n == 2) r.copies = 0;
             if (n == 5) {
                 r.copies = 3;
                 r.copyGap = 5ms;
             }
             if (n == 8) r.delay = c_late;
         },
         {2, 8}},
        {"a camera whose replies carry no sequence number of ours",
         [](std::size_t, ReplyScript& r) { r.sequence = 0; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetRig rig;
        ReplyScript script = commtest::echoReply();
        script.vary = c.vary;
        rig.camera.onRequest(EchoRequestType, script);
        TrustingEchoDevice device(rig.transport, rig.camera.endpoint());
        for (int i = 0; i < c_exchanges; ++i) {
            auto context = device.echo(sent(i), 0, std::make_shared<Promise>(10ms, c_promiseLimit));
            const auto status = context->promise->wait();
            context->promise->release();
            if (c.failing.count(i)) {
                EXPECT_EQ(status, qv::IPromise::StatusError) << "exchange " << i;
                EXPECT_EQ(device.got(context), "") << "exchange " << i;
            } else {
                EXPECT_EQ(status, qv::IPromise::StatusDone) << "exchange " << i;
                EXPECT_EQ(device.got(context), sent(i)) << "exchange " << i;
            }
        }
    }
}

// Two exchanges of one kind (two sensor-setting queries from two host threads) in flight at
// once, whose replies come back in the other order: each gets its own.
TEST(ReplyMatching, TwoExchangesOfOneKindEachGetTheirOwnReply) {
    NetRig rig(1);
    ReplyScript script = commtest::echoReply();
    script.vary = [](std::size_t n, ReplyScript& r) { r.delay = n == 0 ? 150ms : 0ms; };
    rig.camera.onRequest(EchoRequestType, script);
    // The parts of one camera stamp their requests through the camera's one endpoint.
    const auto camera = rig.camera.endpoint();
    TrustingEchoDevice first(rig.transport, camera);
    TrustingEchoDevice second(rig.transport, camera);

    std::shared_ptr<MessageContext> a, b;
    std::thread one([&] { a = first.echo("first setting"); });
    std::thread two([&] { b = second.echo("second setting"); });
    one.join();
    two.join();
    EXPECT_EQ(a->promise->wait(), qv::IPromise::StatusDone);
    EXPECT_EQ(b->promise->wait(), qv::IPromise::StatusDone);
    EXPECT_EQ(first.got(a), "first setting");
    EXPECT_EQ(second.got(b), "second setting");
    EXPECT_TRUE(rig.transport->matchesBySequence("127.0.0.1", rig.camera.port()));
}

// A reply that the exchange's handler leaves (it is not its own) does not end the exchange: the
// handler still gets the reply that is, whether it comes later or right behind the other, while
// the other is still being dispatched.
TEST(ReplyMatching, AReplyTheHandlerLeavesKeepsTheExchangeWaiting) {
    for (const auto gap : {50ms, 0ms}) {
        SCOPED_TRACE(gap.count());
        NetRig rig;
        commtest::EchoDevice device(rig.transport, rig.camera.endpoint());
        auto context = device.echo("mine", 0, std::make_shared<Promise>(10ms, 2000ms));
        ASSERT_TRUE(rig.camera.waitForRequests(1, 2s));
        const auto request = *rig.camera.requests().at(0).frame;
        const qvtest::Bytes other = {'n', 'o', 't', ' ', 'm', 'i', 'n', 'e'};
        rig.camera.sendTo(rig.transport->getLocalPort(),
                          qvtest::responseFrame(EchoRequestType, other, 0, 0, request.sequence));
        std::this_thread::sleep_for(gap);
        rig.camera.sendTo(rig.transport->getLocalPort(),
                          qvtest::responseFrame(EchoRequestType, request.body, 0, 0, request.sequence));
        EXPECT_EQ(context->promise->wait(), qv::IPromise::StatusDone);
        EXPECT_EQ(device.answers(), std::vector<std::string>{"mine"});
    }
}

}  // namespace
