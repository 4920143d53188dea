#include "comm/EthComm.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocol/Message.h"

namespace {

using comm::Datagram;
using comm::ReplyMatcher;

constexpr std::chrono::milliseconds c_discoverySettle{1000};
constexpr std::chrono::milliseconds c_discoveryPassPause{100};
constexpr int c_discoveryPasses = 11;
constexpr std::chrono::seconds c_straySweepEvery{1};

// A transport that went away on one of its own listen threads, during a dispatch there: that
// thread must not touch it again once the dispatch has returned.
thread_local const EthComm* t_goneOnThisThread = nullptr;

// Wall-clock time, used for lastDatagramTime_ and its check. Deadlines and arrival times use the
// steady Clock, which a change of the system time does not move.
Comm::Timestamp systemNowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Must be called straight after the failing call, because it reads errno.
std::string failureText(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// The peer of a dotted IPv4 address text; "255.255.255.255" is the limited broadcast address.
bool toPeer(const std::string& address, std::uint16_t port, comm::Peer& peer) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    peer = {ntohl(parsed.s_addr), port};
    return true;
}

sockaddr_in toSocketAddress(const comm::Peer& peer) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(peer.address);
    address.sin_port = htons(peer.port);
    return address;
}

// Gives -1 when there is no request, no footer or a footer of another kind, the same convention as
// Datagram::sequence.
int requestSequence(const MessageContext& context) {
    const auto footer = context.request ? context.request->getFooter() : nullptr;
    const auto* sequenced = dynamic_cast<const qv::V1::SeqCrc16Body*>(footer.get());
    return sequenced ? sequenced->sequenceNumber : -1;
}

}  // namespace

void EthComm::ListenerNotice::beforeBlocking() { owner_.handOffListening(); }

EthComm::EthComm(short port, std::shared_ptr<IOServicePool> pool, IOHandler* handler)
    : Comm(handler), pool_(std::move(pool)) {
    if (!pool_) throw std::runtime_error("IO Service not instantiated.");
    // The pool's own error when it holds no I/O context.
    (void)static_cast<boost::asio::io_context&>(*pool_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A port above 32767 arrives as a negative short, and the cast restores it: -25536 becomes
        // 40000.
        port_ = static_cast<std::uint16_t>(port);
    }
    // Made before initSocket(), which starts no listen thread without it.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    initSocket();
}

// close() joins the listen threads other than its own caller, so at most a thread on which close()
// ran is left for the loop here.
EthComm::~EthComm() {
    close();
    const auto self = std::this_thread::get_id();
    for (auto& thread : listenThreads_) {
        if (!thread.joinable()) continue;
        if (thread.get_id() == self) {
            // Destroyed during a dispatch on this very thread: it ends once the dispatch returns.
            thread.detach();
            // dispatchReady() compares this address after it has let go of the owner; listen() and
            // listenerThread() then return without touching a member.
            t_goneOnThisThread = this;
        } else {
            thread.join();
        }
    }
    // Closed after the joins, since listen threads poll this descriptor.
    if (wake_ >= 0) ::close(wake_);
}

// Runs in the constructor and again at each send. It does nothing once a socket exists, after
// close() or when the pool has stopped. Only a failed socket() call leaves socket_ negative, so
// that is the one failure a later send tries again.
void EthComm::initSocket() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || pool_->stopped() || socket_ >= 0) return;
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        setupError_ = failureText("socket");  // opened again at the next send
        return;
    }
    // Port 0 leaves the choice to the kernel; getLocalPort() tells which one it took.
    const sockaddr_in local = toSocketAddress({INADDR_ANY, port_});
    const int on = 1;
    // A socket that opened but did not bind stays as it is: it sends, and its replies go unread.
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        setupError_ = failureText("bind");
        return;
    }
    if (::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        setupError_ = failureText("setsockopt");
        return;
    }
    setRxBufferSizeLocked(c_receiveBufferSize);
    if (wake_ < 0) {
        setupError_ = "eventfd: no descriptor to wake the listen thread";
        return;
    }
    // closed_ was checked under this same lock, so this cannot undo a close().
    closing = false;
    startListenerLocked();
    setupError_.clear();
}

void EthComm::setRxBufferSize(unsigned long size) {
    std::lock_guard<std::mutex> lock(mutex_);
    setRxBufferSizeLocked(size);
}

