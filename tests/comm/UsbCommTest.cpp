// The USB transport against the simulated bridge.
#include <gtest/gtest.h>

#include "support/Deadline.h"

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "Waiting.h"
#include "comm/Promise.h"
#include "comm/UsbComm.h"
#include "protocol/Message.h"
#include "support/SimulatedBridge.h"
#include "support/UsbTestKit.h"

namespace {

using namespace std::chrono_literals;
using sim::Bytes;
using Strings = std::vector<std::string>;

// Fills the buffer with a rising pattern, so a lost, repeated or shifted byte shows up in a
// comparison. The cast to char wraps every 256 bytes: counting(3) gives 1, 2, 3, while
// counting(100000) repeats the pattern. A count of zero gives an empty body.
Bytes counting(std::size_t count, int from = 1) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(from + static_cast<int>(i));
    return bytes;
}

// Takes `a` by value and appends to that copy, so a caller's own buffer stays as it was and a
// temporary header can be passed straight in.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The error text of a settled promise (the promise hands it out once wait() has taken the outcome).
std::string errorOf(const std::shared_ptr<MessageContext>& context) {
    // The status is checked first because wait() on an unsettled promise could hold the test up.
    // Such a context yields "(not settled)", which differs from the empty text of a successful
    // exchange.
    const auto status = context->promise->getStatus();
    if (status != qv::IPromise::StatusDone && status != qv::IPromise::StatusError) return "(not settled)";
    try {
        context->promise->wait();
    } catch (const std::future_error&) {
        // waited on before: the text is already there
    }
    char text[1024];
    // The length goes in as the room in the buffer and is then used as the length of the text, so
    // the string is built from that count and not from a terminating zero.
    unsigned long length = sizeof text;
    context->promise->getLastError(text, length);
    return std::string(text, length);
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size comparison has to come first: with a text shorter than `end`, the unsigned
    // subtraction would wrap to a huge position and compare() would throw std::out_of_range.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

using qvtest::finishesWithin;

// Member order matters here. makeComm() runs as the initialiser of `comm` and uses `bridge` and
// `handler`, so both must be declared above it. Destruction runs the other way: the transport goes
// first and can still close its handles through the installed API and the simulated bridge.
class UsbCommTest : public ::testing::Test {
protected:
    std::unique_ptr<UsbComm> makeComm(IOHandler* registered = nullptr) {
        auto made = std::make_unique<UsbComm>(registered);
        // Configuration pauses go to the call log instead of taking their time; the 1 ms polls
        // for input stay real, since the simulated device's replies run on real time.
        made->setSleeper([log = bridge.get()](std::chrono::milliseconds duration) {
            if (duration > 1ms) {
                // A pause of 50 ms appears in the log as "sleep(50)", in sequence with the FT_
                // calls, which lets the discovery test check where each pause falls. The lambda
                // holds a plain pointer to the bridge, so a transport made here must not outlive
                // the fixture's bridge.
                log->note("sleep(" + std::to_string(duration.count()) + ")");
            } else {
                std::this_thread::sleep_for(duration);
            }
        });
        // Each call points the shared handler at the newest transport. A test that makes a second
        // one therefore also redirects what the handler queues from then on.
        handler.setComm(made.get());
        return made;
    }

    std::shared_ptr<MessageContext> echoContext(const std::shared_ptr<Endpoint>& endpoint, const Bytes& payload,
                                                BodyType responseType = EchoRequestType,
                                                MessagePriority priority = PriorityNormal) {
        // The request is an echo whatever the arguments; `responseType` changes just the template
        // the reply is matched against. That is how a test gets packet-stream behaviour by passing
        // PacketRequestType, without building a packet request.
        return std::make_shared<MessageContext>(sim::echoRequest(payload, endpoint),
                                                sim::responseTemplate(responseType), endpoint, priority, &handler,
                                                "UsbCommTest");
    }

    // One exchange on a directly opened device, returning its context.
    std::shared_ptr<MessageContext> exchange(sim::SimulatedDevice& device, const Bytes& payload,
                                             BodyType responseType = EchoRequestType) {
        auto context = echoContext(sim::openDirect(*bridge, device), payload, responseType);
        // The USB transport runs the whole exchange inside sendMessage(), so callers can look at
        // the promise, the handler and the call log as soon as this helper returns, with no
        // waiting.
        comm->sendMessage(context);
        return context;
    }

    // Shared ownership, because the installed API holds the same bridge that the tests script and
    // inspect.
    std::shared_ptr<sim::SimulatedBridge> bridge = std::make_shared<sim::SimulatedBridge>();
    sim::ScopedFtdiApi installed{bridge};
    sim::RecordingHandler handler;
    std::unique_ptr<UsbComm> comm = makeComm();
};

// A request header takes 9 bytes and a reply header 10. With 12 body bytes the transport writes 21
// bytes, then reads 10 and 12; with an empty body it writes 9 and reads just the 10.
TEST_F(UsbCommTest, ExchangeIsSettledBeforeSendMessageReturnsAndReadsHeaderThenBody) {
    for (const std::size_t length : {12, 0}) {
        SCOPED_TRACE(length);
        auto& device = bridge->addDevice();
        device.onWrite(sim::echoBack());
        // Handles are logged by device index, and each round adds a device, so the first round
        // expects "#0" and the second "#1". The exact comparisons below also count on the log
        // holding nothing from the earlier round.
        const std::string id = "#" + std::to_string(device.index());

        const Bytes payload = counting(length);
        const auto context = exchange(device, payload);

        EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusDone);
        EXPECT_EQ(errorOf(context), "");
        EXPECT_TRUE(context->isSent);
        ASSERT_FALSE(handler.echoes().empty());
        EXPECT_EQ(handler.echoes().back(), payload);
        EXPECT_EQ(bridge->callsStartingWith("FT_Write"), Strings{"FT_Write(" + id + "," + std::to_string(9 + length) + ")"});
        // No body read for an empty body; no footer over USB.
        Strings reads{"FT_Read(" + id + ",10)"};
        if (length != 0) reads.push_back("FT_Read(" + id + ",12)");
        EXPECT_EQ(bridge->callsStartingWith("FT_Read"), reads);
    }
}

