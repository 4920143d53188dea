#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "comm/Promise.h"
#include "comm/types.h"

class Message;
class IOHandler;

// Send priority of a request: a lower value goes out first.
enum MessagePriority : std::uint32_t {
    PriorityHighest = 0,  // camera status and network-settings queries
    PriorityHigh = 1,     // peripherals, shutter, guiding, capabilities, memory
    PriorityNormal = 2,   // information, sensor queries and settings, exposures, discovery
    PriorityLow = 3,      // exposure abort
};

// One exchange in flight: the request, the template its reply is parsed into, the peer, the
// object that consumes the reply, the priority, a label for the logs and the promise that reports
// the outcome. Shared by the device's queue and the transport; never copied.
class MessageContext {
public:
    MessageContext(std::shared_ptr<Message> request, std::shared_ptr<Message> response,
                   std::shared_ptr<Endpoint> endpoint, MessagePriority priority, IOHandler* handler,
                   std::string name = std::string(), bool expectsResponse = true);
    MessageContext(const MessageContext&) = delete;
    MessageContext& operator=(const MessageContext&) = delete;
    virtual ~MessageContext() = default;

    // Claims the context for sending. A transport calls it when the context is handed to it, so
    // that a second hand-off before the first send has completed sends nothing; false when the
    // context was claimed (sent) already.
    bool claimForSending() { return !isSent.exchange(true); }
    // Gives the claim back after a hand-off that failed before anything went out.
    void releaseClaim() { isSent = false; }

    std::string name;
    std::shared_ptr<Message> request;
    std::shared_ptr<Message> response;  // empty when no answer is expected
    IOHandler* handler;                 // not owned
    std::shared_ptr<Endpoint> endpoint; // a copy of the endpoint given at construction
    MessagePriority priority;
    std::shared_ptr<Promise> promise;
    // Set when the context has been handed to the transport; cleared by a device that queues the
    // same context again.
    std::atomic<bool> isSent{false};
    bool expectsResponse;
};

// The base of every object that sends requests and consumes responses: its queue of contexts,
// ordered by priority with arrival order among equals, and the two operations the transports
// reach it through.
//
// Locking: queueMessage() holds the queue mutex over the insert and the hand-off to the
// transport (over USB that is the whole exchange). The contexts themselves are guarded by a
// second, short-held lock, which is all that topMessage(), purgeHandled(), handleMessage() and
// pushMessage() take; the dispatch's failure path therefore makes progress on a transport thread
// while another thread holds the queue mutex and waits for that very exchange.
class IOHandler {
public:
    IOHandler();
    // Shares the source's queue; the queue mutex is a new one.
    IOHandler(const IOHandler& other);
    IOHandler& operator=(const IOHandler&) = delete;

    // Ends what is still queued with c_goneText, unless a copy shares the queue.
    virtual ~IOHandler();
    // Passes topMessage(), when there is one, to the device's transport.
    virtual void sendMessage() = 0;
    // Consumes a response; true when the exchange is complete. May throw to fail the exchange.
    virtual bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                                std::shared_ptr<MessageContext> context) = 0;

    // Purges finished contexts, inserts this one and sends the first unsent one (sendPending).
    void queueMessage(std::shared_ptr<MessageContext> context);
    // Runs sendMessage() so that no request is left behind when several threads ask at once (a
    // host thread queueing while a transport thread's failure path sends the next request):
    // one thread at a time runs the passes, and a call that arrives during a pass makes that
    // thread run one more, which finds what the caller queued. The caller may thus return before
    // its request has been handed to the transport; an error that a pass raises reaches the
    // thread that ran it, and the requests that came in meanwhile wait for the next call.
    void sendPending();
    // The first context in queue order that is neither handled nor sent; empty when none.
    std::shared_ptr<MessageContext> topMessage();
    // Removes every context whose promise is handled and released.
    void purgeHandled();
    // Marks the context's promise handled, drops exactly that context when it is released, then
    // purges.
    void handleMessage(std::shared_ptr<MessageContext> context);
    // Inserts without sending.
    void pushMessage(std::shared_ptr<MessageContext> context);
    // Ends every queued exchange that has no outcome yet with `error` (its promise is then
    // handled), then purges: for a device whose transport or camera goes away.
    void failPending(const std::exception_ptr& error);
    // The error of an exchange whose device went away before it ended; the promise the host
    // holds outlives the device.
    static constexpr const char* c_goneText = "The device that sent the request has gone away.";

protected:
    // The queued contexts in queue order (a snapshot).
    std::vector<std::shared_ptr<MessageContext>> queuedContexts() const;

private:
    struct ByPriority {
        bool operator()(const std::shared_ptr<MessageContext>& a,
                        const std::shared_ptr<MessageContext>& b) const {
            return a->priority < b->priority;
        }
    };
    struct Queue {
        std::mutex guard;  // the short-held lock over `contexts`
        std::multiset<std::shared_ptr<MessageContext>, ByPriority> contexts;
    };

    void purgeLocked(Queue& queue);

    std::shared_ptr<Queue> queue_;
    std::mutex queueMutex_;
    // Calls of sendPending() not yet covered by a pass; the thread that raised it from 0 runs them.
    std::atomic<std::uint32_t> sendCalls_{0};
};
