/*
 * Implements what the transports share: a close state, a handler list, drop counters and the
 * dispatch of a response. A response passes through dispatchResponse(), which claims the handler,
 * then dispatchClaimed(), which ends in a settled promise, an exchange left open, or
 * failExchange(). The claims are what removeHandler() and clearHandlers() wait on, so a handler
 * can go away once they return. The closing flag is tested again at several stages, because
 * close() may come from another thread at any moment.
 */
#include "comm/comm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "comm/Blocking.h"
#include "protocol/Message.h"
#include "util/TextStream.h"

namespace {

// The member pointer lets one table serve describe(), since() and drops(), so a new kind of drop
// needs a field, an enumerator and a row here.
struct DropText {
    std::uint64_t DropCounts::*count;  // the field that Drop of the row's index counts in
    const char* text;
};

// One row per Drop, in the order of that enumeration, which is also the order of the texts.
constexpr DropText c_dropTexts[] = {
    {&DropCounts::shortFrames, "short"},
    {&DropCounts::oversized, "oversized"},
    {&DropCounts::malformed, "malformed"},
    {&DropCounts::badCrc, "with a bad CRC"},
    {&DropCounts::unmatched, "unmatched"},
    {&DropCounts::stale, "stale"},
    {&DropCounts::overflowed, "lost to a full queue"},
    {&DropCounts::handlerFailures, "failed in a handler"},
};
// Checks the number of rows only. Two rows in the wrong order would still compile, and drops()
// would then count each kind in the other's field.
static_assert(sizeof(c_dropTexts) / sizeof(c_dropTexts[0]) == static_cast<std::size_t>(Drop::Count),
              "a text for every kind of drop");

}  // namespace

std::string DropCounts::describe() const {
    std::string text;
    for (const auto& kind : c_dropTexts) {
        if (this->*kind.count == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(this->*kind.count) + " " + kind.text;
    }
    return text;
}

// Called on the later snapshot: 5 unmatched here and 3 in `earlier` give 2. The counts are
// unsigned, so swapping the two wraps around instead of going negative.
DropCounts DropCounts::since(const DropCounts& earlier) const {
    DropCounts difference;
    for (const auto& kind : c_dropTexts) difference.*kind.count = this->*kind.count - earlier.*kind.count;
    return difference;
}

Comm::Comm(IOHandler* handler) {
    if (handler != nullptr) ioHandlers.push_back(handler);
}

// The copy takes over the handlers and the closing flag, but starts with zero drops, no dispatches
// and no stored closing error. A copy of a closed transport therefore reports c_closedText,
// whatever reason the source was given.
Comm::Comm(const Comm& other) : closing(other.closing.load()) {
    std::lock_guard<std::mutex> lock(other.handlersMutex_);
    ioHandlers = other.ioHandlers;
}

// The two handler locks are held one after the other, never together, so that two threads
// assigning a pair of transports to each other cannot deadlock.
Comm& Comm::operator=(const Comm& other) {
    if (this == &other) return *this;
    std::list<IOHandler*> handlers;
    {
        std::lock_guard<std::mutex> lock(other.handlersMutex_);
        handlers = other.ioHandlers;
    }
    closing = other.closing.load();
    std::lock_guard<std::mutex> lock(handlersMutex_);
    ioHandlers = std::move(handlers);
    return *this;
}

// The flag goes up first, so that a dispatch starting now ends without calling its handler. The
// derived part is already destroyed here, so clearHandlers() reaches the empty forgetHandler()
// below; a transport has to release what it keeps for handlers in its own destructor.
Comm::~Comm() {
    closing = true;
    clearHandlers();
}

// The first receive happens even for a count of 0. Further ones follow while the count is not
// reached and either input is still coming in or nothing has been processed yet. The result is 0
// in every case, not a number of responses.
unsigned long Comm::receiveMessages(std::shared_ptr<MessageContext> context, unsigned long count, unsigned long) {
    receiveMessage(context);
    while (!closing && processedResponses() < count && (processingResponses() || processedResponses() == 0)) {
        receiveMessage(context);
    }
    return 0;
}

void Comm::setRxBufferSize(unsigned long) {}

// The base records no arrivals and answers with the current time, so a caller measuring silence
// from it finds practically none.
Comm::Timestamp Comm::lastResponse() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Comm::processingResponses() const { return false; }

bool Comm::awaitResponse(const MessageContext&, std::chrono::microseconds) { return availablePackets() != 0; }

std::uint64_t Comm::processedResponses() const { return 0; }

std::uint64_t Comm::queuedResponses() const { return 0; }

void Comm::close() { closing = true; }

void Comm::endPacketStream(const Endpoint&, std::uint8_t) {}

void Comm::reopen() {
    {
        std::lock_guard<std::mutex> lock(handlersMutex_);
        closingError_ = nullptr;
    }
    closing = false;
}

void Comm::shutDown(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(handlersMutex_);
        // The first reason wins while the transport stays closed: after shutDown("A"),
        // shutDown("B") still leaves A. A plain close() stores no reason, so a later shutDown()
        // can supply one. Storing it before close() lets the exchanges that close() fails end with
        // it.
        if (!closing || !closingError_) closingError_ = std::make_exception_ptr(std::runtime_error(reason));
    }
    close();
}