TEST_F(UsbCommTest, ReplyBytesSplitAtAnyBoundaryAreGatheredIntoOneResponse) {
    // Each set lists the offsets at which the 16-byte reply (10 of header, 6 of body) is cut. {3,
    // 10, 14} delivers pieces of 3, 7, 4 and 2 bytes; 9, 10 and 11 sit just before, on and just
    // after the end of the header.
    const std::vector<std::vector<std::size_t>> cutSets = {{1}, {9}, {10}, {11}, {3, 10, 14}, {10, 11, 12, 13}};
    for (const auto& cuts : cutSets) {
        auto& device = bridge->addDevice();
        device.onWrite(sim::echoBack(0us, cuts, 2ms));
        const Bytes payload = counting(6, 40);
        const auto context = exchange(device, payload);
        EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusDone) << errorOf(context);
    }
    // The handler is shared by all the rounds, so one response per cut set proves that no reply
    // was split into two or dropped.
    EXPECT_EQ(handler.responses(), cutSets.size());
}

TEST_F(UsbCommTest, AContextAlreadySentGoesOutAgainAndOneWithoutAnswerIsDoneAfterTheWrite) {
    auto& device = bridge->addDevice();
    device.onWrite(sim::echoBack());
    const auto endpoint = sim::openDirect(*bridge, device);
    const auto context = echoContext(endpoint, counting(3));
    comm->sendMessage(context);
    // `isSent` is already true from the first send, yet a resend must write the frame again and
    // read a second answer. A packet re-request depends on this.
    comm->resendMessage(context);
    EXPECT_EQ(device.writtenFrames().size(), 2u);
    EXPECT_EQ(handler.responses(), 2u);

    // The final `false` says that no answer is expected, which is why a null response template is
    // acceptable here. Without that argument the same null template fails the exchange, as the
    // misuse test below shows.
    auto silent = std::make_shared<MessageContext>(sim::echoRequest(counting(2), endpoint), nullptr, endpoint,
                                                   PriorityNormal, &handler, "NoAnswer", false);
    // The two exchanges above have logged reads of their own; without clearing them the check for
    // no FT_Read would fail.
    bridge->clearCalls();
    comm->sendMessage(silent);
    EXPECT_EQ(silent->promise->getStatus(), qv::IPromise::StatusDone);
    EXPECT_TRUE(bridge->callsStartingWith("FT_Read").empty());
}

