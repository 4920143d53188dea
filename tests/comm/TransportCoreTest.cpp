// The UDP transport's core: who owns a received frame, which thread waits for what, handlers
// that come and go, and what it drops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "NetFixtures.h"

namespace {

using namespace std::chrono_literals;
using commtest::echoReply;
using commtest::EchoDevice;
using commtest::eventually;
using commtest::NetRig;
using commtest::ResponseRecorder;
using qvtest::ReplyScript;

std::shared_ptr<Promise> promiseOf(std::chrono::milliseconds limit) { return std::make_shared<Promise>(10ms, limit); }

// An image download's two readers of one context: the reading cycle loops on receiveMessage while
// each packet re-request, sent on the same context from another thread, takes the first packet of
// its answer. Every packet reaches the handler once, and the thread sanitizer sees no race: each
// reply is parsed into a message of its own, never into the shared template.
TEST(TransportCore, TwoReceivesOnOneContext) {
    constexpr unsigned c_rerequests = 6;
    constexpr unsigned c_packetsEach = 40;
    NetRig rig;
    ReplyScript answer;
    answer.body = qvtest::packetBody(60000, std::vector<std::uint16_t>(8, 7));
    qvtest::PacketStream stream;
    stream.count = c_packetsEach;
    stream.burst = 8;
    answer.stream = stream;
    rig.camera.onRequest(PacketRequestType, answer);
    ResponseRecorder reassembly(false);
    auto download = commtest::readerContext(PacketRequestType, rig.camera.endpoint(), &reassembly);
    download->request->updateEndpoint(rig.camera.endpoint(), -1);
    const std::size_t expected = c_rerequests * (c_packetsEach + 1);

    std::atomic<bool> reading{true};
    std::thread cycle([&] {
        while (reading) rig.transport->receiveMessage(download);
    });
    for (unsigned i = 0; i < c_rerequests; ++i) {
        const std::size_t before = reassembly.packetCount();
        download->isSent = false;  // as the reassembly does before it asks again
        rig.transport->resendMessage(download);
        ASSERT_TRUE(eventually([&] { return reassembly.packetCount() >= before + c_packetsEach + 1; }, 10s)) << i;
    }
    reading = false;
    cycle.join();
    rig.camera.finishStreams();
    EXPECT_EQ(reassembly.packetCount(), expected);
    EXPECT_EQ(rig.camera.requestCount(PacketRequestType), c_rerequests);
}

// More cameras than pool threads, one of them silent: no thread waits for the silent camera's
// reply, so every other exchange is answered in its normal time.
TEST(TransportCore, ASilentCameraHoldsNoThread) {
    constexpr int c_cameras = 4;
    constexpr int c_exchangesEach = 10;
    auto pool = std::make_shared<IOServicePool>();  // one thread
    std::vector<std::unique_ptr<qvtest::CameraEmulator>> cameras;
    std::vector<std::shared_ptr<EthComm>> transports;
    std::vector<std::unique_ptr<EchoDevice>> devices;
    for (int i = 0; i < c_cameras; ++i) {
        cameras.push_back(std::make_unique<qvtest::CameraEmulator>());
        if (i != 0) cameras.back()->onRequest(EchoRequestType, echoReply());  // camera 0 never answers
        transports.push_back(std::make_shared<EthComm>(0, pool));
        devices.push_back(std::make_unique<EchoDevice>(transports.back(), cameras.back()->endpoint()));
    }
    std::vector<std::shared_ptr<MessageContext>> silent;
    for (int i = 0; i < c_exchangesEach; ++i) silent.push_back(devices[0]->echo("anyone?", 0, promiseOf(30000ms)));

    std::vector<std::thread> hosts;
    std::atomic<int> answered{0};
    for (int camera = 1; camera < c_cameras; ++camera) {
        hosts.emplace_back([&, camera] {
            for (int i = 0; i < c_exchangesEach; ++i) {
                auto context = devices[camera]->echo("#" + std::to_string(i), 0, promiseOf(2000ms));
                if (context->promise->wait() == qv::IPromise::StatusDone) ++answered;
                context->promise->release();
            }
        });
    }
    for (auto& host : hosts) host.join();
    EXPECT_EQ(answered, (c_cameras - 1) * c_exchangesEach);
    // And all that while the silent camera's exchanges were still in flight.
    for (const auto& context : silent) EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusSent);
    for (auto& transport : transports) transport->close();
}

