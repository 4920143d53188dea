#include "comm/EthComm.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>


#include "protocol/Message.h"

namespace {

using boost::asio::ip::udp;

// How often the listen thread looks at `closing` while no datagram arrives: a closed UDP socket
// does not wake a thread blocked in receive on Linux.
constexpr int c_listenPollMilliseconds = 50;
// Nothing shorter than a response header can be a reply.
constexpr std::size_t c_minimumReplyLength = 10;
constexpr std::size_t c_bodyTypeAt = 1;
constexpr std::size_t c_sensorIdAt = 5;
constexpr std::chrono::milliseconds c_discoverySettle{1000};
constexpr std::chrono::milliseconds c_discoveryPassPause{100};
constexpr int c_discoveryPasses = 11;

Comm::Timestamp systemNowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

EthComm::Activity::Activity(EthComm& owner) : owner_(owner) {
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    owner_.active_.insert(std::this_thread::get_id());
}

EthComm::Activity::~Activity() {
    // Notified under the lock: once close() sees no activity, the transport may be destroyed.
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    owner_.active_.erase(owner_.active_.find(std::this_thread::get_id()));
    owner_.idle_.notify_all();
}

EthComm::EthComm(short port, std::shared_ptr<IOServicePool> pool, IOHandler* handler)
    : Comm(handler), pool_(std::move(pool)) {
    if (!pool_) throw std::runtime_error("IO Service not instantiated.");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        port_ = static_cast<std::uint16_t>(port);
    }
    socket_ = std::make_shared<udp::socket>(static_cast<boost::asio::io_context&>(*pool_));
    initSocket();
}

EthComm::~EthComm() {
    close();
    std::lock_guard<std::mutex> lock(socketMutex_);
    socket_.reset();  // before the pool, whose I/O context the socket belongs to
}

void EthComm::initSocket() {
    std::lock_guard<std::mutex> socketLock(socketMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || pool_->stopped() || !socket_ || socket_->is_open()) return;
    try {
        socket_->open(udp::v4());
        socket_->bind(udp::endpoint(boost::asio::ip::address_v4::any(), port_));
        socket_->set_option(boost::asio::socket_base::reuse_address(true));
        socket_->set_option(boost::asio::socket_base::broadcast(true));
        setRxBufferSizeLocked(c_receiveBufferSize);
        closing = false;
        listenThread_ = std::thread(&EthComm::listen, this, socket_->native_handle());
        setupError_.clear();
    } catch (const std::exception& error) {
        // The transport goes on without a listen thread; its owner may log why.
        setupError_ = error.what();
    }
}

void EthComm::setRxBufferSize(unsigned long size) {
    std::lock_guard<std::mutex> socketLock(socketMutex_);
    setRxBufferSizeLocked(size);
}

void EthComm::setRxBufferSizeLocked(unsigned long size) {
    if (!socket_) return;
    boost::system::error_code ignored;
    socket_->set_option(boost::asio::socket_base::receive_buffer_size(static_cast<int>(size)), ignored);
}

