/*
 * Feeds exchanges straight into the transport's response dispatch, updateHandlers(), without a
 * socket, and checks what becomes of the promise, the handler and the device's queue. Stub
 * transports and devices act through their onSend and onReceive hooks, so a test decides what a
 * send does and what the handler answers. Whether a context was claimed for sending matters: a
 * closing transport ends claimed exchanges and leaves unclaimed ones alone. The last dispatch test
 * runs against a second thread that edits the handler list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <string>

#include "CommStubs.h"
#include "support/Frames.h"

namespace {

using commtest::makeContext;
using commtest::StubDevice;
using commtest::StubTransport;

// What the stub handler does with a reply: returns true, returns false, which leaves the promise
// open, or throws.
enum class Answer { Done, NotYet, Throws };

struct DispatchCase {
    const char* name;
    int error;
    unsigned status;
    bool corruptCrc;
    Answer answer;
    bool registered;  // the device is in the transport's handler list
    bool closing;
    // expected
    bool handlerCalled;
    qv::IPromise::Status promiseStatus;  // StatusCreated: untouched
    std::string text;
    bool nextSent;  // the failure path freed the queue and sent the next request
};

// getLastError() takes the buffer's size in `length` and hands back the text's own length there;
// building the string from that count makes an empty error compare equal to "".
std::string errorText(const Promise& promise) {
    char text[256];
    unsigned long length = sizeof text;
    promise.getLastError(text, length);
    return std::string(text, length);
}

const std::string c_sendError = "[ERROR] Camera::receiveMessage() : Comm reported error code 1";
const std::string c_closed = Comm::c_closedText;
const std::string c_busyError =
    "Encountered an API error (130)\n" + qv::errors::getErrorString(static_cast<qv::EStatusCode>(130));

TEST(ResponseDispatch, Table) {
    using S = qv::IPromise;
    const DispatchCase cases[] = {
        {"valid, handler done", 0, 0, false, Answer::Done, false, false, true, S::StatusDone, "", false},
        {"valid, handler not done yet", 0, 0, false, Answer::NotYet, true, false, true, S::StatusCreated, "", false},
        {"CRC mismatch is dropped", 0, 0, true, Answer::Done, true, false, false, S::StatusCreated, "", false},
        {"status code 130", 0, 130, false, Answer::Done, false, false, false, S::StatusError, c_busyError, false},
        {"handler throws, nobody registered", 0, 0, false, Answer::Throws, false, false, true, S::StatusError,
         "Invalid message structure.", false},
        {"handler throws, registered", 0, 0, false, Answer::Throws, true, false, true, S::StatusError,
         "Invalid message structure.", true},
        {"send error", 1, 0, false, Answer::Done, true, false, false, S::StatusError, c_sendError, true},
        // A closing transport ends its exchanges with the closing error, without their handler.
        {"closing: valid reply", 0, 0, false, Answer::Done, true, true, false, S::StatusError, c_closed, false},
        {"closing: status code", 0, 130, false, Answer::Done, true, true, false, S::StatusError, c_closed, false},
        {"closing: send error", 1, 0, false, Answer::Done, true, true, false, S::StatusError, c_closed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StubTransport transport;
        std::vector<std::shared_ptr<MessageContext>> handedOff;
        transport.onSend = [&](std::shared_ptr<MessageContext> context) {
            if (context->claimForSending()) handedOff.push_back(context);
        };
        StubDevice device(&transport);
        device.onReceive = [&](Message const&, std::shared_ptr<Endpoint>, std::shared_ptr<MessageContext>) -> bool {
            if (c.answer == Answer::Throws) throw std::runtime_error("Invalid message structure.");
            return c.answer == Answer::Done;
        };
        // Registration decides whether a failure moves the queue on: the two throwing rows differ
        // only in this flag, and only the registered one sends `next`.
        if (c.registered) transport.addHandler(&device);
        if (c.closing) transport.close();

        auto context = makeContext(PriorityNormal, &device);
        auto next = makeContext(PriorityNormal, &device);
        device.queueMessage(context);
        // pushMessage() only queues `next`, while queueMessage() also sends; `next` therefore
        // appears in handedOff only if the failure path sends it.
        device.pushMessage(next);
        // The failure path takes the failed context out of the queue once its promise is released,
        // so that queuedContexts() can end up holding `next` alone.
        context->promise->release();

        auto response = std::make_shared<ResponseMessage>(EchoRequestType, SeqCrc16FooterType);
        auto frame = qvtest::toBuffer(qvtest::responseFrame(EchoRequestType, {1, 2, 3}, c.status, 0, 1, c.corruptCrc));
        response->setBuffer(frame);
        // With error 1 the same well-formed reply is still passed in, which shows that the send
        // error wins over it.
        transport.updateHandlers(c.error, response, std::make_shared<NetEndpoint>("127.0.0.1", 9), context);

        EXPECT_EQ(device.received, c.handlerCalled ? 1 : 0);
        EXPECT_EQ(context->promise->getStatus(), c.promiseStatus);
        EXPECT_EQ(errorText(*context->promise), c.text) << "the text comes with the status, before any wait";
        // wait() is called only on an ended promise: on an open one it would block until the time
        // limit and turn the status into an error.
        if (c.promiseStatus != S::StatusCreated) {
            EXPECT_EQ(context->promise->wait(), c.promiseStatus);
            EXPECT_EQ(errorText(*context->promise), c.text);
        } else {
            EXPECT_FALSE(context->promise->getIsHandled());
        }
        // The camera's code is kept only where the reply was judged by it: row "status code 130"
        // gives 130, while "closing: status code" gives 0 because the closing error takes its
        // place.
        EXPECT_EQ(context->promise->getAPIStatusCode(), c.status != 0 && !c.closing ? c.status : 0);
        const std::vector<std::shared_ptr<MessageContext>> expectedSent =
            c.nextSent ? std::vector<std::shared_ptr<MessageContext>>{context, next}
                       : std::vector<std::shared_ptr<MessageContext>>{context};
        EXPECT_EQ(handedOff, expectedSent);
        if (c.nextSent) {
            EXPECT_EQ(device.queuedContexts(), (std::vector<std::shared_ptr<MessageContext>>{next}))
                << "the released, failed context left the queue";
        }
    }
}

// The reason the transport was shut down for is the text of the exchanges it ends; a reader's own
// context, which was never sent, is left to its reader.
TEST(ResponseDispatch, AClosingTransportEndsItsExchangesWithItsReason) {
    StubTransport transport;
    StubDevice device(&transport);
    // The claim marks `exchange` as sent. `reading` is not queued and stays unclaimed, and this is
    // what makes the two contexts end differently.
    transport.onSend = [](std::shared_ptr<MessageContext> context) { context->claimForSending(); };
    auto exchange = makeContext(PriorityNormal, &device);
    device.queueMessage(exchange);
    auto reading = makeContext(PriorityNormal, &device);
    transport.shutDown("The camera has left.");
    for (const auto& context : {exchange, reading}) {
        for (const int error : {0, 1}) {
            auto response = std::make_shared<ResponseMessage>(EchoRequestType, SeqCrc16FooterType);
            auto frame = qvtest::toBuffer(qvtest::responseFrame(EchoRequestType, {1}));
            response->setBuffer(frame);
            transport.updateHandlers(error, response, std::make_shared<NetEndpoint>("127.0.0.1", 9), context);
        }
    }
    EXPECT_EQ(device.received, 0);
    EXPECT_EQ(exchange->promise->wait(), qv::IPromise::StatusError);
    EXPECT_EQ(errorText(*exchange->promise), "The camera has left.");
    EXPECT_FALSE(reading->promise->getIsHandled());
}

TEST(ResponseDispatch, NothingEscapesTheFailurePath) {
    StubTransport transport;
    StubDevice device(&transport);
    transport.addHandler(&device);
    transport.onSend = [](std::shared_ptr<MessageContext>) { throw std::runtime_error("socket gone"); };
    device.onReceive = [](Message const&, std::shared_ptr<Endpoint>, std::shared_ptr<MessageContext>) -> bool {
        throw 42;  // not even a std::exception
    };
    auto context = makeContext(PriorityNormal, &device);
    auto response = std::make_shared<ResponseMessage>(EchoRequestType, SeqCrc16FooterType);
    auto frame = qvtest::toBuffer(qvtest::responseFrame(EchoRequestType, {7}));
    response->setBuffer(frame);
    // An int slips past a catch of std::exception, so the dispatch needs a catch-all; whatever
    // escaped from a thread's function would end the process through std::terminate.
    EXPECT_NO_THROW(transport.updateHandlers(0, response, nullptr, context));
    EXPECT_NO_THROW(transport.updateHandlers(1, response, nullptr, context));  // sendMessage throws inside
    EXPECT_EQ(context->promise->wait(), qv::IPromise::StatusError);
    EXPECT_NO_THROW(transport.updateHandlers(0, nullptr, nullptr, nullptr));
}

TEST(ResponseDispatch, PrintBuffer) {
    EXPECT_EQ(Comm::PrintBuffer(nullptr), "Empty Message");
    // Two digits per byte with a space after each, the last included: 0x0A keeps its leading zero,
    // and 0xFF must not widen to ffffffff where char is signed.
    EXPECT_EQ(Comm::PrintBuffer(qvtest::toBuffer({0x0A, 0xFF, 0x00})), "0a ff 00 ");
}

}  // namespace

namespace {

// Host threads change the handler list while a transport thread fails exchanges, which reads it.
TEST(ResponseDispatch, HandlerListChangesWhileDispatching) {
    commtest::StubTransport transport;
    commtest::StubDevice device(&transport);
    std::atomic<bool> stop{false};
    std::thread host([&] {
        // Each round ends with clearHandlers(), so once the thread has stopped the list holds no
        // pointer to the device, which is destroyed before the transport.
        while (!stop) {
            transport.addHandler(&device);
            transport.removeHandler(&device);
            transport.addHandler(&device);
            transport.clearHandlers();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        auto context = commtest::makeContext(PriorityNormal, &device);
        transport.updateHandlers(1, nullptr, nullptr, context);
        // EXPECT, not ASSERT: an early return would destroy `host` while it is still joinable,
        // which calls std::terminate. The status is read without wait(), so the promise must have
        // ended by the time updateHandlers() returns.
        EXPECT_EQ(context->promise->getStatus(), qv::IPromise::StatusError);
    }
    stop = true;
    host.join();
}

}  // namespace