TEST_F(UsbCommTest, DiscoveryResetsThenConfiguresTheBridgeForSynchronousFifoThenAsksIt) {
    auto& device = bridge->addDevice(0x0403, 0x6014);
    device.onWrite(sim::echoBack());
    auto discovery = std::make_shared<UsbEndpoint>();
    const auto request = sim::echoRequest({7, 7, 7}, discovery);

    comm->queryDevices(request, sim::responseTemplate(), discovery, &handler);

    // The log prints numbers in decimal: vendor 0x0403 is 1027 and product 0x6014 is 24596. The
    // order is part of the expectation: mode 0 resets the bridge before mode 64 selects
    // synchronous FIFO, and the purge comes before the first write so that old bytes can't pass
    // for an answer. The write is 9 header bytes plus 3 of payload.
    const Strings expected = {
        "FT_SetVIDPID(1027,24596)", "FT_CreateDeviceInfoList()", "FT_GetDeviceInfoList(1)",
        "FT_Open(0)",               "FT_SetBitMode(#0,255,0)",   "sleep(50)",
        "FT_SetBitMode(#0,255,64)", "FT_SetLatencyTimer(#0,2)",  "FT_SetTimeouts(#0,200,150)",
        "FT_SetUSBParameters(#0,65536,65536)", "FT_SetFlowControl(#0,256,0,0)", "sleep(100)",
        "FT_GetStatus(#0)",         "FT_Purge(#0,3)",            "sleep(20)",
        "FT_GetStatus(#0)",         "FT_Write(#0,12)",
    };
    const Strings calls = bridge->calls();
    // Only the beginning of the log is compared, since the number of status polls that follow
    // depends on when the reply arrives. This check must stop the test when the log is too short,
    // or the range below would run past its end.
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(Strings(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
    EXPECT_EQ(handler.echoes(), (std::vector<Bytes>{Bytes{7, 7, 7}}));
}

// The four devices get indexes 0 to 3. Index 1 has another product number and is not opened; index
// 2 matches but refuses to open. Neither may end the round early, so index 3 is still asked.
TEST_F(UsbCommTest, DiscoveryAsksEveryMatchingDeviceSkipsOthersAndClosesThemAtTheEnd) {
    auto& first = bridge->addDevice(0x0403, 0x6014);
    auto& other = bridge->addDevice(0x0403, 0x6001);
    auto& refusing = bridge->addDevice(0x0403, 0x6014);
    auto& last = bridge->addDevice(0x0403, 0x6014);
    sim::Faults openFails;
    openFails.openFails = true;
    refusing.setFaults(openFails);
    for (auto* device : {&first, &other, &refusing, &last}) device->onWrite(sim::echoBack());

    auto discovery = std::make_shared<UsbEndpoint>();
    comm->queryDevices(sim::echoRequest({1}, discovery), sim::responseTemplate(), discovery, &handler);

    EXPECT_EQ(bridge->callsStartingWith("FT_Open"), (Strings{"FT_Open(0)", "FT_Open(2)", "FT_Open(3)"}));
    // A handle appears in the log as "(#n", so these searches prove that nothing was called on the
    // skipped device or on the one that failed to open, not even a close.
    for (const auto& call : bridge->calls()) {
        EXPECT_EQ(call.find("(#1"), std::string::npos) << call;
        EXPECT_EQ(call.find("(#2"), std::string::npos) << call;
    }
    EXPECT_EQ(first.writtenFrames().size(), 1u);
    EXPECT_EQ(last.writtenFrames().size(), 1u);
    EXPECT_TRUE(other.writtenFrames().empty());
    EXPECT_EQ(handler.responses(), 2u);
    // Quiet, but kept for the gateway's log.
    EXPECT_EQ(comm->lastErrorText(), "Could not open USB device 2: permission denied");

    bridge->clearCalls();
    // Destroying the transport closes the handles that discovery opened. Device 2 never had one,
    // so it gets no FT_Close.
    comm.reset();
    EXPECT_EQ(bridge->callsStartingWith("FT_Close"), (Strings{"FT_Close(#0)", "FT_Close(#3)"}));
    EXPECT_FALSE(first.isOpen());
    EXPECT_FALSE(last.isOpen());
}

// Two failures in a row on one transport: first an empty bus, then a bus with a device whose
// listing is refused. The second text must replace the first. Neither failure throws; the text is
// how a caller learns of it.
TEST_F(UsbCommTest, ListingFailuresAskNoDeviceAndLeaveTheirTextBehind) {
    auto discovery = std::make_shared<UsbEndpoint>();
    comm->queryDevices(sim::echoRequest({1}, discovery), sim::responseTemplate(), discovery, &handler);
    EXPECT_EQ(comm->lastErrorText(), "No USB devices found");

    bridge->addDevice();
    bridge->setListingFails(true);
    comm->queryDevices(sim::echoRequest({1}, discovery), sim::responseTemplate(), discovery, &handler);
    EXPECT_EQ(comm->lastErrorText(), "Could not populate USB device info list: access to the USB bus denied");
    EXPECT_TRUE(bridge->callsStartingWith("FT_Open").empty());
    EXPECT_EQ(handler.responses(), 0u);
}

TEST_F(UsbCommTest, NoAnswerFailsWithFailedToRetrieveHeaderAfterThirtyPolls) {
    auto& device = bridge->addDevice();
    const auto context = exchange(device, counting(4));

    EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusError);
    EXPECT_EQ(errorOf(context), "Failed to retrieve header");
    EXPECT_EQ(handler.responses(), 0u);
    // One status call drains before the write; then 30 polls, 1 ms apart, and the 31st call ends
    // the wait whatever it says.
    const Strings calls = bridge->calls();
    // The count starts at the write (9 header bytes plus 4 of payload), so the status call of the
    // drain before it is left out. `calls` is one copy of the log because both iterators must come
    // from the same vector.
    const auto write = std::find(calls.begin(), calls.end(), "FT_Write(#0,13)");
    ASSERT_NE(write, calls.end());
    EXPECT_EQ(std::count(write, calls.end(), "FT_GetStatus(#0)"), 31);
    EXPECT_TRUE(bridge->callsStartingWith("FT_Read").empty());
}

TEST_F(UsbCommTest, ShortWriteFailsWithTheCountsSentAndExpected) {
    auto& device = bridge->addDevice();
    sim::Faults faults;
    // The bridge reports 5 bytes taken out of the 12 in the frame (9 of header, 3 of payload),
    // which gives the "5/12" in the text.
    faults.writeReports = 5;
    device.setFaults(faults);
    device.onWrite(sim::echoBack());

    const auto context = exchange(device, counting(3));

    const std::string text = errorOf(context);
    EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusError);
    // The handle's value in the middle of the message is not predictable, so the text is checked
    // from both ends and the value itself is left out.
    EXPECT_EQ(text.rfind("Could not send message via USB to device with handle=0x", 0), 0u) << text;
    EXPECT_TRUE(endsWith(text, ", sent/expected=5/12")) << text;
    // A short write must not mark the context as sent. The device is scripted to answer, yet no
    // read may follow: the exchange ends at the failed write and doesn't wait for a reply.
    EXPECT_FALSE(context->isSent);
    EXPECT_TRUE(bridge->callsStartingWith("FT_Read").empty());
}