void EthComm::setRxBufferSizeLocked(unsigned long size) {
    // Without a socket the size is not remembered: a socket opened later starts with
    // c_receiveBufferSize.
    if (socket_ < 0) return;
    const int bytes = static_cast<int>(size);
    (void)::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// A thread is listed once per nesting level. A handler that calls receiveMessage() during a
// dispatch is listed twice, and leaveLocked() takes out one entry at a time.
void EthComm::enterLocked() { active_.push_back(std::this_thread::get_id()); }

void EthComm::leaveLocked() {
    const auto found = std::find(active_.begin(), active_.end(), std::this_thread::get_id());
    if (found != active_.end()) active_.erase(found);
    // Notified under the lock: once close() sees no activity, the transport may be destroyed.
    idle_.notify_all();
}

bool EthComm::activeHereLocked() const {
    return std::find(active_.begin(), active_.end(), std::this_thread::get_id()) != active_.end();
}

// ---- listening -------------------------------------------------------------------------------

void EthComm::startListenerLocked() { listenThreads_.emplace_back(&EthComm::listenerThread, this); }

// Waits until the listener's role is free, takes it and keeps it until listen() returns. A thread
// that gave the role away inside a handler comes back here afterwards and waits as a spare for the
// next hand-off.
void EthComm::listenerThread() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Changed under the lock, so that handOffListening() can tell whether a spare thread is
        // waiting.
        ++idleListeners_;
        listenerWanted_.wait(lock, [this] { return closing || listener_ == std::thread::id(); });
        --idleListeners_;
        if (closing) return;
        listener_ = std::this_thread::get_id();
        lock.unlock();
        if (!listen()) return;  // the transport went away on this thread
        lock.lock();
    }
}

// One turn as the listener. True means that the role was passed on or the transport is closing;
// false means that the transport was destroyed on this thread and no member may be touched.
bool EthComm::listen() {
    ListenerNotice notice(*this);
    // The notice fires once at most, which is enough for a turn: after a hand-off listen() ends,
    // and the next turn installs a new one.
    const comm::ScopedBlockingNotice installed(&notice);
    const auto self = std::this_thread::get_id();
    for (;;) {
        // Comes before the poll, because items that a previous listener left in ready_ would not
        // make the socket readable.
        if (!dispatchReady(true)) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closing || listener_ != self) return true;  // passed on, or closing
        }
        // The wait has no timeout, so close() needs wake_ to end it. The event is not read back,
        // so it stays readable for any thread that polls later.
        pollfd ready[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) continue;  // interrupted
        if (closing) return true;
        if (ready[0].revents & POLLIN) receiveBatch();
    }
}

// Returns the reason to drop the frame, or nothing when it is intact. Key and sequence are written
// only for an intact frame; in a rejected slot they may still be those of an earlier datagram.
std::optional<Drop> EthComm::inspect(Datagram& slot, bool truncated) {
    if (truncated) return Drop::Oversized;
    const ResponseFrameCheck check = checkResponseFrame(slot.bytes, slot.size);
    switch (check.verdict) {
        case ResponseFrameCheck::Verdict::Short: return Drop::Short;
        case ResponseFrameCheck::Verdict::Malformed: return Drop::Malformed;
        case ResponseFrameCheck::Verdict::BadCrc: return Drop::BadCrc;
        case ResponseFrameCheck::Verdict::Intact: break;
    }
    slot.key = {check.bodyType, check.sensorId};
    slot.sequence = check.sequence;
    return std::nullopt;
}

