/*
 * Drives an EthComm transport over loopback sockets against an emulated camera that a NetRig sets
 * up beside it. Most tests script the camera's answer per request type, let a device queue a
 * request, and then judge the promise, the device's recorded answers, the requests the camera saw
 * and the transport's counters. Reader tests call receiveMessage() themselves to take queued
 * datagrams. Replies are handled on other threads, so results are looked at only after a promise
 * has ended or a counter has been polled, and the sleeps are sized against the transport's own
 * delays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "NetFixtures.h"
#include "protocol/bodies/GetPacketsRequestBody.h"
#include "support/ProcessCounts.h"

namespace {

using namespace std::chrono_literals;
using commtest::echoReply;
using commtest::EchoDevice;
using commtest::NetRig;
using commtest::ResponseRecorder;
using qvtest::ReplyScript;

std::string errorText(const Promise& promise) {
    char text[512];
    unsigned long length = sizeof text;
    promise.getLastError(text, length);
    return std::string(text, length);
}

// `limit` is how long wait() holds out before it fails the promise. A test that expects no reply
// passes a short one to end quickly; one that does work between request and reply needs a limit
// that outlasts this work.
std::shared_ptr<Promise> quickPromise(std::chrono::milliseconds limit = 600ms) {
    return std::make_shared<Promise>(10ms, limit);
}

TEST(EthComm, OneExchangeEndToEnd) {
    NetRig rig;
    rig.camera.onRequest(EchoRequestType, echoReply());
    EchoDevice device(rig.transport, rig.camera.endpoint());
    auto context = device.echo("hello");

    EXPECT_EQ(context->promise->wait(), qv::IPromise::StatusDone) << errorText(*context->promise);
    EXPECT_EQ(errorText(*context->promise), "");
    EXPECT_EQ(device.answers(), std::vector<std::string>{"hello"});
    EXPECT_TRUE(context->isSent);

    const auto requests = rig.camera.requests();
    // ASSERT, because the lines below index the first request and dereference its frame; a failed
    // check has to end the test here.
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0].frame);
    EXPECT_TRUE(requests[0].frame->crcValid);
    EXPECT_EQ(requests[0].frame->sequence, 1u) << "stamped with the camera endpoint's next number";
    // The camera answers to the port a request came from, so requests must leave through the
    // socket the transport listens on.
    EXPECT_EQ(requests[0].fromPort, rig.transport->getLocalPort());
    EXPECT_EQ(rig.transport->getSequenceNumber(), 1u) << "the transport counts what it sent";
}

TEST(EthComm, CameraStatusCodeFailsThePromise) {
    NetRig rig;
    ReplyScript busy = echoReply();
    // The reply still carries the echoed body. The status alone must fail the exchange, before the
    // handler sees that body.
    busy.status = 129;
    rig.camera.onRequest(EchoRequestType, busy);
    EchoDevice device(rig.transport, rig.camera.endpoint());
    auto context = device.echo("x");
    EXPECT_EQ(context->promise->wait(), qv::IPromise::StatusError);
    EXPECT_EQ(errorText(*context->promise),
              "Encountered an API error (129)\n" + qv::errors::getErrorString(qv::eDeviceBusy));
    EXPECT_EQ(context->promise->getAPIStatusCode(), qv::eDeviceBusy);
    EXPECT_TRUE(device.answers().empty()) << "the handler is not called";
}

TEST(EthComm, NoReplyTimesOut) {
    NetRig rig;  // nothing scripted: the camera stays silent
    EchoDevice device(rig.transport, rig.camera.endpoint());
    auto context = device.echo("anyone?", 0, quickPromise(300ms));
    EXPECT_EQ(context->promise->wait(), qv::IPromise::StatusError);
    EXPECT_EQ(errorText(*context->promise), "Promise timed out.");
    EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusError);
    // The time-out does not send the request a second time.
    EXPECT_EQ(rig.camera.requestCount(), 1u);
}

// A datagram that cannot be a reply is dropped and counted by its kind. It does not end the
// exchange that waits: the reply that follows still reaches it.
TEST(EthComm, BadDatagrams) {
    struct Case {
        const char* name;
        ReplyScript::Shape shape;
        bool badCrc;
        // A pointer to the counter this kind of datagram must raise, so that one loop body can
        // read it from drops() and set it in the expected counts.
        std::uint64_t DropCounts::*counted;
    };
    const Case cases[] = {
        {"bad CRC", ReplyScript::Shape::Frame, true, &DropCounts::badCrc},
        {"over-long datagram", ReplyScript::Shape::OverLong, false, &DropCounts::oversized},
        {"empty datagram", ReplyScript::Shape::Empty, false, &DropCounts::shortFrames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetRig rig;
        ReplyScript junk = echoReply();
        junk.shape = c.shape;
        junk.badCrc = c.badCrc;
        rig.camera.onRequest(EchoRequestType, junk);
        EchoDevice device(rig.transport, rig.camera.endpoint());
        auto context = device.echo("ping", 0, quickPromise(2000ms));
        ASSERT_TRUE(rig.camera.waitForRequests(1, 2s));
        // waitForRequests() only tells that the camera has the request. The bad reply is still on
        // its way then, so the counter is polled until the transport has dropped it; only after
        // that may the good reply follow.
        ASSERT_TRUE(commtest::eventually([&] { return rig.transport->drops().*c.counted == 1; }));
        const auto request = *rig.camera.requests().at(0).frame;
        // The good reply is sent by hand, since the script would answer with another bad one. It
        // repeats the request's body and sequence number, as a scripted echo does.
        rig.camera.sendTo(rig.transport->getLocalPort(),
                          qvtest::responseFrame(EchoRequestType, request.body, 0, 0, request.sequence));

        EXPECT_EQ(context->promise->wait(), qv::IPromise::StatusDone) << errorText(*context->promise);
        EXPECT_EQ(device.answers(), std::vector<std::string>{"ping"});
        // Comparing the descriptions of two whole sets of counts shows that the datagram was
        // counted under its own kind and not under a second one as well.
        DropCounts only;
        only.*c.counted = 1;
        EXPECT_EQ(rig.transport->drops().describe(), only.describe());
    }
}

TEST(EthComm, TwoExchangesInFlightFromTwoThreadsAreBothAnswered) {
    NetRig rig(2);
    ReplyScript slow = echoReply();
    slow.delay = 200ms;  // both requests are out before either reply arrives
    rig.camera.onRequest(EchoRequestType, slow);
    EchoDevice camera(rig.transport, rig.camera.endpoint());
    EchoDevice sensor(rig.transport, rig.camera.endpoint());

    // Each thread writes its own pointer, and the test reads them only after both joins, so they
    // need no lock.
    std::shared_ptr<MessageContext> a, b;
    std::thread first([&] { a = camera.echo("camera status", 0); });
    std::thread second([&] { b = sensor.echo("sensor setting", 1); });
    first.join();
    second.join();
    // Each device must end up with its own text alone: a reply handed to the wrong exchange would
    // show in answers() even if both promises were done.
    EXPECT_EQ(a->promise->wait(), qv::IPromise::StatusDone) << errorText(*a->promise);
    EXPECT_EQ(b->promise->wait(), qv::IPromise::StatusDone) << errorText(*b->promise);
    EXPECT_EQ(camera.answers(), std::vector<std::string>{"camera status"});
    EXPECT_EQ(sensor.answers(), std::vector<std::string>{"sensor setting"});
}

// Two hand-offs before the first send completes send two different requests.
TEST(EthComm, SecondQueueBeforeTheFirstCompletionSendsTheNewContext) {
    NetRig rig;
    rig.camera.onRequest(EchoRequestType, echoReply());
    EchoDevice device(rig.transport, rig.camera.endpoint());
    auto first = device.echo("one");
    auto second = device.echo("two");
    EXPECT_EQ(first->promise->wait(), qv::IPromise::StatusDone);
    EXPECT_EQ(second->promise->wait(), qv::IPromise::StatusDone);
    // Both promises are done, so both requests have reached the camera. The set ignores the order
    // of arrival, and a first request sent twice under one number would leave it with a single
    // entry.
    std::set<unsigned> sequences;
    for (const auto& request : rig.camera.requests()) sequences.insert(request.frame->sequence);
    EXPECT_EQ(sequences, (std::set<unsigned>{1, 2}));
}

// The camera's status poll, as a device makes it: its reply must be a status response from the
// camera.
class StatusPoller : public IOHandler {
public:
    StatusPoller(std::shared_ptr<Comm> comm, std::shared_ptr<NetEndpoint> camera)
        : comm_(std::move(comm)), camera_(std::move(camera)) {}
    void sendMessage() override {
        // Only the head of the queue is handed over; with an empty queue there is nothing to send.
        if (auto top = topMessage()) comm_->sendMessage(top);
    }
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext>) override {
        // Returning false leaves the exchange open, so a datagram from another sender or of
        // another type cannot end the poll.
        if (!camera_->compare(sender) || response.getBodyType() != GetCameraStatusType) return false;
        ++answers;
        return true;
    }
    std::shared_ptr<MessageContext> poll() {
        auto request = std::make_shared<RequestMessage>(GetCameraStatusType, SeqCrc16FooterType);
        request->updateEndpoint(camera_, -1);
        // The context keeps a plain pointer to this poller as its handler, so the poller must
        // outlive the exchange.
        auto context = std::make_shared<MessageContext>(
            request, std::make_shared<ResponseMessage>(GetCameraStatusType, SeqCrc16FooterType), camera_,
            PriorityHighest, this, "Camera::queryStatus");
        queueMessage(context);
        return context;
    }
    // Atomic because the handler counts on a transport thread while the test thread reads.
    std::atomic<int> answers{0};

private:
    std::shared_ptr<Comm> comm_;
    std::shared_ptr<NetEndpoint> camera_;
};

// An image streams in on the camera's transport while the status poll runs: the packet reader
// gets every packet in the order sent and the poll gets its reply.
TEST(EthComm, StatusPollWhilePacketsStreamLosesNoPacket) {
    NetRig rig(2);
    ReplyScript status;
    status.body = qvtest::Bytes(12, 0);
    rig.camera.onRequest(GetCameraStatusType, status);
    StatusPoller camera(rig.transport, rig.camera.endpoint());
    ResponseRecorder packets(false);  // the image is never complete
    // One context serves every receive below. The recorder reports the image as unfinished, so no
    // packet ends this exchange and the reader can go on using it.
    auto download = commtest::readerContext(PacketRequestType, rig.camera.endpoint(), &packets);

    qvtest::PacketStream stream;
    stream.count = 10000;
    stream.wordsPerPacket = 4;
    stream.duplicate = {17};
    stream.swaps = {{100, 101}};
    // The expectation comes from the stream itself: packet 17 sent twice and packets 100 and 101
    // swapped must arrive just so, since the transport neither sorts nor filters packets.
    const auto expectedOrder = stream.order();
    rig.camera.streamPackets(rig.transport->getLocalPort(), stream);

    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Packets are counted, not calls, because a receive can return without one. The deadline
        // lets the test fail instead of hang if a packet is lost.
        while (packets.packetCount() < expectedOrder.size() && std::chrono::steady_clock::now() < deadline) {
            rig.transport->receiveMessage(download);
        }
    });
    while (rig.camera.packetsSent() < expectedOrder.size() / 2) std::this_thread::sleep_for(1ms);
    // With about half of the 10000 packets sent, the poll falls into the middle of the stream,
    // where its reply has to be picked out from among queued packets.
    auto poll = camera.poll();
    EXPECT_EQ(poll->promise->wait(), qv::IPromise::StatusDone) << errorText(*poll->promise);
    // The join comes before the comparison: until the reader has stopped, the recorder may still
    // be filling.
    reader.join();
    rig.camera.finishStreams();
    EXPECT_EQ(packets.packetIds(), expectedOrder);
    EXPECT_EQ(camera.answers, 1);
}

// A missing-packet request goes out while packets of the stream still wait to be read: they are
// the download's, which reads them after its request, and none of them is dropped.
TEST(EthComm, AMissingPacketRequestLeavesTheQueuedPacketsOfItsStream) {
    NetRig rig;
    qvtest::PacketStream stream;
    stream.count = 40;
    stream.burst = 0;
    rig.camera.streamPackets(rig.transport->getLocalPort(), stream);
    rig.camera.finishStreams();
    // Nobody reads yet, so all 40 packets must pile up in the queue before the request goes out;
    // otherwise the count after the send would prove nothing.
    ASSERT_TRUE(commtest::eventually([&] { return rig.transport->queuedResponses() == stream.count; }));

    auto again = std::make_shared<RequestMessage>(PacketRequestType, SeqCrc16FooterType);
    again->setBody(std::make_shared<qv::V1::GetPacketsRequestBody>());
    std::static_pointer_cast<qv::V1::GetPacketsRequestBody>(again->getBody())->pushPacket(3);
    again->updateEndpoint(rig.camera.endpoint(), -1);
    // No response object and no handler: this context is only there to be sent, and the reading is
    // left to a separate one.
    auto asking = std::make_shared<MessageContext>(again, nullptr, rig.camera.endpoint(), PriorityNormal, nullptr,
                                                   "again", false);
    rig.transport->sendMessage(asking);
    EXPECT_EQ(rig.transport->queuedResponses(), stream.count);

    ResponseRecorder packets(false);
    auto reading = commtest::readerContext(PacketRequestType, rig.camera.endpoint(), &packets);
    // Exactly as many receives as packets: each call has to deliver one, or the list of
    // identifiers comes out short.
    for (unsigned i = 0; i < stream.count; ++i) rig.transport->receiveMessage(reading);
    EXPECT_EQ(packets.packetIds(), stream.order());
    EXPECT_EQ(rig.transport->drops().describe(), "");
}

// Closing ends the exchange that waits for its reply at once, with the reason it closed, and the
// reply that comes afterwards reaches nobody.
TEST(EthComm, ClosingFailsTheExchangeInFlightAndAReplyAfterItChangesNothing) {
    NetRig rig;
    ReplyScript late = echoReply();
    late.delay = 300ms;
    rig.camera.onRequest(EchoRequestType, late);
    EchoDevice device(rig.transport, rig.camera.endpoint());
    // The limit of 1500 ms is far beyond the close that follows, so a promise found handled right
    // after shutDown() cannot have timed out. The reply is due after 300 ms, and the 500 ms sleep
    // below lets it pass.
    auto context = device.echo("late", 0, quickPromise(1500ms));
    ASSERT_TRUE(rig.camera.waitForRequests(1, 2s));
    rig.transport->shutDown("The camera has left.");
    EXPECT_TRUE(rig.transport->isClosing());
    EXPECT_TRUE(context->promise->getIsHandled()) << "ended by the close, not by a time-out";
    std::this_thread::sleep_for(500ms);  // the reply has come and gone
    EXPECT_TRUE(device.answers().empty());
    EXPECT_EQ(rig.transport->queuedResponses(), 0u);
    EXPECT_EQ(context->promise->wait(), qv::IPromise::StatusError);
    EXPECT_EQ(errorText(*context->promise), "The camera has left.");

    auto after = device.echo("after close");  // sends nothing once closed, and fails at once
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rig.camera.requestCount(), 1u);
    EXPECT_EQ(after->promise->wait(), qv::IPromise::StatusError);
    EXPECT_EQ(errorText(*after->promise), "The camera has left.");
}

// A closed transport binds its port again and exchanges as before; its threads and descriptors
// are those of one open transport, however often it closes.
TEST(EthComm, AReopenedTransportExchangesOnTheSamePort) {
    NetRig rig;
    rig.camera.onRequest(EchoRequestType, echoReply());
    EchoDevice device(rig.transport, rig.camera.endpoint());
    const unsigned short port = rig.transport->getLocalPort();
    ASSERT_NE(port, 0);
    // The baseline is taken with the transport open and idle. One thread or descriptor left behind
    // per round would show as 20 too many at the end.
    const auto threads = qvtest::threadCount();
    const auto descriptors = qvtest::openDescriptorCount();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        rig.transport->close();
        EXPECT_EQ(rig.transport->getLocalPort(), 0) << "the socket is closed";
        rig.transport->reopen();
        EXPECT_FALSE(rig.transport->isClosing());
        // The transport has to remember the port it was bound to: binding to port 0 afresh would
        // give whatever port the system picked, and the camera's side would no longer match.
        EXPECT_EQ(rig.transport->getLocalPort(), port);
        auto context = device.echo("again " + std::to_string(round));
        EXPECT_EQ(context->promise->wait(), qv::IPromise::StatusDone) << errorText(*context->promise);
    }
    EXPECT_EQ(qvtest::threadCount(), threads);
    EXPECT_EQ(qvtest::openDescriptorCount(), descriptors);
}

TEST(EthComm, DestroyingTheTransportWhileItWaitsReturnsPromptly) {
    NetRig rig(1);
    auto device = std::make_unique<EchoDevice>(rig.transport, rig.camera.endpoint());
    auto context = device->echo("never answered");  // a completion now waits up to 10 s
    ASSERT_TRUE(rig.camera.waitForRequests(1, 2s));
    std::this_thread::sleep_for(50ms);
    // A weak pointer watches without owning. Work in progress can hold the transport beyond the
    // reset of the rig's pointer, so the test waits for the last owner to let go.
    std::weak_ptr<EthComm> watch = rig.transport;
    const auto start = std::chrono::steady_clock::now();
    // As a camera goes: close the transport, then let its parts and the transport go.
    rig.transport->close();
    // The device may go only after close(), because the open exchange still points to it as its
    // handler.
    device.reset();
    rig.transport.reset();
    while (!watch.expired() && std::chrono::steady_clock::now() - start < 5s) std::this_thread::sleep_for(1ms);
    // The loop above gives up after 5 s, so this check separates a transport that is never
    // released from one that is merely slow, which the next line catches.
    EXPECT_TRUE(watch.expired());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    // A transport nobody sent anything on goes at once, listen thread and all.
    auto idle = std::make_shared<EthComm>(0, rig.pool);
    const auto idleStart = std::chrono::steady_clock::now();
    idle.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - idleStart, 1s);
}

TEST(EthComm, FourThreadsExchangeThroughOneTransport) {
    NetRig rig(4);
    rig.camera.onRequest(EchoRequestType, echoReply());
    constexpr int exchanges = 25;
    std::vector<std::unique_ptr<EchoDevice>> devices;
    // The vector is filled before a thread starts, so it is not reallocated while the threads
    // index it. Each thread has a device, and thus a queue, of its own.
    for (int t = 0; t < 4; ++t) devices.push_back(std::make_unique<EchoDevice>(rig.transport, rig.camera.endpoint()));
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while earlier threads run; the rest
        // outlives the threads and is shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < exchanges; ++i) {
                auto context = devices[t]->echo("t" + std::to_string(t) + "#" + std::to_string(i),
                                                static_cast<unsigned>(t));
                if (context->promise->wait() == qv::IPromise::StatusDone) ++done;
                context->promise->release();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(done, 4 * exchanges);
    // The total of 100 would also fit replies given to the wrong device; 25 answers on each device
    // rule out an uneven split.
    for (const auto& device : devices) EXPECT_EQ(device->answers().size(), static_cast<std::size_t>(exchanges));
}

TEST(EthComm, WrongEndpointKindIsRefusedAndLeavesTheContextUnsent) {
    NetRig rig;
    EchoDevice device(rig.transport, rig.camera.endpoint());
    // prepare() builds the context without queueing it, which leaves room to swap its endpoint
    // before the send.
    auto context = device.prepare("usb?");
    context->endpoint = std::make_shared<UsbEndpoint>();
    // Caught by hand because EXPECT_THROW checks the type of an exception but not its text.
    try {
        rig.transport->sendMessage(context);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Supplied invalid endpoint type (expected Ethernet).");
    }
    // The endpoint is checked before the context is marked, so a refused send does not pass for
    // one in flight.
    EXPECT_FALSE(context->isSent);
    EXPECT_THROW(rig.transport->openDevice(context->endpoint), std::logic_error);
}

TEST(EthComm, SocketThatCannotBindKeepsItsErrorAndStillSends) {
    NetRig rig;
    // The emulator holds 127.0.0.1 on this port, so 0.0.0.0 on it is taken.
    auto blocked = std::make_shared<EthComm>(static_cast<short>(rig.camera.port()), rig.pool);
    EXPECT_FALSE(blocked->setupError().empty());
    EXPECT_TRUE(rig.transport->setupError().empty());
    EchoDevice device(blocked, rig.camera.endpoint());
    rig.camera.onRequest(EchoRequestType, echoReply());
    std::shared_ptr<MessageContext> context;
    EXPECT_NO_THROW(context = device.echo("unheard", 0, quickPromise(300ms)));
    EXPECT_EQ(context->promise->wait(), qv::IPromise::StatusError) << "its replies are never read";
}

TEST(EthComm, AStrayThatNobodyTakesStopsCountingAsArriving) {
    NetRig rig;
    rig.camera.sendTo(rig.transport->getLocalPort(), qvtest::responseFrame(GetCameraStatusType, {}));
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (rig.transport->queuedResponses() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(rig.transport->queuedResponses(), 1u);
    // The datagram stays queued, yet after 250 ms without a taker it is too old to count as
    // traffic. Otherwise one stray would make the transport look busy for good.
    std::this_thread::sleep_for(250ms);
    EXPECT_FALSE(rig.transport->processingResponses()) << "no exchange waits for it and it is old";
}

// An echo device whose handler takes its time, so that a dispatch is in progress while the
// transport closes.
class SlowEchoDevice : public EchoDevice {
public:
    using EchoDevice::EchoDevice;

    // The two flags bracket the handler: inHandler tells the test when to start closing, and
    // handlerDone is set last, so it is true only when the dispatch has nothing left to do here.
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override {
        inHandler = true;
        std::this_thread::sleep_for(400ms);
        const bool mine = EchoDevice::receiveMessage(response, std::move(sender), std::move(context));
        handlerDone = true;
        return mine;
    }

    std::atomic<bool> inHandler{false};
    std::atomic<bool> handlerDone{false};
};

TEST(EthComm, EveryCloseReturnsOnlyOnceTheTransportIsClosed) {
    NetRig rig;
    rig.camera.onRequest(EchoRequestType, echoReply());
    SlowEchoDevice device(rig.transport, rig.camera.endpoint());
    device.echo("slow");
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!device.inHandler && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // Checked before the closing thread exists, as a return with a joinable thread would call
    // std::terminate.
    ASSERT_TRUE(device.inHandler);

    std::thread first([&rig] { rig.transport->close(); });
    std::this_thread::sleep_for(50ms);
    // The handler sleeps for 400 ms and about 50 have passed, so this call has some 350 ms to
    // wait. handlerDone is read before the join, because joining first would hide a second close
    // that returned early.
    rig.transport->close();
    EXPECT_TRUE(device.handlerDone) << "a second close must not return while the first still waits for a dispatch";
    first.join();
}

TEST(EthComm, ProcessingResponsesFollowsTheQueue) {
    NetRig rig;
    EXPECT_FALSE(rig.transport->processingResponses()) << "nothing received yet";
    rig.camera.sendTo(rig.transport->getLocalPort(), qvtest::responseFrame(GetCameraStatusType, {}));
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (rig.transport->queuedResponses() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(rig.transport->availablePackets(), 1u);
    // A queued datagram counts as activity while it is fresh, even though no exchange waits for
    // it.
    EXPECT_TRUE(rig.transport->processingResponses());
    EXPECT_NE(rig.transport->lastResponse(), 0);
    rig.transport->emptyResponses();
    // Emptying the queue is not enough: the time of the last response counts too, so it has to
    // grow old first.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(rig.transport->processingResponses()) << "queue empty and the last one is old";
}

}  // namespace

namespace {

// A reader that loops on receiveMessage (as the image reassembly does) sleeps while nothing
// comes: each call blocks for about 150 ms instead of returning at once.
TEST(EthComm, ReaderLoopingOnReceiveBlocksWhileNothingArrives) {
    NetRig rig;
    EchoDevice device(rig.transport, rig.camera.endpoint());
    auto context = device.prepare("reader");
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 600ms) {
        rig.transport->receiveMessage(context);
        ++calls;
    }
    // At about 150 ms a call, receives start near 0, 150, 300 and 450 ms, with perhaps a fifth
    // just before 600; 6 leaves some room. A receive that returned at once would be called far
    // more often.
    EXPECT_LE(calls, 6) << "600 ms of reading took " << calls << " receives";
}

TEST(EthComm, DatagramQueueIsBoundedAndDropsTheOldest) {
    NetRig rig;
    // Builds a queue entry as if it had been received: the buffer has the full datagram size, and
    // `bytes` tells how much of it the frame fills.
    auto entry = [](std::uint8_t type) {
        auto datagram = std::make_shared<EthComm::response_ctx>();
        datagram->buffer = std::make_shared<std::array<char, EthComm::c_datagramSize>>();
        const auto frame = qvtest::responseFrame(type, {});
        std::memcpy(datagram->buffer->data(), frame.data(), frame.size());
        datagram->bytes = frame.size();
        return datagram;
    };
    rig.transport->appendResponse(entry(GetCameraStatusType));  // the oldest
    // With the status datagram this makes one more than the limit, so exactly one entry has to go.
    // Appending directly keeps the count exact, as no socket can lose a datagram.
    for (std::size_t i = 0; i < EthComm::c_maxQueuedDatagrams; ++i) rig.transport->appendResponse(entry(PacketRequestType));
    EXPECT_EQ(rig.transport->queuedResponses(), EthComm::c_maxQueuedDatagrams);
    EXPECT_EQ(rig.transport->drops().overflowed, 1u);

    // The status datagram was the one dropped: a status reader finds nothing.
    ResponseRecorder reader;
    auto status = commtest::readerContext(GetCameraStatusType, rig.camera.endpoint(), &reader);
    rig.transport->receiveMessage(status);
    EXPECT_TRUE(reader.lengths().empty());
    // The reader asked for a status, so the packets it passed over must still be queued for their
    // own reader.
    EXPECT_EQ(rig.transport->queuedResponses(), EthComm::c_maxQueuedDatagrams);
}

}  // namespace