// A download runs inside the StartDownload reply's handler, on the thread that dispatched the
// reply, and reads packets there; a handler may also wait for another exchange. Neither stalls
// the transport's other replies.
class BlockingHandler : public EchoDevice {
public:
    using EchoDevice::EchoDevice;
    std::function<void()> onReply;
    std::atomic<bool> inside{false};
    std::atomic<bool> done{false};

    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override {
        if (!EchoDevice::receiveMessage(response, std::move(sender), std::move(context))) return false;
        inside = true;
        if (onReply) onReply();
        done = true;
        return true;
    }
};

TEST(TransportCore, AHandlerThatBlocksInTheTransportStallsNoOtherReply) {
    NetRig rig;
    rig.camera.onRequest(EchoRequestType, echoReply());
    BlockingHandler downloader(rig.transport, rig.camera.endpoint());
    EchoDevice other(rig.transport, rig.camera.endpoint());
    ResponseRecorder packets(false);
    auto stream = commtest::readerContext(PacketRequestType, rig.camera.endpoint(), &packets);
    std::atomic<bool> reading{true};
    std::shared_ptr<MessageContext> nested;
    downloader.onReply = [&] {
        // A download's reading cycle: packets that never come.
        while (reading) rig.transport->receiveMessage(stream);
        // And an exchange of its own, waited for right here.
        nested = other.echo("from inside a handler", 0, promiseOf(2000ms));
        nested->promise->wait();
    };
    auto first = downloader.echo("start download");
    ASSERT_TRUE(eventually([&] { return downloader.inside.load(); }));

    for (int i = 0; i < 5; ++i) {
        auto context = other.echo("while downloading #" + std::to_string(i), 0, promiseOf(1000ms));
        EXPECT_EQ(context->promise->wait(), qv::IPromise::StatusDone) << i;
    }
    reading = false;
    ASSERT_TRUE(eventually([&] { return downloader.done.load(); }));
    EXPECT_EQ(nested->promise->getStatus(), qv::IPromise::StatusDone);
    EXPECT_EQ(first->promise->wait(), qv::IPromise::StatusDone);
}

// removeHandler waits for a dispatch to the handler in progress on another thread, and once it has
// returned, a reply for the handler's exchange still in flight never reaches it.
TEST(TransportCore, RemovingAHandlerWaitsForItsDispatchAndEndsItsExchanges) {
    NetRig rig;
    ReplyScript script = echoReply();
    script.vary = [](std::size_t n, ReplyScript& r) { r.delay = n == 1 ? 200ms : 0ms; };
    rig.camera.onRequest(EchoRequestType, script);
    BlockingHandler device(rig.transport, rig.camera.endpoint());
    rig.transport->addHandler(&device);
    device.onReply = [] { std::this_thread::sleep_for(300ms); };

    device.echo("slow handler");
    ASSERT_TRUE(eventually([&] { return device.inside.load(); }));
    rig.transport->removeHandler(&device);
    EXPECT_TRUE(device.done) << "removeHandler returned while the dispatch was in progress";

    rig.transport->addHandler(&device);
    device.onReply = nullptr;
    const auto answersBefore = device.answers().size();
    const auto unmatchedBefore = rig.transport->drops().unmatched;
    auto late = device.echo("answered after the removal", 0, promiseOf(1000ms));
    ASSERT_TRUE(rig.camera.waitForRequests(2, 2s));
    rig.transport->removeHandler(&device);
    ASSERT_TRUE(eventually([&] { return rig.transport->drops().unmatched > unmatchedBefore; }));
    EXPECT_EQ(device.answers().size(), answersBefore);
    EXPECT_EQ(late->promise->wait(), qv::IPromise::StatusError);
}