// Takes slots under the lock, receives and checks frames without it, and files the results under
// it again. Only the thread with the listener's role runs this, which is why reserved_ can be used
// between the two locks.
std::size_t EthComm::receiveBatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Slots that the last batch did not fill are still reserved, so only the shortfall is
        // fetched: after 3 arrivals, 3 slots.
        while (reserved_.size() < c_receiveBatch) {
            Datagram* slot = takeSlotLocked();
            if (!slot) break;
            reserved_.push_back(slot);
        }
    }
    const std::size_t room = std::min(reserved_.size(), c_receiveBatch);
    if (room == 0) {
        // Every slot is in use and none is queued: the datagram is lost, as to a full socket.
        char discarded;
        // Reading one byte takes the whole datagram off the socket, as UDP discards the excess.
        // Left there, it would make the next poll return at once, over and over.
        if (::recv(socket_, &discarded, sizeof discarded, MSG_DONTWAIT) < 0) return 0;
        countDrop(Drop::Overflowed);
        return 1;
    }

    mmsghdr messages[c_receiveBatch]{};
    iovec parts[c_receiveBatch];
    sockaddr_in senders[c_receiveBatch];
    for (std::size_t i = 0; i < room; ++i) {
        parts[i] = {reserved_[i]->bytes, Datagram::c_capacity};
        msghdr& header = messages[i].msg_hdr;
        header.msg_name = &senders[i];
        header.msg_namelen = sizeof senders[i];
        header.msg_iov = &parts[i];
        header.msg_iovlen = 1;
    }
    // Takes what is there and does not wait for the batch to fill, so `received` may be less than
    // `room`.
    const int received = ::recvmmsg(socket_, messages, static_cast<unsigned>(room), MSG_DONTWAIT, nullptr);
    // A failed receive is transient for a datagram socket and fails no exchange.
    if (received <= 0) return 0;

    const auto now = Clock::now();
    std::optional<Drop> verdicts[c_receiveBatch];
    for (int i = 0; i < received; ++i) {
        Datagram& slot = *reserved_[static_cast<std::size_t>(i)];
        slot.size = messages[i].msg_len;
        slot.from = {ntohl(senders[i].sin_addr.s_addr), ntohs(senders[i].sin_port)};
        slot.arrived = now;
        verdicts[i] = senders[i].sin_family == AF_INET ? inspect(slot, messages[i].msg_hdr.msg_flags & MSG_TRUNC)
                                                        : std::optional<Drop>(Drop::Malformed);
    }

    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < received; ++i) {
        Datagram* slot = reserved_[static_cast<std::size_t>(i)];
        if (verdicts[i]) {
            countDrop(*verdicts[i]);
            datagrams_.release(slot);
        } else {
            accept(slot, now);
        }
    }
    // The first `received` slots now belong to the free list, the queue or ready_. The others stay
    // reserved for the next batch.
    reserved_.erase(reserved_.begin(), reserved_.begin() + received);
    // This also concerns a reader whose first reply was matched and never queued: it wakes, finds
    // that out and shortens its deadline.
    if (waitingReaders_ != 0) arrivals_.notify_all();
    return static_cast<std::size_t>(received);
}

// Null means that no slot is free and none is queued: all of them are reserved, in ready_ or being
// dispatched.
Datagram* EthComm::takeSlotLocked() {
    Datagram* slot = datagrams_.acquire();
    if (!slot && datagrams_.oldest()) {
        // Every slot is taken: the oldest queued datagram goes.
        dropOldestLocked();
        slot = datagrams_.acquire();
    }
    return slot;
}

// The queue must not be empty, as the oldest slot is used unchecked.
void EthComm::dropOldestLocked() {
    Datagram* oldest = datagrams_.oldest();
    datagrams_.remove(oldest);
    datagrams_.release(oldest);
    countDrop(Drop::Overflowed);
}

void EthComm::accept(Datagram* slot, Clock::time_point now) {
    dropStrays(now);
    lastDatagramTime_ = systemNowMicroseconds();
    ++datagramCounter_;
    // Judged in arrival order: the packets that follow a StartDownload answer are its stream's.
    if (slot->key.bodyType == StartDownloadType) streams_.answered(slot->from, slot->key.sensorId);
    if (slot->key.bodyType == PacketRequestType &&
        streams_.judge(slot->from, slot->key.sensorId, slot->sequence) == comm::PacketStreams::Verdict::Stale) {
        countDrop(Drop::Stale);
        datagrams_.release(slot);
        return;
    }
    ReplyMatcher::Result match = matcher_.match(slot->from, slot->key, slot->sequence, now);
    if (match.kind == ReplyMatcher::Result::Exchange && match.context) {
        datagramCounter_ = 0;
        ready_.push_back({slot, std::move(match.context), match.expected, match.ticket, match.fromPeer});
        return;
    }
    if (match.kind != ReplyMatcher::Result::None) {
        // Late, or for an exchange whose context has just gone.
        if (match.kind == ReplyMatcher::Result::Exchange) matcher_.settle(match.ticket, true);
        countDrop(Drop::Unmatched);
        datagrams_.release(slot);
        return;
    }
    if (datagrams_.queued() >= c_maxQueuedDatagrams) dropOldestLocked();
    datagrams_.push(slot);
}

