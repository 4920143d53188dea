#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "comm/IOHandler.h"
#include "comm/comm.h"
#include "CommStubs.h"
#include "protocol/Message.h"

namespace {

// A device whose sendMessage() only records what topMessage() offers, or runs a given action.
class RecordingDevice : public IOHandler {
public:
    void sendMessage() override {
        offered.push_back(topMessage());
        if (action) action();
    }
    bool receiveMessage(Message const&, std::shared_ptr<Endpoint>, std::shared_ptr<MessageContext>) override {
        return true;
    }
    using IOHandler::queuedContexts;

    std::vector<std::shared_ptr<MessageContext>> offered;
    std::function<void()> action;
};

using commtest::makeContext;

TEST(RequestQueue, PriorityOrderWithArrivalOrderAmongEquals) {
    RecordingDevice device;
    std::vector<std::shared_ptr<MessageContext>> contexts;
    for (auto priority : {PriorityNormal, PriorityHighest, PriorityNormal, PriorityHigh}) {
        contexts.push_back(makeContext(priority, &device));
        device.queueMessage(contexts.back());
        EXPECT_EQ(device.offered.back()->priority, contexts.size() == 1 ? PriorityNormal : PriorityHighest);
    }
    std::vector<std::shared_ptr<MessageContext>> sentOrder;
    while (auto top = device.topMessage()) {
        sentOrder.push_back(top);
        top->isSent = true;
    }
    const std::vector<std::shared_ptr<MessageContext>> expected = {contexts[1], contexts[3], contexts[0], contexts[2]};
    EXPECT_EQ(sentOrder, expected);
    EXPECT_EQ(device.topMessage(), nullptr) << "every context is sent";
}

TEST(RequestQueue, FinishedContextsArePurgedOnlyOnceReleased) {
    RecordingDevice device;
    auto first = makeContext(PriorityNormal, &device);
    device.queueMessage(first);
    first->promise->set_value("");
    device.queueMessage(makeContext(PriorityNormal, &device));
    EXPECT_EQ(device.queuedContexts().size(), 2u) << "handled but not released stays";
    EXPECT_NE(device.offered.back(), first) << "a handled context is not offered again";

    first->promise->release();
    device.queueMessage(makeContext(PriorityNormal, &device));
    const auto queued = device.queuedContexts();
    EXPECT_EQ(queued.size(), 2u);
    EXPECT_EQ(std::count(queued.begin(), queued.end(), first), 0);
}

// The queue is ordered by priority only; handleMessage must drop the one context it is given,
// not every context that compares equal to it.
TEST(RequestQueue, HandleMessageRemovesExactlyThatContext) {
    RecordingDevice device;
    auto a = makeContext(PriorityNormal, &device);
    auto b = makeContext(PriorityNormal, &device);
    auto c = makeContext(PriorityNormal, &device);
    for (const auto& context : {a, b, c}) device.queueMessage(context);
    b->promise->release();
    device.handleMessage(b);
    EXPECT_TRUE(b->promise->getIsHandled());
    EXPECT_EQ(device.queuedContexts(), (std::vector<std::shared_ptr<MessageContext>>{a, c}));

    device.handleMessage(a);  // handled, not released: stays
    EXPECT_EQ(device.queuedContexts().size(), 2u);
}

// What a device still has queued ends when the queue is failed, or when the device goes while no
// copy shares its queue; what has an outcome already keeps it.
TEST(RequestQueue, PendingExchangesEndWhenFailedOrWhenTheDeviceGoes) {
    const auto textOf = [](const std::shared_ptr<MessageContext>& context) {
        EXPECT_EQ(context->promise->wait(), qv::IPromise::StatusError);
        char text[128];
        unsigned long length = sizeof text;
        context->promise->getLastError(text, length);
        return std::string(text, length);
    };
    RecordingDevice device;
    auto done = makeContext(PriorityNormal, &device);
    auto pending = makeContext(PriorityNormal, &device);
    device.queueMessage(done);
    device.queueMessage(pending);
    done->promise->set_value("");
    done->promise->release();
    device.failPending(std::make_exception_ptr(std::runtime_error("The camera has left.")));
    EXPECT_EQ(textOf(pending), "The camera has left.");
    EXPECT_EQ(done->promise->wait(), qv::IPromise::StatusDone);
    EXPECT_EQ(device.queuedContexts(), (std::vector<std::shared_ptr<MessageContext>>{pending}))
        << "the released one was purged";

    auto orphan = makeContext(PriorityNormal, nullptr);
    auto shared = makeContext(PriorityNormal, nullptr);
    {
        auto gone = std::make_unique<RecordingDevice>();
        gone->queueMessage(orphan);
        auto copy = std::make_unique<RecordingDevice>(*gone);  // shares the queue
        copy->queueMessage(shared);
        copy.reset();
        EXPECT_FALSE(shared->promise->getIsHandled()) << "the queue lives on in the other device";
    }
    EXPECT_EQ(textOf(orphan), IOHandler::c_goneText);
    EXPECT_EQ(textOf(shared), IOHandler::c_goneText);
}

TEST(RequestQueue, SendErrorLeavesTheContextQueuedAndTheQueueUsable) {
    RecordingDevice device;
    device.action = [] { throw std::runtime_error("Supplied invalid endpoint type (expected Ethernet)."); };
    auto context = makeContext(PriorityNormal, &device);
    EXPECT_THROW(device.queueMessage(context), std::runtime_error);
    device.action = nullptr;
    device.queueMessage(makeContext(PriorityLow, &device));  // would deadlock if the mutex stayed locked
    EXPECT_EQ(device.offered.back(), context) << "the unsent context is the first candidate";
}

// A context is claimed when it is handed to the transport: two hand-offs before any send has
// completed send two different contexts.
TEST(RequestQueue, ClaimedContextIsNotHandedOutTwice) {
    RecordingDevice device;
    std::vector<std::shared_ptr<MessageContext>> sent;
    device.action = [&] {
        if (auto top = device.offered.back(); top && top->claimForSending()) sent.push_back(top);
    };
    auto first = makeContext(PriorityNormal, &device);
    auto second = makeContext(PriorityNormal, &device);
    device.queueMessage(first);
    device.queueMessage(second);
    EXPECT_EQ(sent, (std::vector<std::shared_ptr<MessageContext>>{first, second}));
    EXPECT_FALSE(first->claimForSending());
    first->releaseClaim();
    EXPECT_TRUE(first->claimForSending());
}

// A transport that fails each exchange on a thread of its own while the queueing thread holds the
// queue mutex and waits for it, as the USB transport does: the failure path must not need that
// mutex.
TEST(RequestQueue, FailurePathRunsWhileTheQueueingThreadWaits) {
    commtest::StubTransport transport;
    transport.onSend = [&transport](std::shared_ptr<MessageContext> context) {
        if (!context || !context->claimForSending()) return;
        std::thread exchange([&transport, context] { transport.updateHandlers(1, nullptr, nullptr, context); });
        exchange.join();
    };
    commtest::StubDevice device(&transport);
    transport.addHandler(&device);
    auto first = makeContext(PriorityHighest, &device);
    auto second = makeContext(PriorityNormal, &device);
    first->promise->release();
    device.pushMessage(second);
    device.queueMessage(first);  // the failure of `first` sends `second` and fails it too
    EXPECT_EQ(first->promise->getStatus(), qv::IPromise::StatusError);
    EXPECT_EQ(second->promise->getStatus(), qv::IPromise::StatusError);
    EXPECT_TRUE(second->isSent);
    EXPECT_EQ(device.queuedContexts(), (std::vector<std::shared_ptr<MessageContext>>{second}));
}

// The failure path of an exchange sends the next request on a transport thread while a host thread
// queues one. Here the host queues in the worst moment, between the failure path's topMessage()
// and its hand-off, when both threads would see the same top context: the host's request still
// goes out, without waiting for a later queue call.
TEST(RequestQueue, ARequestQueuedWhileTheFailurePathClaimsTheTopStillGoesOut) {
    class PausingDevice : public IOHandler {
    public:
        explicit PausingDevice(Comm& comm) : comm_(comm) {}
        void sendMessage() override {
            auto top = topMessage();
            if (top && pause) pause();
            if (top) comm_.sendMessage(top);
        }
        bool receiveMessage(Message const&, std::shared_ptr<Endpoint>, std::shared_ptr<MessageContext>) override {
            return true;
        }
        std::function<void()> pause;

    private:
        Comm& comm_;
    };

    commtest::StubTransport transport;
    std::mutex sentMutex;
    std::vector<std::shared_ptr<MessageContext>> sent;
    transport.onSend = [&](std::shared_ptr<MessageContext> context) {
        if (!context->claimForSending()) return;
        std::lock_guard<std::mutex> lock(sentMutex);
        sent.push_back(context);
    };
    PausingDevice device(transport);
    transport.addHandler(&device);
    auto failed = makeContext(PriorityHighest, &device);
    auto next = makeContext(PriorityNormal, &device);
    auto hosts = makeContext(PriorityNormal, &device);
    failed->isSent = true;
    device.pushMessage(failed);
    device.pushMessage(next);

    // The failure path, on its own thread, pauses once after its topMessage() until the host has
    // queued; the host thread never pauses.
    std::promise<void> paused, queued;
    const auto hostQueued = queued.get_future().share();
    const auto host = std::this_thread::get_id();
    std::atomic<bool> armed{true};
    device.pause = [&] {
        if (std::this_thread::get_id() == host || !armed.exchange(false)) return;
        paused.set_value();
        hostQueued.wait_for(std::chrono::seconds(2));
    };
    std::thread transportThread([&] { transport.updateHandlers(1, nullptr, nullptr, failed); });
    ASSERT_EQ(paused.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    device.queueMessage(hosts);
    queued.set_value();
    transportThread.join();

    std::lock_guard<std::mutex> lock(sentMutex);
    EXPECT_EQ(sent, (std::vector<std::shared_ptr<MessageContext>>{next, hosts}));
}

// Host threads queue while transport threads handle and purge: the queue stays consistent.
TEST(RequestQueue, ConcurrentQueueingAndHandling) {
    RecordingDevice device;
    constexpr int perThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&device, t] {
            for (int i = 0; i < perThread; ++i) {
                auto context = makeContext(static_cast<MessagePriority>((i + t) % 4), &device);
                device.queueMessage(context);
                context->promise->release();
            }
        });
    }
    threads.emplace_back([&device] {
        for (int i = 0; i < 3 * perThread; ++i) {
            if (auto top = device.topMessage()) {
                top->isSent = true;
                device.handleMessage(top);
            }
            device.purgeHandled();
        }
    });
    for (auto& thread : threads) thread.join();
    for (const auto& context : device.queuedContexts()) {
        EXPECT_FALSE(context->promise->getIsHandled()) << "handled and released contexts were purged";
    }
}

}  // namespace