// Every kind of datagram that cannot be taken is counted as what it is.
TEST(TransportCore, EveryDropIsCountedByItsKind) {
    const auto frame = qvtest::responseFrame(GetCameraStatusType, qvtest::Bytes(12, 0));
    auto changed = [&](std::size_t at, unsigned char value) {
        qvtest::Bytes bytes = frame;
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<qvtest::Bytes> datagrams;
        std::uint64_t DropCounts::*counted;
    };
    const Case cases[] = {
        {"short", {qvtest::Bytes(5, 0xA5), qvtest::Bytes()}, &DropCounts::shortFrames},
        {"oversized", {qvtest::Bytes(EthComm::c_datagramSize + 1, 0)}, &DropCounts::oversized},
        {"malformed", {changed(0, 0x00), changed(6, 0xFF), changed(3, 2)}, &DropCounts::malformed},
        {"bad CRC", {changed(12, 0x55)}, &DropCounts::badCrc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetRig rig;
        for (const auto& datagram : c.datagrams) rig.camera.sendTo(rig.transport->getLocalPort(), datagram);
        ASSERT_TRUE(eventually([&] { return rig.transport->drops().*c.counted == c.datagrams.size(); }));
        DropCounts only;
        only.*c.counted = c.datagrams.size();
        EXPECT_EQ(rig.transport->drops().describe(), only.describe());
        EXPECT_EQ(rig.transport->queuedResponses(), 0u);
    }

    // A reply that comes twice: the second copy is late, whatever exchange is open by then.
    NetRig rig;
    ReplyScript twice = echoReply();
    twice.vary = [](std::size_t n, ReplyScript& r) {
        r.copies = n == 0 ? 2 : 1;
        r.copyGap = 30ms;
    };
    rig.camera.onRequest(EchoRequestType, twice);
    EchoDevice device(rig.transport, rig.camera.endpoint());
    auto context = device.echo("twice");
    ASSERT_EQ(context->promise->wait(), qv::IPromise::StatusDone);
    auto next = device.echo("once", 0);
    EXPECT_TRUE(eventually([&] { return rig.transport->drops().unmatched == 1; }));
    EXPECT_EQ(next->promise->wait(), qv::IPromise::StatusDone);

    // A handler that raises an error.
    struct Failing : EchoDevice {
        using EchoDevice::EchoDevice;
        bool receiveMessage(Message const&, std::shared_ptr<Endpoint>, std::shared_ptr<MessageContext>) override {
            throw std::runtime_error("Invalid message structure.");
        }
    } failing(rig.transport, rig.camera.endpoint());
    EXPECT_EQ(failing.echo("fails")->promise->wait(), qv::IPromise::StatusError);
    EXPECT_EQ(rig.transport->drops().handlerFailures, 1u);
    EXPECT_EQ(rig.transport->drops().describe(), "1 unmatched, 1 failed in a handler");
}

// Datagrams that the kernel drops for want of room in the socket buffer are counted too. Here
// they pile up while a handler sits on the listen thread (in a way no handler may: a plain sleep).
TEST(TransportCore, DatagramsLostToAFullSocketBufferAreCounted) {
    constexpr std::size_t c_burst = 200;
    NetRig rig;
    rig.camera.onRequest(EchoRequestType, echoReply());
    BlockingHandler device(rig.transport, rig.camera.endpoint());
    device.onReply = [] { std::this_thread::sleep_for(300ms); };
    rig.transport->setRxBufferSize(1);  // the kernel's smallest
    device.echo("hold the listen thread");
    ASSERT_TRUE(eventually([&] { return device.inside.load(); }));
    const auto stray = qvtest::responseFrame(GetCameraStatusType, qvtest::Bytes(1000, 1));
    for (std::size_t i = 0; i < c_burst; ++i) rig.camera.sendTo(rig.transport->getLocalPort(), stray);
    ASSERT_TRUE(eventually([&] { return device.done.load(); }));
    const auto accounted = [&] { return rig.transport->drops().overflowed + rig.transport->queuedResponses(); };
    EXPECT_TRUE(eventually([&] { return accounted() == c_burst; }))
        << rig.transport->drops().overflowed << " + " << rig.transport->queuedResponses();
    EXPECT_GT(rig.transport->drops().overflowed, 0u);
}

}  // namespace