void EthComm::listen(int descriptor) {
    while (!closing) {
        pollfd ready{descriptor, POLLIN, 0};
        if (::poll(&ready, 1, c_listenPollMilliseconds) <= 0 || (ready.revents & POLLIN) == 0) continue;

        auto entry = std::make_shared<response_ctx>();
        entry->buffer = std::make_shared<std::array<char, c_datagramSize>>();
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // A longer datagram is cut to the buffer's size.
        const ssize_t received = ::recvfrom(descriptor, entry->buffer->data(), entry->buffer->size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A failed receive is transient for a datagram socket and fails no exchange; an empty or
        // short datagram cannot be a reply.
        if (received < static_cast<ssize_t>(c_minimumReplyLength) || from.sin_family != AF_INET) continue;
        entry->bytes = static_cast<std::size_t>(received);
        entry->sender = udp::endpoint(boost::asio::ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
        queueDatagram(std::move(entry));
    }
}

void EthComm::queueDatagram(std::shared_ptr<response_ctx> entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropOrphans(entry->arrived);
        if (datagrams_.size() >= c_maxQueuedDatagrams) datagrams_.pop_front();  // the oldest goes
        lastDatagramTime_ = systemNowMicroseconds();
        ++datagramCounter_;
        for (auto& [context, exchange] : exchanges_) {
            if (!exchange.signalled && carries(*entry, exchange.key)) {
                exchange.signalled = true;
                datagramCounter_ = 0;
            }
        }
        datagrams_.push_back(std::move(entry));
    }
    arrivals_.notify_all();
}

EthComm::ReplyKey EthComm::expectedReply(const MessageContext& context) {
    ReplyKey key;
    const auto& shape = context.response ? context.response : context.request;
    if (shape) key.bodyType = static_cast<std::uint8_t>(shape->getBodyType());
    if (context.request && context.request->getHeader()) key.sensorId = context.request->getHeader()->sensorId;
    return key;
}

bool EthComm::carries(const response_ctx& entry, const ReplyKey& key) {
    return entry.bytes > c_sensorIdAt && static_cast<std::uint8_t>((*entry.buffer)[c_bodyTypeAt]) == key.bodyType &&
           static_cast<std::uint8_t>((*entry.buffer)[c_sensorIdAt]) == key.sensorId;
}

bool EthComm::awaited(const response_ctx& entry) const {
    return std::any_of(exchanges_.begin(), exchanges_.end(),
                       [&entry](const auto& open) { return carries(entry, open.second.key); });
}

void EthComm::dropOrphans(std::chrono::steady_clock::time_point now) {
    // Once a second is enough: the sweep walks the whole list.
    if (now - lastOrphanSweep_ < std::chrono::seconds(1)) return;
    lastOrphanSweep_ = now;
    datagrams_.remove_if([&](const std::shared_ptr<response_ctx>& entry) {
        return now - entry->arrived > c_firstReplyWait && !awaited(*entry);
    });
}

std::uint64_t EthComm::beginExchange(const std::shared_ptr<MessageContext>& context, const ReplyKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool sharedKey = false;
    for (auto it = exchanges_.begin(); it != exchanges_.end();) {
        if (it->first.expired()) {
            it = exchanges_.erase(it);
            continue;
        }
        if (it->second.key == key && it->first.lock() != context) sharedKey = true;
        ++it;
    }
    // Replies of this type that nobody waits for are stale; while another exchange of the same
    // type is open they may be its reply.
    if (!sharedKey) {
        datagrams_.remove_if([&key](const std::shared_ptr<response_ctx>& entry) { return carries(*entry, key); });
    }
    ownEndpoint_.nextSequenceNumber();
    Exchange& exchange = exchanges_[context];
    exchange = Exchange{nextExchangeId_++, key, true, false};
    return exchange.id;
}

void EthComm::endExchange(const std::shared_ptr<MessageContext>& context, std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = exchanges_.find(context);
    if (it != exchanges_.end() && it->second.id == id) exchanges_.erase(it);
}

void EthComm::sendMessage(std::shared_ptr<MessageContext> context) {
    initSocket();
    if (!context || closing) return;
    auto self = weak_from_this().lock();
    if (!self) throw std::logic_error("EthComm must be owned by a std::shared_ptr.");
    if (!context->claimForSending()) return;  // sent already, or being sent

    std::uint64_t exchange = 0;
    try {
        ByteBuffer bytes = context->request ? context->request->getBuffer() : nullptr;
        auto* peer = dynamic_cast<NetEndpoint*>(context->endpoint.get());
        if (peer == nullptr || context->endpoint->type != Endpoint::Network) {
            throw std::runtime_error("Supplied invalid endpoint type (expected Ethernet).");
        }
        const auto address = peer->ip == "255.255.255.255" ? boost::asio::ip::address(boost::asio::ip::address_v4::broadcast())
                                                           : boost::asio::ip::make_address(peer->ip);
        const udp::endpoint target(address, peer->port);

        exchange = beginExchange(context, expectedReply(*context));
        log("out", context->request);
        {
            std::lock_guard<std::mutex> socketLock(socketMutex_);
            const void* data = bytes ? bytes->data : nullptr;
            const std::size_t size = utl::byteCount(bytes);
            socket_->async_send_to(boost::asio::buffer(data, size), target,
                                   [self, target, context, bytes, exchange](const boost::system::error_code& error,
                                                                            std::size_t) {
                                       self->completeSend(error, target, context, exchange);
                                   });
        }
        if (context->promise) context->promise->update();
    } catch (...) {
        if (exchange != 0) endExchange(context, exchange);
        context->releaseClaim();  // nothing went out: the context is the queue's next candidate
        throw;
    }
}

void EthComm::resendMessage(std::shared_ptr<MessageContext> context) { sendMessage(std::move(context)); }

void EthComm::completeSend(const boost::system::error_code& error, const udp::endpoint& target,
                           const std::shared_ptr<MessageContext>& context, std::uint64_t exchange) {
    Activity activity(*this);
    try {
        if (closing) {
            // A late completion changes nothing.
        } else if (error) {
            updateHandlers(1, nullptr, std::make_shared<NetEndpoint>(target.address().to_string(), target.port()),
                           context);
        } else if (!pool_->stopped()) {
            if (context->promise) context->promise->setStatus(qv::IPromise::StatusSent);
            if (context->expectsResponse) {
                receiveMessage(context);
            } else if (context->promise) {
                context->promise->set_value(std::string());
            }
        }
    } catch (...) {
        // Nothing escapes a send completion: the pool thread goes on with the next one.
    }
    endExchange(context, exchange);
}

std::chrono::milliseconds EthComm::replyWait(const std::shared_ptr<MessageContext>& context) {
    if (!context->expectsResponse) return std::chrono::milliseconds(0);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = exchanges_.find(context);
    if (it != exchanges_.end() && it->second.firstReplyPending) {
        it->second.firstReplyPending = false;
        return c_firstReplyWait;
    }
    return c_nextReplyWait;
}

std::shared_ptr<EthComm::response_ctx> EthComm::takeDatagram(const ReplyKey& key, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto found = datagrams_.end();
    arrivals_.wait_for(lock, wait, [&] {
        if (closing) return true;
        found = std::find_if(datagrams_.begin(), datagrams_.end(),
                             [&key](const std::shared_ptr<response_ctx>& entry) { return carries(*entry, key); });
        return found != datagrams_.end();
    });
    if (closing || found == datagrams_.end()) return nullptr;
    auto entry = std::move(*found);
    datagrams_.erase(found);
    return entry;
}

void EthComm::receiveMessage(std::shared_ptr<MessageContext> context) {
    if (!context) return;
    Activity activity(*this);
    if (closing) return;
    const ReplyKey key = expectedReply(*context);
    auto entry = takeDatagram(key, replyWait(context));
    if (!entry || closing) return;
    dispatch(context, *entry);
}

void EthComm::dispatch(const std::shared_ptr<MessageContext>& context, const response_ctx& entry) {
    auto* peer = dynamic_cast<NetEndpoint*>(context->endpoint.get());
    auto sender = std::make_shared<NetEndpoint>(entry.sender.address().to_string(), entry.sender.port(),
                                                peer ? peer->sequenceNumber.load() : 0);
    const auto& response = context->response;
    if (!response) return;
    auto frame = std::make_shared<Buffer<char>>(std::min(entry.bytes, c_datagramSize));
    std::memcpy(frame->data, entry.buffer->data(), frame->count);
    response->setHeaderType(ResponseHeaderType);
    response->setHeader(std::make_shared<qv::V1::ResponseHeaderBody>());
    response->setBuffer(frame);
    updateHandlers(0, response, sender, context);
}

void EthComm::queryDevices(std::shared_ptr<Message> request, std::shared_ptr<Message> response,
                           std::shared_ptr<Endpoint> endpoint, IOHandler* handler) {
    auto context = std::make_shared<MessageContext>(std::move(request), std::move(response), std::move(endpoint),
                                                    PriorityNormal, handler, "EthComm::QueryDevices", false);
    sendMessage(context);
    if (!pause(c_discoverySettle)) return;
    const ReplyKey key = expectedReply(*context);
    for (int pass = 0; pass < c_discoveryPasses; ++pass) {
        receiveMessage(context);  // at most one reply per pass
        if (!pause(c_discoveryPassPause)) return;
        if (countQueued(key) == 0) break;
    }
}

bool EthComm::pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !arrivals_.wait_for(lock, duration, [this] { return closing.load(); });
}