void EthComm::offerQueuedLocked(comm::ReplyKey key, EthComm::Clock::time_point now) {
    if (key.bodyType == PacketRequestType) return;  // packets end their exchange when matched
    for (Datagram* slot = datagrams_.oldest(); slot; slot = slot->newer) {
        if (!(slot->key == key)) continue;
        ReplyMatcher::Result match = matcher_.match(slot->from, slot->key, slot->sequence, now);
        if (match.kind != ReplyMatcher::Result::Exchange) continue;
        datagrams_.remove(slot);
        if (!match.context) {
            matcher_.settle(match.ticket, true);
            countDrop(Drop::Unmatched);
            datagrams_.release(slot);
            return;
        }
        ready_.push_back({slot, std::move(match.context), match.expected, match.ticket, match.fromPeer});
        return;
    }
}

// Drops queued datagrams older than c_firstReplyWait, unless a reader has asked for their kind
// within that same span.
void EthComm::dropStrays(Clock::time_point now) {
    // Once a second is enough: the sweep walks the whole queue.
    if (now - lastStraySweep_ < c_straySweepEvery) return;
    lastStraySweep_ = now;
    const std::size_t dropped = datagrams_.dropIf(
        [&](const Datagram& slot) { return now - slot.arrived > c_firstReplyWait && !wantedLocked(slot.key, now); });
    addDrops(Drop::Unmatched, dropped);
}

bool EthComm::dispatchReady(bool asListener) {
    const auto self = std::this_thread::get_id();
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ready_.empty() || closing || (asListener && listener_ != self)) return true;
        Ready item = std::move(ready_.front());
        ready_.erase(ready_.begin());
        auto owner = weak_from_this().lock();
        if (!owner) {
            datagrams_.release(item.datagram);  // going away
            continue;
        }
        enterLocked();
        {
            const DispatchClaim claim(*this, item.context->handler);
            lock.unlock();
            const bool taken = dispatch(*item.datagram, item.context, item.expected, item.fromPeer);
            lock.lock();
            matcher_.settle(item.ticket, taken);
            if (!taken) offerQueuedLocked(item.datagram->key, Clock::now());
            datagrams_.release(item.datagram);
            leaveLocked();
        }
        lock.unlock();
        item.context.reset();
        owner.reset();  // may have been the last owner
        if (t_goneOnThisThread == this) return false;
    }
}

// Called on a listen thread whose handler is about to block. A thread that does not hold the role,
// or has already given it up, changes nothing.
void EthComm::handOffListening() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listener_ != std::this_thread::get_id()) return;
    listener_ = std::thread::id();
    if (closing) return;
    if (idleListeners_ != 0) {
        listenerWanted_.notify_one();
    } else {
        // The new thread stays until the transport closes and serves as a spare once its own turn
        // is over.
        startListenerLocked();
    }
}

bool EthComm::dispatch(const Datagram& slot, const std::shared_ptr<MessageContext>& context,
                       const ReplyMatcher::Expectation& expected, bool fromPeer) {
    auto lease = messages_.lease(expected.shape);
    lease.message().parse(slot.bytes, slot.size);
    char address[INET_ADDRSTRLEN] = {};
    const in_addr from{htonl(slot.from.address)};
    ::inet_ntop(AF_INET, &from, address, sizeof address);
    const auto sender = lease.sender(address, slot.from.port, expected.endpointSequence);
    return dispatchClaimed(0, lease.shared(), sender, context, fromPeer);
}