TEST_F(UsbCommTest, LeftoverBytesAreDrainedBeforeTheWrite) {
    auto& device = bridge->addDevice();
    device.onWrite(sim::echoBack());
    const auto endpoint = sim::openDirect(*bridge, device);
    // This stale reply is 10 header bytes plus 20 of body, hence the single read of 30 before the
    // write. Without that drain its header would be taken as the answer to the next request, and
    // the wrong payload would reach the handler.
    device.schedule(sim::echoReply(counting(20, 90)));  // an answer nobody waited for

    const Bytes payload = counting(5);
    comm->sendMessage(echoContext(endpoint, payload));

    const Strings calls = bridge->calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(Strings(calls.begin(), calls.begin() + 3),
              (Strings{"FT_GetStatus(#0)", "FT_Read(#0,30)", "FT_Write(#0,14)"}));
    EXPECT_EQ(handler.echoes(), std::vector<Bytes>{payload});
}

TEST_F(UsbCommTest, LargeBodyIsReadInChunksOfAtMost63448Bytes) {
    auto& device = bridge->addDevice();
    // The body needs two reads after the header: 63448 bytes and then the remaining 36552,
    // together 100000.
    const Bytes body = counting(100000);
    device.onWrite([&](sim::SimulatedDevice& target, const Bytes&) {
        target.schedule(concat(sim::SimulatedBridge::responseHeader(EchoRequestType, 100000), body));
    });

    const auto context = exchange(device, counting(1));

    EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusDone) << errorOf(context);
    EXPECT_EQ(bridge->callsStartingWith("FT_Read"),
              (Strings{"FT_Read(#0,10)", "FT_Read(#0,63448)", "FT_Read(#0,36552)"}));
    ASSERT_EQ(handler.echoes().size(), 1u);
    EXPECT_EQ(handler.echoes()[0], Bytes(body.begin(), body.begin() + 255));  // an echo keeps 255
}

// Replies that break off, lie about their length or fail: the exchange fails, no handler sees
// zeros or foreign bytes as data, and nothing is allocated on a length from the wire.
TEST_F(UsbCommTest, BrokenRepliesFailTheExchangeWithoutReachingTheHandler) {
    const Bytes good = sim::echoReply(counting(12));
    Bytes badStart = good;
    badStart[0] = 0x00;
    struct Case {
        const char* name;
        Bytes reply;
        sim::Faults faults;
        const char* error;
    };
    // Both arguments count the calls that still succeed before the failure starts; -1 means no
    // failure. Status gets 1 because the drain before the write uses one call, so the first poll
    // for the reply fails. A read count of 0 breaks the header read, and 1 lets the header through
    // and breaks the body read.
    auto failing = [](long statusAfter, long readAfter) {
        sim::Faults faults;
        faults.statusFailsAfter = statusAfter;
        faults.readFailsAfter = readAfter;
        return faults;
    };
    // `good` is 22 bytes long. Its first 16 hold the header and 6 of the 12 body bytes, so the
    // failure names the body; its first 6 don't complete the header. The two length cases arrive
    // with a valid header, so they too are reported as body failures.
    const std::vector<Case> cases = {
        {"body cut off midway", Bytes(good.begin(), good.begin() + 16), {}, "Failed to retrieve body"},
        {"header cut off", Bytes(good.begin(), good.begin() + 6), {}, "Failed to retrieve header"},
        {"absurd body length", concat(sim::SimulatedBridge::responseHeader(EchoRequestType, 0xFFFFFFF0u), counting(3000)),
         {}, "Failed to retrieve body"},
        {"body one byte over the largest",
         concat(sim::SimulatedBridge::responseHeader(EchoRequestType, UsbComm::c_maxBodyLength + 1), counting(100)),
         {}, "Failed to retrieve body"},
        {"header that is not one", badStart, {}, "Failed to retrieve header"},
        {"status fails while waiting", good, failing(1, -1), "Failed to retrieve header"},
        {"header read fails", good, failing(-1, 0), "Failed to retrieve header"},
        {"body read fails", good, failing(-1, 1), "Failed to retrieve body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A device of its own for each case keeps faults and leftover bytes from reaching the next
        // one. The reply is captured by value because the device keeps the callback beyond this
        // round.
        auto& device = bridge->addDevice();
        device.setFaults(c.faults);
        const Bytes reply = c.reply;
        device.onWrite([reply](sim::SimulatedDevice& target, const Bytes&) { target.schedule(reply); });

        const auto context = exchange(device, counting(2));

        EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusError);
        EXPECT_EQ(errorOf(context), c.error);
        // Checked in each round although the handler is shared: the count must stay at zero
        // through all the cases.
        EXPECT_EQ(handler.responses(), 0u);
    }
}