std::exception_ptr Comm::closingError() const {
    {
        std::lock_guard<std::mutex> lock(handlersMutex_);
        if (closingError_) return closingError_;
    }
    return std::make_exception_ptr(std::runtime_error(c_closedText));
}

void Comm::endOnClose(const std::shared_ptr<MessageContext>& context) const {
    // A context that was never sent is a reader's own (the image reassembly's): the reader ends
    // at once by itself once its transport closes, and says so.
    if (context && context->isSent) failClosed(context);
}

void Comm::failClosed(const std::shared_ptr<MessageContext>& context) const {
    if (context && context->promise) context->promise->failUnlessSettled(closingError());
}

void Comm::updateHandlers(int error, std::shared_ptr<Message> response, std::shared_ptr<Endpoint> sender,
                          std::shared_ptr<MessageContext> context) {
    dispatchResponse(error, std::move(response), std::move(sender), std::move(context));
}

bool Comm::dispatchResponse(int error, std::shared_ptr<Message> response, std::shared_ptr<Endpoint> sender,
                            std::shared_ptr<MessageContext> context) {
    if (closing) {
        endOnClose(context);
        return true;
    }
    // The claim lasts until this method returns, so a removeHandler() on another thread waits out
    // the whole dispatch, including the failure path.
    const DispatchClaim claim(*this, context ? context->handler : nullptr);
    return dispatchClaimed(error, response, sender, context);
}

bool Comm::dispatchClaimed(int error, const std::shared_ptr<Message>& response, const std::shared_ptr<Endpoint>& sender,
                           const std::shared_ptr<MessageContext>& context, bool fromPeer) {
    // Once the transport closes, the devices behind the context may be going away: the exchange
    // ends with the closing error, and no handler hears of it.
    if (closing) {
        endOnClose(context);
        return true;
    }
    if (!fromPeer) {
        showStranger(response, sender, context);
        return false;
    }
    try {
        // Tested before the response is touched, since a transport failure may come without one.
        // The throws in this block lead to failExchange() below and to the answer true.
        if (error != 0) {
            throw std::runtime_error("[ERROR] Camera::receiveMessage() : Comm reported error code " +
                                     std::to_string(error));
        }
        // A frame that fails the header or CRC check is dropped without a word.
        if (!response || !response->validate()) return false;

        const qv::EStatusCode code = response->getStatusCode();
        if (code != qv::eSuccess) {
            // The code is stored before the throw, so it is already in the promise when
            // failExchange() adds the exception.
            if (context && context->promise) context->promise->setErrorCode(code);
            utl::TextStream text;
            text << "Encountered an API error (" << static_cast<std::uint32_t>(code) << ")\n"
                 << qv::errors::getErrorString(code);
            throw std::runtime_error(text.str());
        }

        // close() may have begun since the check at the top; this last look keeps the handler from
        // being called in that case.
        if (closing) {
            endOnClose(context);
            return true;
        }
        IOHandler* handler = context ? context->handler : nullptr;
        if (handler == nullptr) return false;
        log("in", response);
        bool done = false;
        try {
            done = handler->receiveMessage(*response, sender, context);
        } catch (...) {
            countDrop(Drop::HandlerFailure);
            throw;
        }
        // A handler may take the response and still have put an error into the promise itself;
        // that outcome must not be replaced by success. When it answers false the promise stays
        // open for a further response.
        if (done && context->promise && context->promise->getStatus() != qv::IPromise::StatusError) {
            context->promise->set_value(std::string());
        }
        return done;
    } catch (const std::exception&) {
        failExchange(std::current_exception(), context);
    } catch (...) {
        // Not an error of ours: nothing to report it with; the promise stays open.
    }
    return true;
}

void Comm::showStranger(const std::shared_ptr<Message>& response, const std::shared_ptr<Endpoint>& sender,
                        const std::shared_ptr<MessageContext>& context) {
    IOHandler* handler = context ? context->handler : nullptr;
    if (handler == nullptr || !response || !response->validate()) return;
    log("in", response);
    try {
        // Whatever the handler makes of it, the exchange waits on for its own peer's answer.
        (void)handler->receiveMessage(*response, sender, context);
    } catch (...) {
        countDrop(Drop::HandlerFailure);
    }
}