void EthComm::countKernelDrops() const {
    // The socket's own count of datagrams it had no room for, since it was opened.
    std::uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof memory;
    std::lock_guard<std::mutex> lock(mutex_);
    // The kernel sets `length` to what it has filled in. If the drop count is not covered, nothing
    // is added.
    if (socket_ < 0 || ::getsockopt(socket_, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0 ||
        length <= SK_MEMINFO_DROPS * sizeof(std::uint32_t)) {
        return;
    }
    const std::uint32_t total = memory[SK_MEMINFO_DROPS];
    // Adds the growth since the last call. Unsigned 32-bit arithmetic carries it over a wrap: from
    // 4294967295 to 2 gives 3.
    addDrops(Drop::Overflowed, static_cast<std::uint32_t>(total - kernelDrops_));
    kernelDrops_ = total;
}

// Covers open exchanges and replies not yet delivered. A dispatch that is already running has left
// ready_ and is not stopped here.
void EthComm::forgetHandler(IOHandler* handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    matcher_.forget(handler);
    for (auto it = ready_.begin(); it != ready_.end();) {
        if (it->context->handler == handler) {
            matcher_.settle(it->ticket, true);
            datagrams_.release(it->datagram);
            countDrop(Drop::Unmatched);
            it = ready_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- reading -----------------------------------------------------------------------------------

comm::ReplyKey EthComm::expectedReply(const MessageContext& context) {
    comm::ReplyKey key;
    // Without a response template the reply is expected to have the request's own type.
    const auto& shape = context.response ? context.response : context.request;
    if (shape) key.bodyType = static_cast<std::uint8_t>(shape->getBodyType());
    if (context.request && context.request->getHeader()) key.sensorId = context.request->getHeader()->sensorId;
    return key;
}

// wanted_ holds one entry per kind with the time of the latest request. Old entries are ignored
// here and not removed.
bool EthComm::wantedLocked(comm::ReplyKey key, Clock::time_point now) const {
    return std::any_of(wanted_.begin(), wanted_.end(), [&](const Wanted& wanted) {
        return wanted.key == key && now - wanted.askedAt < c_firstReplyWait;
    });
}

void EthComm::receiveMessage(std::shared_ptr<MessageContext> context) { receive(context, false); }

void EthComm::receive(const std::shared_ptr<MessageContext>& context, bool anySender) {
    if (!context) return;
    comm::beforeBlocking();
    // Declared first, so that it goes last: a handler may let go of the transport's last owner.
    const auto owner = weak_from_this().lock();
    receiveOne(context, anySender);
}

void EthComm::receiveOne(const std::shared_ptr<MessageContext>& context, bool anySender) {
    // Only the context's peer can settle it; discovery, and a context for the broadcast address,
    // take whoever answers.
    comm::Peer peer;
    const auto* target = dynamic_cast<const NetEndpoint*>(context->endpoint.get());
    const bool knownPeer = target != nullptr && toPeer(target->ip, target->port, peer);
    anySender = anySender || (knownPeer && peer.address == INADDR_BROADCAST);
    std::unique_lock<std::mutex> lock(mutex_);
    if (closing) return;
    enterLocked();
    const comm::ReplyKey key = expectedReply(*context);
    auto now = Clock::now();
    const auto asked = std::find_if(wanted_.begin(), wanted_.end(), [&](const Wanted& w) { return w.key == key; });
    if (asked != wanted_.end()) {
        asked->askedAt = now;
    } else {
        wanted_.push_back({key, now});
    }
    // A first reply may take its time; once an exchange of this context has had it (whoever took
    // it), the next one follows within the stream's pace or not at all.
    bool forFirst = matcher_.awaitsReplyFor(*context, now);
    auto deadline = now + (forFirst ? c_firstReplyWait : c_nextReplyWait);
    Datagram* slot = nullptr;
    ++waitingReaders_;
    for (;;) {
        if (closing) break;
        slot = datagrams_.oldest([&key](const Datagram& queued) { return queued.key == key; });
        if (slot) break;
        now = Clock::now();
        if (forFirst && !matcher_.awaitsReplyFor(*context, now)) {
            forFirst = false;
            deadline = std::min(deadline, now + c_nextReplyWait);
        }
        if (now >= deadline) break;
        arrivals_.wait_until(lock, deadline);
    }
    --waitingReaders_;
    if (!slot || closing) {
        leaveLocked();
        return;
    }
    datagrams_.remove(slot);
    if (!context->response) {
        // Nothing says what to make of it: taken and dropped, as a reply without a template.
        datagrams_.release(slot);
        leaveLocked();
        return;
    }
    ReplyMatcher::Expectation expected;
    expected.shape = comm::ReceivedMessages::shapeOf(context->response.get());
    if (const auto* peer = dynamic_cast<const NetEndpoint*>(context->endpoint.get())) {
        expected.endpointSequence = peer->sequenceNumber.load();
    }
    const bool fromPeer = anySender || (knownPeer && slot->from == peer);
    {
        const DispatchClaim claim(*this, context->handler);
        lock.unlock();
        dispatch(*slot, context, expected, fromPeer);
        lock.lock();
    }
    datagrams_.release(slot);
    leaveLocked();
}

// ---- sending -----------------------------------------------------------------------------------

void EthComm::sendMessage(std::shared_ptr<MessageContext> context) {
    initSocket();
    if (!context) return;
    if (closing) {
        failClosed(context);
        return;
    }
    if (weak_from_this().expired()) throw std::logic_error("EthComm must be owned by a std::shared_ptr.");
    if (!context->claimForSending()) return;  // sent already, or being sent

    ReplyMatcher::Ticket ticket = 0;
    try {
        ByteBuffer bytes = context->request ? context->request->getBuffer() : nullptr;
        auto* peer = dynamic_cast<NetEndpoint*>(context->endpoint.get());
        if (peer == nullptr || context->endpoint->type != Endpoint::Network) {
            throw std::runtime_error("Supplied invalid endpoint type (expected Ethernet).");
        }
        comm::Peer target;
        if (!toPeer(peer->ip, peer->port, target)) throw std::runtime_error("Invalid IPv4 address: " + peer->ip);
        const bool broadcast = target.address == INADDR_BROADCAST;
        const comm::ReplyKey key = expectedReply(*context);
        ReplyMatcher::Expectation expected;
        expected.shape = comm::ReceivedMessages::shapeOf(context->response.get());
        expected.endpointSequence = peer->sequenceNumber.load();
        int socket = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto now = Clock::now();
            // Replies of this kind that nobody takes are stale; while another exchange of the
            // kind is open they may be its own. Image packets are their stream's to judge: those
            // queued when a missing-packet request goes out are the download's, which reads them.
            if (key.bodyType != PacketRequestType && !matcher_.awaits(key, now)) {
                const std::size_t dropped = datagrams_.dropIf([&key](const Datagram& slot) { return slot.key == key; });
                addDrops(Drop::Unmatched, dropped);
            }
            noteStreamRequestLocked(*context, target);
            if (context->expectsResponse) {
                ticket = matcher_.open(context, expected, key, requestSequence(*context), target, broadcast,
                                       now + c_firstReplyWait);
            }
            ownEndpoint_.nextSequenceNumber();
            socket = socket_;
        }
        log("out", context->request);
        // Before the send: the reply may be dispatched on the listen thread before this one
        // gets back.
        if (context->promise) context->promise->markSent();
        const sockaddr_in to = toSocketAddress(target);
        const ssize_t sent = ::sendto(socket, bytes ? bytes->data : nullptr, utl::byteCount(bytes), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent < 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                matcher_.close(ticket);
            }
            updateHandlers(1, nullptr, std::make_shared<NetEndpoint>(peer->ip, peer->port), context);
            return;
        }
        if (!context->expectsResponse && context->promise) context->promise->set_value(std::string());
    } catch (...) {
        if (ticket != 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            matcher_.close(ticket);
        }
        context->releaseClaim();  // nothing went out: the context is the queue's next candidate
        throw;
    }
}

void EthComm::noteStreamRequestLocked(const MessageContext& context, comm::Peer target) {
    const auto header = context.request ? context.request->getHeader() : nullptr;
    if (!header) return;
    const int sequence = requestSequence(context);
    switch (context.request->getBodyType()) {
        case StartDownloadType:
            // What is still queued of the sensor's stream from that peer is an earlier download's.
            streams_.begin(target, header->sensorId, sequence);
            dropStreamLocked(target, header->sensorId);
            break;
        case PacketRequestType: streams_.asked(target, header->sensorId, sequence); break;
        default: break;
    }
}

void EthComm::dropStreamLocked(comm::Peer peer, std::uint8_t sensorId) {
    const comm::ReplyKey packets{static_cast<std::uint8_t>(PacketRequestType), sensorId};
    addDrops(Drop::Stale,
             datagrams_.dropIf([&](const Datagram& slot) { return slot.key == packets && slot.from == peer; }));
}

void EthComm::endPacketStream(const Endpoint& peer, std::uint8_t sensorId) {
    const auto* camera = dynamic_cast<const NetEndpoint*>(&peer);
    comm::Peer from;
    if (camera == nullptr || !toPeer(camera->ip, camera->port, from)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.end(from, sensorId);
    dropStreamLocked(from, sensorId);
}

void EthComm::resendMessage(std::shared_ptr<MessageContext> context) { sendMessage(std::move(context)); }

void EthComm::queryDevices(std::shared_ptr<Message> request, std::shared_ptr<Message> response,
                           std::shared_ptr<Endpoint> endpoint, IOHandler* handler) {
    auto context = std::make_shared<MessageContext>(std::move(request), std::move(response), std::move(endpoint),
                                                    PriorityNormal, handler, "EthComm::QueryDevices", false);
    sendMessage(context);
    if (!pause(c_discoverySettle)) return;
    const comm::ReplyKey key = expectedReply(*context);
    for (int pass = 0; pass < c_discoveryPasses; ++pass) {
        receive(context, true);  // at most one reply per pass, from whoever answers
        if (!pause(c_discoveryPassPause)) return;
        if (countQueued(key) == 0) break;
    }
}

bool EthComm::pause(std::chrono::milliseconds duration) {
    comm::beforeBlocking();
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits on arrivals_ and not in a plain sleep, so that close() can cut it short. Arriving
    // datagrams only cause the condition to be checked again. False means closing.
    return !arrivals_.wait_for(lock, duration, [this] { return closing.load(); });
}

std::size_t EthComm::countQueued(comm::ReplyKey key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const Datagram* slot = datagrams_.oldest(); slot; slot = slot->newer) count += slot->key == key ? 1 : 0;
    return count;
}

// ---- closing -----------------------------------------------------------------------------------

void EthComm::close() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (closed_) {
            // Closed already, or being closed by another thread: wait until that close is done,
            // unless this thread is itself a dispatch that the close waits for.
            if (!activeHereLocked()) idle_.wait(lock, [this] { return closeFinished_; });
            return;
        }
        closed_ = true;
        closing = true;
        listenerWanted_.notify_all();
        arrivals_.notify_all();
    }
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }
    // No listen thread starts once `closing` is set, so the list stays as it is.
    const auto self = std::this_thread::get_id();
    for (auto& thread : listenThreads_) {
        if (thread.joinable() && thread.get_id() != self) thread.join();
    }
    std::vector<std::shared_ptr<MessageContext>> unanswered;
    {
        // A receive in progress on another thread may be inside a device's handler.
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [&] {
            return std::all_of(active_.begin(), active_.end(), [&](std::thread::id id) { return id == self; });
        });
        for (Datagram* slot : reserved_) datagrams_.release(slot);
        reserved_.clear();
        unanswered = matcher_.openContexts();
        for (Ready& item : ready_) {
            datagrams_.release(item.datagram);
            unanswered.push_back(std::move(item.context));
        }
        ready_.clear();
        datagrams_.clear();
        matcher_.clear();
        streams_.clear();
        wanted_.clear();
        // No thread polls the socket any more (a listen thread that called this returns from its
        // dispatch to find the transport closing). A reopen binds the port it had, even one that
        // the system chose.
        if (port_ == 0) port_ = localPortLocked();
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
        closeFinished_ = true;
        idle_.notify_all();
    }
    // The exchanges that waited for a reply end now, not at their time-out.
    for (const auto& context : unanswered) failClosed(context);
}