TEST_F(UsbCommTest, ReplyOutOfStepIsDrainedSoTheNextExchangeStartsClean) {
    auto& device = bridge->addDevice();
    device.onWrite([](sim::SimulatedDevice& target, const Bytes&) {
        // The header claims 0x7FFFFFFF bytes while 5000 follow. After the failure those 5000 must
        // be gone, or the next exchange would read its header from the middle of them.
        target.schedule(concat(sim::SimulatedBridge::responseHeader(EchoRequestType, 0x7FFFFFFF), counting(5000)));
    });
    const auto context = exchange(device, counting(2));
    EXPECT_EQ(errorOf(context), "Failed to retrieve body");
    EXPECT_EQ(device.unreadBytes(), 0u);
}

TEST_F(UsbCommTest, DrainsOfAStreamThatNeverPausesEndInTimeAndReadInChunks) {
    auto& device = bridge->addDevice();
    const auto endpoint = sim::openDirect(*bridge, device);
    sim::Faults endless;
    // The fault is set after the device is opened, so it affects just the exchange and the close.
    // A drain that ran until the input was empty would not finish here; it has to give up by
    // itself.
    endless.endlessInput = 200000;
    device.setFaults(endless);

    // The outcome of this exchange is left open, since what it reads as a header is arbitrary.
    // What counts is that sendMessage() and then closeDevice() return in time.
    finishesWithin(10s, [&] { comm->sendMessage(echoContext(endpoint, counting(2))); });
    finishesWithin(10s, [&] { comm->closeDevice(*endpoint); });

    const Strings reads = bridge->callsStartingWith("FT_Read");
    ASSERT_FALSE(reads.empty());
    for (const auto& read : reads) {
        // The two sizes are a full chunk of a drain and the header read of the exchange. Any other
        // size would mean that a drain asked for all the queued input at once.
        EXPECT_TRUE(read == "FT_Read(#0,63448)" || read == "FT_Read(#0,10)") << read;
    }
    EXPECT_EQ(bridge->callsStartingWith("FT_Close"), Strings{"FT_Close(#0)"});
    EXPECT_FALSE(device.isOpen());
}