std::size_t EthComm::countQueued(const ReplyKey& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count_if(datagrams_.begin(), datagrams_.end(),
                                                  [&key](const auto& entry) { return carries(*entry, key); }));
}

void EthComm::close() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (closed_) {
            // Closed already, or being closed by another thread: wait until that close is done,
            // unless this thread is itself a dispatch that the close waits for.
            if (active_.count(std::this_thread::get_id()) == 0) idle_.wait(lock, [this] { return closeFinished_; });
            return;
        }
        closed_ = true;
        closing = true;
    }
    arrivals_.notify_all();
    if (listenThread_.joinable() && listenThread_.get_id() != std::this_thread::get_id()) listenThread_.join();
    {
        // A dispatch in progress on another thread may be inside a device's handler.
        std::unique_lock<std::mutex> lock(mutex_);
        const auto self = std::this_thread::get_id();
        idle_.wait(lock, [&] { return static_cast<std::size_t>(active_.count(self)) == active_.size(); });
        datagrams_.clear();
        exchanges_.clear();
    }
    {
        std::lock_guard<std::mutex> socketLock(socketMutex_);
        if (socket_ && socket_->is_open()) {
            boost::system::error_code ignored;
            socket_->close(ignored);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closeFinished_ = true;
    idle_.notify_all();
}

void EthComm::openDevice(std::shared_ptr<Endpoint>) {
    throw std::logic_error("The method or operation is not implemented.");
}

void EthComm::closeDevice(Endpoint&) { throw std::logic_error("The method or operation is not implemented."); }

unsigned long EthComm::availablePackets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<unsigned long>(datagrams_.size());
}