void EthComm::reopen() {
    const auto self = std::this_thread::get_id();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!closed_) return;
        idle_.wait(lock, [this] { return closeFinished_; });  // a close in progress ends first
    }
    // close() has joined every listen thread of the closed socket but one that called it.
    for (auto& thread : listenThreads_) {
        if (!thread.joinable()) continue;
        if (thread.get_id() == self) {
            thread.detach();
        } else {
            thread.join();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listenThreads_.clear();
        listener_ = std::thread::id();
        idleListeners_ = 0;
        kernelDrops_ = 0;  // the new socket counts from nothing
        if (wake_ >= 0) {
            std::uint64_t woken = 0;
            (void)!::read(wake_, &woken, sizeof woken);  // the wake-up of the close is spent
        }
        closed_ = false;
        closeFinished_ = false;
    }
    Comm::reopen();
    initSocket();
}

void EthComm::openDevice(std::shared_ptr<Endpoint>) {
    throw std::logic_error("The method or operation is not implemented.");
}

void EthComm::closeDevice(Endpoint&) { throw std::logic_error("The method or operation is not implemented."); }

// ---- state -------------------------------------------------------------------------------------

unsigned long EthComm::availablePackets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<unsigned long>(datagrams_.queued());
}

bool EthComm::awaitResponse(const MessageContext& context, std::chrono::microseconds wait) {
    const comm::ReplyKey key = expectedReply(context);
    const auto arrived = [&] {
        return closing || unreadLocked() ||
               datagrams_.oldest([&key](const Datagram& queued) { return queued.key == key; }) != nullptr;
    };
    if (wait.count() > 0) comm::beforeBlocking();
    const auto owner = weak_from_this().lock();
    std::unique_lock<std::mutex> lock(mutex_);
    ++waitingReaders_;
    const bool found = arrivals_.wait_until(lock, Clock::now() + wait, arrived);
    --waitingReaders_;
    return found && !closing;
}