TEST_F(UsbCommTest, CloseDeviceClosesTheHandleWhateverTheDrainMeets) {
    struct Case {
        const char* name;
        long statusFailsAfter;
        long readFailsAfter;
        const char* error;
        std::size_t reads;
    };
    // The columns are the successful status calls, the successful reads, the text left behind and
    // the reads attempted. A failing status call means the drain never learns how much to read, so
    // no read is made; a failing read is still logged as one attempt.
    const Case cases[] = {
        {"drained cleanly", -1, -1, "", 1},
        {"status fails", 0, -1, "Failed to retrieve USB Status: status failed", 0},
        {"read fails", -1, 0, "Failed to read USB buffer: read failed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& device = bridge->addDevice();
        const auto endpoint = sim::openDirect(*bridge, device);
        device.schedule(counting(70));
        sim::Faults faults;
        faults.statusFailsAfter = c.statusFailsAfter;
        faults.readFailsAfter = c.readFailsAfter;
        device.setFaults(faults);
        // A new transport per case, so `lastErrorText()` starts empty and a text from the previous
        // case can't be mistaken for this one's.
        auto closer = makeComm();

        closer->closeDevice(*endpoint);

        const std::string index = std::to_string(device.index());
        EXPECT_EQ(bridge->callsStartingWith("FT_Close"), Strings{"FT_Close(#" + index + ")"});
        EXPECT_EQ(bridge->callsStartingWith("FT_Read").size(), c.reads);
        EXPECT_FALSE(device.isOpen());
        EXPECT_EQ(closer->lastErrorText(), c.error);
    }
    // Endpoints of another kind, or without a handle, are left alone.
    NetEndpoint network("127.0.0.1", 1);
    UsbEndpoint unopened;
    // With the log empty, the check below proves that neither close reached the API at all, not
    // even with a status call.
    bridge->clearCalls();
    comm->closeDevice(network);
    comm->closeDevice(unopened);
    EXPECT_TRUE(bridge->calls().empty());
}

TEST_F(UsbCommTest, ExchangesFromTwoHostThreadsOnOneHandleNeverInterleave) {
    auto& device = bridge->addDevice();
    // Replies come late and in pieces, so that an overlapping exchange would steal or drain them.
    device.onWrite(sim::echoBack(300us, {4, 10, 12}, 200us));
    const auto endpoint = sim::openDirect(*bridge, device);
    // Each thread has a handler of its own, so an answer that went to the wrong exchange would
    // show up in the other part's list and break both comparisons at the end.
    sim::RecordingHandler camera(comm.get());
    sim::RecordingHandler sensor(comm.get());
    constexpr int c_exchanges = 25;

    auto run = [&](sim::RecordingHandler& part, int tag, std::vector<Bytes>& sent,
                   std::vector<std::shared_ptr<MessageContext>>& contexts) {
        for (int i = 0; i < c_exchanges; ++i) {
            // The first two bytes make each payload unique: the thread's tag and the number of the
            // exchange. With 8 body bytes the reply has 18, cut after 4, 10 and 12, which leaves
            // gaps inside the header and the body for another exchange to break into.
            sent.push_back(Bytes{static_cast<char>(tag), static_cast<char>(i), 1, 2, 3, 4, 5, 6});
            contexts.push_back(std::make_shared<MessageContext>(sim::echoRequest(sent.back(), endpoint),
                                                                sim::responseTemplate(), endpoint, PriorityNormal,
                                                                &part, "part"));
            // Each thread starts its next exchange after this call returns, so its answers must
            // arrive in the order of sending. The vectors belong to one thread each and are read
            // after the joins, so they need no lock.
            comm->sendMessage(contexts.back());
        }
    };
    std::vector<Bytes> cameraSent, sensorSent;
    std::vector<std::shared_ptr<MessageContext>> cameraContexts, sensorContexts;
    std::thread cameraThread([&] { run(camera, 1, cameraSent, cameraContexts); });
    std::thread sensorThread([&] { run(sensor, 2, sensorSent, sensorContexts); });
    cameraThread.join();
    sensorThread.join();

    for (const auto* contexts : {&cameraContexts, &sensorContexts}) {
        for (const auto& context : *contexts) {
            EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusDone) << errorOf(context);
        }
    }
    EXPECT_EQ(camera.echoes(), cameraSent);
    EXPECT_EQ(sensor.echoes(), sensorSent);
}

TEST_F(UsbCommTest, FailurePathSendsTheNextRequestBeforeTheQueueingCallReturnsWithoutDeadlock) {
    // makeComm() points the handler at the new transport before the assignment destroys the old
    // one, so the handler isn't left with a dead pointer in between.
    comm = makeComm(&handler);  // a registered handler: a failed exchange sends the next request
    auto& device = bridge->addDevice();
    std::atomic<int> writes{0};
    const auto echo = sim::echoBack();
    device.onWrite([&](sim::SimulatedDevice& target, const Bytes& frame) {
        // The first frame written is the urgent request and gets an error status; the later one
        // gets its echo. The counter is atomic because the second write may come from a different
        // thread than the first.
        if (writes++ == 0) {
            target.schedule(sim::echoReply(counting(3), 129));  // the camera is busy
        } else {
            echo(target, frame);
        }
    });
    const auto endpoint = sim::openDirect(*bridge, device);
    const auto failing = echoContext(endpoint, counting(3), EchoRequestType, PriorityHighest);
    const Bytes nextPayload = counting(4, 60);
    const auto next = echoContext(endpoint, nextPayload, EchoRequestType, PriorityNormal);
    // Pushed without being sent, so that it is waiting in the queue when the urgent request fails.
    // Queueing `failing` sends that one first because of its priority; its failure then sends
    // `next`, all within the one queueMessage() call.
    handler.pushMessage(next);

    finishesWithin(10s, [&] { handler.queueMessage(failing); });

    EXPECT_EQ(failing->promise->getStatus(), qv::IPromise::StatusError);
    // Just the start of the text is compared, up to the line break after the status number; what
    // follows it is not this test's concern.
    EXPECT_EQ(errorOf(failing).rfind("Encountered an API error (129)\n", 0), 0u) << errorOf(failing);
    EXPECT_EQ(next->promise->getStatus(), qv::IPromise::StatusDone) << errorOf(next);
    // The busy reply carried three bytes of body, and those must not appear here: a reply with an
    // error status fails the exchange and is not passed on as an echo.
    EXPECT_EQ(handler.echoes(), std::vector<Bytes>{nextPayload});
    EXPECT_EQ(writes.load(), 2);
}