void Comm::failExchange(const std::exception_ptr& error, const std::shared_ptr<MessageContext>& context) {
    if (!context) return;
    if (closing) {
        endOnClose(context);
        return;
    }
    try {
        if (context->promise) context->promise->set_exception(error);
    } catch (...) {
        return;
    }
    IOHandler* handler = context->handler;
    // With no handlers registered the promise still carries the error, but the queue is not moved
    // on from here.
    if (handler == nullptr || !hasHandlers()) return;
    try {
        handler->handleMessage(context);
        handler->sendPending();
    } catch (...) {
        // The failure path runs on a transport thread: nothing may escape it. The next request
        // goes out with the next queueMessage.
    }
}

void Comm::addHandler(IOHandler* handler) {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    ioHandlers.push_back(handler);
}

// Removes every entry of the handler, as addHandler() accepts duplicates. The wait comes last:
// before forgetHandler() has run, a kept exchange could still start a new dispatch after the wait
// had ended.
void Comm::removeHandler(IOHandler* handler) {
    {
        std::lock_guard<std::mutex> lock(handlersMutex_);
        ioHandlers.remove(handler);
    }
    forgetHandler(handler);
    awaitDispatchesTo(handler);
}

void Comm::clearHandlers() {
    std::list<IOHandler*> removed;
    {
        std::lock_guard<std::mutex> lock(handlersMutex_);
        removed.swap(ioHandlers);
    }
    // unique() drops only neighbouring equals, hence the sort; a handler added twice is then
    // awaited once.
    removed.sort();
    removed.unique();
    for (IOHandler* handler : removed) {
        forgetHandler(handler);
        awaitDispatchesTo(handler);
    }
}

void Comm::forgetHandler(IOHandler*) {}

// Dispatches on the calling thread are left out, because a handler that removes itself from within
// its own receiveMessage() would otherwise wait for itself forever.
void Comm::awaitDispatchesTo(IOHandler* handler) {
    if (handler == nullptr) return;
    const auto self = std::this_thread::get_id();
    const auto elsewhere = [&] {
        for (const auto& dispatch : dispatching_) {
            if (dispatch.handler == handler && dispatch.thread != self) return true;
        }
        return false;
    };
    std::unique_lock<std::mutex> lock(handlersMutex_);
    if (!elsewhere()) return;
    // beforeBlocking() may hand the listening to another thread, so it runs without this lock. The
    // wait tests its condition again under the lock, so a dispatch that ended in the gap is not
    // missed.
    lock.unlock();
    comm::beforeBlocking();
    lock.lock();
    dispatchEnded_.wait(lock, [&] { return !elsewhere(); });
}

Comm::DispatchClaim::DispatchClaim(Comm& comm, IOHandler* handler) : comm_(comm), handler_(handler) {
    if (handler_ == nullptr) return;
    std::lock_guard<std::mutex> lock(comm_.handlersMutex_);
    comm_.dispatching_.push_back({handler_, std::this_thread::get_id()});
}

Comm::DispatchClaim::~DispatchClaim() {
    if (handler_ == nullptr) return;
    // Notified under the lock: once a waiting removeHandler sees no dispatch, the handler may go.
    std::lock_guard<std::mutex> lock(comm_.handlersMutex_);
    const auto self = std::this_thread::get_id();
    // Nested dispatches on one thread leave equal entries, and each claim removes just one, the
    // newest. A reverse iterator's base() lies one element further on, so next(it).base() is the
    // entry that `it` refers to.
    for (auto it = comm_.dispatching_.rbegin(); it != comm_.dispatching_.rend(); ++it) {
        if (it->handler == handler_ && it->thread == self) {
            comm_.dispatching_.erase(std::next(it).base());
            break;
        }
    }
    comm_.dispatchEnded_.notify_all();
}

// Each counter is read on its own, so while frames arrive the result is not a snapshot of a single
// instant.
DropCounts Comm::drops() const {
    countKernelDrops();
    DropCounts counts;
    for (std::size_t i = 0; i < drops_.size(); ++i) {
        counts.*c_dropTexts[i].count = drops_[i].load(std::memory_order_relaxed);
    }
    return counts;
}

bool Comm::hasHandlers() const {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    return !ioHandlers.empty();
}

bool Comm::hasHandler(const IOHandler* handler) const {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    return std::find(ioHandlers.begin(), ioHandlers.end(), handler) != ioHandlers.end();
}

std::string Comm::PrintBuffer(const ByteBuffer& bytes) {
    if (!bytes) return "Empty Message";
    std::string text;
    text.reserve(bytes->count * 3);
    char digits[4];
    for (std::uint64_t i = 0; i < bytes->count; ++i) {
        // The bytes 0a ff give "0a ff ", three characters each plus the terminator in `digits`.
        // Without the cast, a signed char of ff would widen to ffffffff and be cut short.
        std::snprintf(digits, sizeof digits, "%02x ", static_cast<unsigned char>(bytes->data[i]));
        text += digits;
    }
    return text;
}

void Comm::log(const std::string&, const std::shared_ptr<Message>&) {}