bool EthComm::unreadLocked() const {
    int pending = 0;
    // The size of the next datagram; a zero-length one is no response anyway.
    return socket_ >= 0 && ::ioctl(socket_, FIONREAD, &pending) == 0 && pending > 0;
}

Comm::Timestamp EthComm::lastResponse() const { return lastDatagramTime_; }

bool EthComm::processingResponses() const {
    const Timestamp last = lastDatagramTime_;
    // 0 stands for no datagram so far.
    if (last != 0 && systemNowMicroseconds() - last < c_processingWindowMicroseconds) return true;
    // A queued reply counts while a reader has lately asked for its kind: a stray that nobody
    // takes must not make a reader believe that replies keep arriving.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Clock::now();
    return datagrams_.oldest([&](const Datagram& slot) { return wantedLocked(slot.key, now); }) != nullptr;
}

std::uint64_t EthComm::processedResponses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagramCounter_;
}

std::uint64_t EthComm::queuedResponses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_.queued();
}

std::string EthComm::setupError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return setupError_;
}

unsigned short EthComm::getPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

unsigned short EthComm::getLocalPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return localPortLocked();
}

unsigned short EthComm::localPortLocked() const {
    if (socket_ < 0) return 0;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

std::uint8_t EthComm::getSequenceNumber() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ownEndpoint_.sequenceNumber;
}

