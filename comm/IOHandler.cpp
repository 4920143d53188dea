#include "comm/IOHandler.h"

#include <stdexcept>

#include "protocol/Message.h"

MessageContext::MessageContext(std::shared_ptr<Message> request_, std::shared_ptr<Message> response_,
                               std::shared_ptr<Endpoint> endpoint_, MessagePriority priority_,
                               IOHandler* handler_, std::string name_, bool expectsResponse_)
    : name(std::move(name_)),
      request(std::move(request_)),
      response(std::move(response_)),
      handler(handler_),
      endpoint(endpoint_ ? endpoint_->copy() : nullptr),
      priority(priority_),
      promise(std::make_shared<Promise>()),
      expectsResponse(expectsResponse_) {}

IOHandler::IOHandler() : queue_(std::make_shared<Queue>()) {}

IOHandler::IOHandler(const IOHandler& other) : queue_(other.queue_) {}

IOHandler::~IOHandler() {
    // Nothing settles the queue's exchanges once the device has gone.
    if (queue_.use_count() != 1 || queuedContexts().empty()) return;
    failPending(std::make_exception_ptr(std::runtime_error(c_goneText)));
}

void IOHandler::queueMessage(std::shared_ptr<MessageContext> context) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    {
        // The inner block gives guard up before sendPending(), since topMessage() locks the same
        // non-recursive mutex. A null context inserts nothing but still purges and runs a pass.
        std::lock_guard<std::mutex> guard(queue_->guard);
        purgeLocked(*queue_);
        // A multiset inserts after the elements that compare equal: arrival order among equals.
        if (context) queue_->contexts.insert(std::move(context));
    }
    sendPending();
}

void IOHandler::sendPending() {
    if (sendCalls_.fetch_add(1) != 0) return;  // the thread running the passes runs one more
    for (;;) {
        // Example: the first call raises the count to 1 and covers 1. Two calls during the pass
        // make it 3, so fetch_sub(1) returns 3 and the loop goes on. The next pass covers 2,
        // fetch_sub(2) returns 2, and the loop ends.
        const std::uint32_t covered = sendCalls_.load();
        try {
            sendMessage();
        } catch (...) {
            // Without this reset the count would stay above 0 and later calls would return at the
            // top without sending.
            sendCalls_ = 0;
            throw;
        }
        if (sendCalls_.fetch_sub(covered) == covered) return;
    }
}

std::shared_ptr<MessageContext> IOHandler::topMessage() {
    std::lock_guard<std::mutex> guard(queue_->guard);
    for (const auto& context : queue_->contexts) {
        const bool handled = context->promise && context->promise->getIsHandled();
        if (!handled && !context->isSent) return context;
    }
    return nullptr;
}

void IOHandler::purgeHandled() {
    std::lock_guard<std::mutex> guard(queue_->guard);
    purgeLocked(*queue_);
}

void IOHandler::purgeLocked(Queue& queue) {
    for (auto it = queue.contexts.begin(); it != queue.contexts.end();) {
        const auto& promise = (*it)->promise;
        if (promise && promise->getIsHandled() && promise->getIsReleased()) {
            it = queue.contexts.erase(it);
        } else {
            ++it;
        }
    }
}

void IOHandler::handleMessage(std::shared_ptr<MessageContext> context) {
    if (!context) return;
    // From here on the promise ignores further outcomes, so the real one has to be delivered
    // before this call.
    if (context->promise) context->promise->setIsHandled(true);
    std::lock_guard<std::mutex> guard(queue_->guard);
    if (context->promise && context->promise->getIsReleased()) {
        // The queue orders by priority only: find this very context among its equals.
        auto [first, last] = queue_->contexts.equal_range(context);
        for (auto it = first; it != last; ++it) {
            if (*it == context) {
                queue_->contexts.erase(it);
                break;
            }
        }
    }
    purgeLocked(*queue_);
}

void IOHandler::pushMessage(std::shared_ptr<MessageContext> context) {
    if (!context) return;
    std::lock_guard<std::mutex> guard(queue_->guard);
    queue_->contexts.insert(std::move(context));
}

void IOHandler::failPending(const std::exception_ptr& error) {
    // Settled outside the guard: a settled promise wakes its waiter, who may queue again at once.
    for (const auto& context : queuedContexts()) {
        if (context->promise) context->promise->failUnlessSettled(error);
    }
    purgeHandled();
}

std::vector<std::shared_ptr<MessageContext>> IOHandler::queuedContexts() const {
    std::lock_guard<std::mutex> guard(queue_->guard);
    // The copied pointers keep the contexts alive even if they leave the queue afterwards.
    return {queue_->contexts.begin(), queue_->contexts.end()};
}