TEST_F(UsbCommTest, ProcessingResponsesReportsQueuedOrRecentInput) {
    EXPECT_FALSE(comm->processingResponses());
    auto& device = bridge->addDevice();
    device.onWrite(sim::echoBack());
    const auto endpoint = sim::openDirect(*bridge, device);
    comm->sendMessage(echoContext(endpoint, counting(2)));
    EXPECT_TRUE(comm->processingResponses());  // a byte arrived just now

    // A real sleep of the test itself, not one through the transport's sleeper, and longer than
    // the 150 ms window, so that the last byte no longer counts as recent.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(comm->processingResponses());  // quiet for longer than 150 ms

    device.schedule(counting(30));
    // Waiting past the window again rules out recent arrival as the reason, so the answer rests on
    // the 30 unread bytes alone.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(comm->processingResponses());  // bytes are waiting, however old
}

TEST_F(UsbCommTest, PauseInAPacketStreamLeavesThePromiseToTheReassembly) {
    auto& device = bridge->addDevice();
    const auto endpoint = sim::openDirect(*bridge, device);

    // The packet template makes the difference. The same silence under an echo template ends in
    // "Failed to retrieve header", but a packet stream may just be pausing, so the promise stays
    // at StatusSent and the reader decides when to give up.
    const auto context = echoContext(endpoint, counting(2), PacketRequestType);
    comm->sendMessage(context);
    EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusSent);
    EXPECT_FALSE(context->promise->getIsHandled());

    comm->receiveMessage(context);  // the reassembly's next read
    EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusSent);
    EXPECT_FALSE(context->promise->getIsHandled());

    // A failing device is not a pause.
    sim::Faults faults;
    // With 0 the very next status call fails. The transport must tell this apart from silence: the
    // device can't deliver any more, so the promise is settled with an error even for a packet
    // stream.
    faults.statusFailsAfter = 0;
    device.setFaults(faults);
    comm->receiveMessage(context);
    EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusError);
    EXPECT_EQ(errorOf(context), "Failed to retrieve header");
}

TEST_F(UsbCommTest, PacketStreamIsReadOnePacketPerReceiveUntilItPauses) {
    auto& device = bridge->addDevice();
    const auto endpoint = sim::openDirect(*bridge, device);
    // By returning false the handler keeps the exchange open after each packet; that is why the
    // promise is still unhandled at the end.
    handler.setAnswer([](const Message&) { return false; });  // the image is not complete yet
    const auto context = echoContext(endpoint, counting(2), PacketRequestType);
    Bytes stream;
    for (std::uint16_t id = 0; id < 5; ++id) stream = concat(stream, sim::packetReply(id, 300));
    // The cuts ignore the borders between packets, so a receive may find part of a packet, or the
    // end of one together with the start of the next. It must wait for the rest and leave the
    // following packet's bytes in place.
    device.scheduleSplit(stream, {7, 610, 611, 1300, 2900}, 1ms);

    // Five receives take one packet each, and the sixth meets the pause. It must neither repeat a
    // packet nor settle the promise.
    for (int i = 0; i < 6; ++i) comm->receiveMessage(context);

    const std::vector<std::pair<std::uint16_t, std::size_t>> expected = {{0, 300}, {1, 300}, {2, 300}, {3, 300}, {4, 300}};
    EXPECT_EQ(handler.packets(), expected);
    EXPECT_FALSE(context->promise->getIsHandled());
    EXPECT_EQ(device.unreadBytes(), 0u);
}

TEST_F(UsbCommTest, MisuseIsRefusedWithAnErrorNamingTheMistake) {
    auto network = std::make_shared<NetEndpoint>("127.0.0.1", 1);
    auto wrongKind = std::make_shared<MessageContext>(sim::echoRequest({1}, std::make_shared<UsbEndpoint>()), sim::responseTemplate(),
                                                      network, PriorityNormal, &handler);
    // try and catch instead of EXPECT_THROW, because the text is checked too. The two mistakes
    // raise unrelated types, runtime_error here and logic_error below, and an exception of the
    // wrong type would escape and fail the test.
    try {
        comm->sendMessage(wrongKind);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Supplied invalid endpoint type (expected USB).");
    }
    try {
        comm->openDevice(network);
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "The method or operation is not implemented.");
    }
    // Null contexts are ignored by both calls: the test goes on only if neither throws.
    comm->sendMessage(nullptr);
    comm->receiveMessage(nullptr);

    auto& device = bridge->addDevice();
    device.onWrite(sim::echoBack());
    const auto endpoint = sim::openDirect(*bridge, device);
    auto noTemplate = std::make_shared<MessageContext>(sim::echoRequest({1}, endpoint), nullptr, endpoint,
                                                       PriorityNormal, &handler);
    // Unlike the wrong endpoint type, a missing template does not throw. The context itself is
    // usable, so the mistake is reported through its promise.
    comm->sendMessage(noTemplate);
    EXPECT_EQ(errorOf(noTemplate), "No response type provided in message context");

    EXPECT_EQ(comm->getFooterType(), NoFooterType);
    EXPECT_FALSE(comm->isBusy());
    EXPECT_EQ(comm->availablePackets(), 0u);
    EXPECT_EQ(comm->processedResponses(), 0u);
    EXPECT_EQ(comm->queuedResponses(), 0u);
}