void EthComm::setSequenceNumber(std::uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    ownEndpoint_.sequenceNumber = value;
}

bool EthComm::matchesBySequence(const std::string& address, std::uint16_t port) const {
    comm::Peer peer;
    // An address text that cannot be read matches nothing.
    if (!toPeer(address, port, peer)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return matcher_.echoes(peer);
}

void EthComm::emptyResponses() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empties the queue only; replies already in ready_ are still dispatched.
    datagrams_.clear();
}

// Feeds in a datagram as if the socket had received it: it goes through the same inspection and
// accept(), and its handler may run on the calling thread.
void EthComm::appendResponse(std::shared_ptr<response_ctx> entry) {
    if (!entry || !entry->buffer) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing) return;
        Datagram* slot = takeSlotLocked();
        if (!slot) return;
        // A 2000-byte entry is cut to 1124 bytes here and then dropped as oversized, because
        // inspect() is given the original length.
        slot->size = std::min(entry->bytes, Datagram::c_capacity);
        std::memcpy(slot->bytes, entry->buffer->data(), slot->size);
        const auto address = entry->sender.address();
        // A sender that is not IPv4 is recorded with address 0.
        slot->from = {address.is_v4() ? address.to_v4().to_uint() : 0, entry->sender.port()};
        slot->arrived = Clock::now();
        if (const auto drop = inspect(*slot, entry->bytes > Datagram::c_capacity)) {
            countDrop(*drop);
            datagrams_.release(slot);
            return;
        }
        accept(slot, slot->arrived);
        arrivals_.notify_all();
    }
    // Called after the block has released the lock, as dispatchReady() takes it itself.
    dispatchReady(false);
}