Comm::Timestamp EthComm::lastResponse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastDatagramTime_;
}

bool EthComm::processingResponses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A queued datagram counts while an exchange waits for its kind or while it is fresh: a
    // stray that nobody takes must not make a reader believe that responses keep arriving.
    const auto now = std::chrono::steady_clock::now();
    const bool pending = std::any_of(datagrams_.begin(), datagrams_.end(), [&](const auto& entry) {
        return awaited(*entry) || now - entry->arrived < c_nextReplyWait;
    });
    if (pending) return true;
    return lastDatagramTime_ != 0 && systemNowMicroseconds() - lastDatagramTime_ < c_processingWindowMicroseconds;
}

std::uint64_t EthComm::processedResponses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagramCounter_;
}

std::uint64_t EthComm::queuedResponses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_.size();
}

std::string EthComm::setupError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return setupError_;
}

std::shared_ptr<udp::socket> EthComm::getSocket() const {
    std::lock_guard<std::mutex> lock(socketMutex_);
    return socket_;
}

unsigned short EthComm::getPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

unsigned short EthComm::getLocalPort() const {
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (!socket_ || !socket_->is_open()) return 0;
    boost::system::error_code error;
    const auto local = socket_->local_endpoint(error);
    return error ? 0 : local.port();
}

std::uint8_t EthComm::getSequenceNumber() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ownEndpoint_.sequenceNumber;
}

void EthComm::setSequenceNumber(std::uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    ownEndpoint_.sequenceNumber = value;
}

void EthComm::emptyResponses() {
    std::lock_guard<std::mutex> lock(mutex_);
    datagrams_.clear();
}

void EthComm::appendResponse(std::shared_ptr<response_ctx> entry) {
    if (entry) queueDatagram(std::move(entry));
}