TEST_F(UsbCommTest, BridgeIdentifiersComeFromTheEnvironmentAndDecideWhatIsOpened) {
    // The variable has to be set before the transport is made and can be removed straight after,
    // which shows that the identifiers are taken at construction. Removing it also keeps it from
    // transports made later in the same process.
    setenv(ftdi::c_bridgeIdVariable, "1234:5678", 1);
    auto configured = makeComm();
    unsetenv(ftdi::c_bridgeIdVariable);
    EXPECT_EQ(configured->bridgeId().vendor, 0x1234);
    EXPECT_EQ(configured->bridgeId().product, 0x5678);

    bridge->addDevice(0x0403, 0x6014).onWrite(sim::echoBack());
    bridge->addDevice(0x1234, 0x5678).onWrite(sim::echoBack());
    auto discovery = std::make_shared<UsbEndpoint>();
    configured->queryDevices(sim::echoRequest({1}, discovery), sim::responseTemplate(), discovery, &handler);

    // The text "1234:5678" is read as hexadecimal: 0x1234 is 4660 and 0x5678 is 22136. The device
    // at index 0 has the usual identifiers and is passed over, so index 1 is the one opened.
    EXPECT_EQ(bridge->callsStartingWith("FT_SetVIDPID"), Strings{"FT_SetVIDPID(4660,22136)"});
    EXPECT_EQ(bridge->callsStartingWith("FT_Open"), Strings{"FT_Open(1)"});
}

// The lock over a device's exchanges goes with the device's record, not with its handle value: a
// device that is closed and opened again under the same value does not wait for an exchange that
// still runs on the record it had before.
TEST_F(UsbCommTest, ADeviceOpenedAgainUnderTheSameHandleValueDoesNotWaitForTheOldOne) {
    auto& device = bridge->addDevice();
    device.onWrite(sim::echoBack());
    const auto before = sim::openDirect(*bridge, device);
    std::atomic<bool> inHandler{false};
    std::atomic<bool> released{false};
    handler.setAnswer([&](const Message&) {
        // exchange() lets exactly one caller see false, so the first reply blocks here and the
        // second exchange's reply passes straight through. Otherwise the second would wait as well
        // and the test could not tell the two locks apart.
        if (!inHandler.exchange(true)) {
            // The first exchange sits in its handler until the test lets it go.
            while (!released) std::this_thread::sleep_for(1ms);
        }
        return true;
    });
    std::thread first([&] { comm->sendMessage(echoContext(before, counting(2))); });
    ASSERT_TRUE(commtest::eventually([&] { return inHandler.load(); }));

    // Closed at the API, beneath the transport, while the first exchange is still inside its
    // handler and so still holds its lock.
    ASSERT_EQ(bridge->FT_Close(device.handle()), ftdi::StatusOk);
    const auto after = sim::openDirect(*bridge, device);
    const auto handleOf = [](const std::shared_ptr<Endpoint>& endpoint) {
        return std::static_pointer_cast<UsbEndpoint>(endpoint)->handle;
    };
    // The test's own precondition: with a different value, even a lock chosen by handle value
    // would let the second exchange through, and the check would prove nothing.
    ASSERT_EQ(handleOf(after), handleOf(before)) << "the same handle value again";
    std::shared_ptr<MessageContext> second;
    // `released` is still false here, so the second exchange has to complete while the first is
    // stuck. If both shared one lock, this would run into the limit.
    finishesWithin(5s, [&] {
        second = echoContext(after, counting(3));
        comm->sendMessage(second);
    });
    EXPECT_EQ(second->promise->getStatus(), qv::IPromise::StatusDone) << errorOf(second);
    released = true;
    first.join();
}

// A reply that breaks off or is not what it claims is counted as what it was.
TEST_F(UsbCommTest, BrokenRepliesAreCountedByTheirKind) {
    struct Case {
        const char* name;
        Bytes reply;
        // A pointer to a member, so that each row can name the counter it expects to move and the
        // loop can read it with `.*`.
        std::uint64_t DropCounts::*counted;
    };
    Bytes badStart = sim::echoReply(counting(4));
    badStart[0] = 0x00;
    const Case cases[] = {
        {"cut off", Bytes(6, 0x55), &DropCounts::shortFrames},
        {"not a header", badStart, &DropCounts::malformed},
        {"longer than any frame",
         concat(sim::SimulatedBridge::responseHeader(EchoRequestType, UsbComm::c_maxBodyLength + 1), counting(10)),
         &DropCounts::oversized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& device = bridge->addDevice();
        const Bytes reply = c.reply;
        device.onWrite([reply](sim::SimulatedDevice& target, const Bytes&) { target.schedule(reply); });
        // The transport and its counters live through all the rounds, so each round compares with
        // the value from just before its own exchange.
        const auto counted = comm->drops().*c.counted;
        const auto context = exchange(device, counting(2));
        EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusError);
        EXPECT_EQ(comm->drops().*c.counted, counted + 1);
    }
}

}  // namespace
