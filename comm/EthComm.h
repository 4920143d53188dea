#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "comm/Asio.h"

#include "comm/IOServicePool.h"
#include "comm/comm.h"

// The UDP transport: one request frame per datagram out, one response frame per datagram in.
// Sends are asynchronous on the pool's I/O context; a listen thread queues every datagram that
// arrives; the send completion then waits, on its pool thread, for the reply its request expects
// and dispatches it.
//
// Replies are matched to the exchange that waits for them: a receive for a context takes the
// oldest queued datagram whose body type (header byte 1) and sensor id (header byte 5) are those
// the context expects, and leaves the others queued, so several exchanges (a status poll, a
// sensor query, an image stream) can be in flight on one transport at once. The handlers' own
// checks (sender, body type) still decide whether a reply is theirs.
//
// The transport must be owned by a std::shared_ptr: a send completion keeps it alive.
class EthComm : public Comm, public std::enable_shared_from_this<EthComm> {
public:
    static constexpr std::size_t c_datagramSize = 1124;
    static constexpr std::size_t c_maxQueuedDatagrams = 16384;
    static constexpr std::chrono::milliseconds c_firstReplyWait{10000};
    static constexpr std::chrono::milliseconds c_nextReplyWait{150};
    static constexpr std::int64_t c_processingWindowMicroseconds = 150001;
    static constexpr unsigned long c_receiveBufferSize = 10485760;

    // One received datagram.
    struct response_ctx {
        boost::system::error_code error;
        std::shared_ptr<std::array<char, c_datagramSize>> buffer;
        boost::asio::ip::udp::endpoint sender;
        std::size_t bytes = 0;
        std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();
    };

    // Binds to 0.0.0.0:`port` (0 takes an ephemeral port). A socket that cannot be set up is
    // not an error here: the transport still sends, and setupError() tells why replies are not
    // read.
    EthComm(short port, std::shared_ptr<IOServicePool> pool, IOHandler* handler = nullptr);
    EthComm(const EthComm&) = delete;
    EthComm& operator=(const EthComm&) = delete;

    ~EthComm() override;
    void openDevice(std::shared_ptr<Endpoint> endpoint) override;
    // Sends `request` to `endpoint` (the broadcast address or one camera) and dispatches up to 11
    // replies to `handler`.
    void queryDevices(std::shared_ptr<Message> request, std::shared_ptr<Message> response,
                      std::shared_ptr<Endpoint> endpoint, IOHandler* handler) override;
    void closeDevice(Endpoint& endpoint) override;
    // Takes the oldest datagram this context expects and dispatches it. Blocks while none is
    // queued: up to 10 s for the first reply after a send, about 150 ms for later reads, never
    // past close().
    void receiveMessage(std::shared_ptr<MessageContext> context) override;
    unsigned long availablePackets() override;
    void setRxBufferSize(unsigned long size) override;
    void sendMessage(std::shared_ptr<MessageContext> context) override;
    void resendMessage(std::shared_ptr<MessageContext> context) override;
    bool isBusy() const override { return false; }
    FooterType getFooterType() const override { return SeqCrc16FooterType; }
    Timestamp lastResponse() const override;
    bool processingResponses() const override;
    std::uint64_t processedResponses() const override;
    std::uint64_t queuedResponses() const override;
    // Sets `closing`, wakes every waiting receive, joins the listen thread, waits for a dispatch
    // in progress on another thread and closes the socket. Only the first call does the work;
    // call it without holding a lock that a response handler takes.
    void close() override;

    // Why the socket could not be set up; empty when it was.
    std::string setupError() const;
    std::shared_ptr<boost::asio::ip::udp::socket> getSocket() const;
    unsigned short getPort() const;
    // The port the socket is bound to (the ephemeral one for port 0); 0 when unbound.
    unsigned short getLocalPort() const;
    // The count of datagrams sent, wrapping at 256.
    std::uint8_t getSequenceNumber() const;
    void setSequenceNumber(std::uint8_t value);
    void emptyResponses();
    void appendResponse(std::shared_ptr<response_ctx> entry);
    bool isPortFree(unsigned short) const { return false; }

private:
    // What a context's reply carries in its header: body type and sensor id.
    struct ReplyKey {
        std::uint8_t bodyType = 0;
        std::uint8_t sensorId = 0;
        bool operator==(const ReplyKey& other) const {
            return bodyType == other.bodyType && sensorId == other.sensorId;
        }
    };
    // One send in flight, from the hand-off until its completion has dispatched the reply.
    struct Exchange {
        std::uint64_t id = 0;
        ReplyKey key;
        bool firstReplyPending = true;  // the next receive for it may wait the full 10 s
        bool signalled = false;         // a datagram for it has arrived
    };
    using ExchangeMap = std::map<std::weak_ptr<MessageContext>, Exchange, std::owner_less<>>;

    // Counts a thread as inside a receive or a send completion, so close() can wait for it.
    class Activity {
    public:
        explicit Activity(EthComm& owner);
        ~Activity();

    private:
        EthComm& owner_;
    };

    static ReplyKey expectedReply(const MessageContext& context);
    static bool carries(const response_ctx& entry, const ReplyKey& key);

    void initSocket();
    void setRxBufferSizeLocked(unsigned long size);
    void listen(int descriptor);
    void queueDatagram(std::shared_ptr<response_ctx> entry);
    std::uint64_t beginExchange(const std::shared_ptr<MessageContext>& context, const ReplyKey& key);
    void endExchange(const std::shared_ptr<MessageContext>& context, std::uint64_t id);
    std::chrono::milliseconds replyWait(const std::shared_ptr<MessageContext>& context);
    std::shared_ptr<response_ctx> takeDatagram(const ReplyKey& key, std::chrono::milliseconds wait);
    std::size_t countQueued(const ReplyKey& key) const;
    // Whether an open exchange waits for datagrams like `entry` (callers hold mutex_).
    bool awaited(const response_ctx& entry) const;
    // Drops datagrams that no open exchange has wanted for longer than a first reply may take,
    // so strays and late replies neither pile up nor keep processingResponses() true (callers
    // hold mutex_).
    void dropOrphans(std::chrono::steady_clock::time_point now);
    void completeSend(const boost::system::error_code& error, const boost::asio::ip::udp::endpoint& target,
                      const std::shared_ptr<MessageContext>& context, std::uint64_t exchange);
    void dispatch(const std::shared_ptr<MessageContext>& context, const response_ctx& entry);
    // Sleeps unless the transport closes first; false when it closed.
    bool pause(std::chrono::milliseconds duration);

    std::shared_ptr<IOServicePool> pool_;
    std::shared_ptr<boost::asio::ip::udp::socket> socket_;
    // Serialises the operations on the socket object itself: set-up, starting a send, closing.
    mutable std::mutex socketMutex_;

    mutable std::mutex mutex_;  // over everything below
    NetEndpoint ownEndpoint_{"", 0};
    std::uint16_t port_ = 0;
    std::string setupError_;
    bool closed_ = false;
    bool closeFinished_ = false;
    std::chrono::steady_clock::time_point lastOrphanSweep_{};
    std::thread listenThread_;
    std::list<std::shared_ptr<response_ctx>> datagrams_;
    Timestamp lastDatagramTime_ = 0;
    std::uint64_t datagramCounter_ = 0;
    ExchangeMap exchanges_;
    std::uint64_t nextExchangeId_ = 1;
    std::multiset<std::thread::id> active_;
    std::condition_variable arrivals_;  // a datagram arrived, or the transport closes
    std::condition_variable idle_;      // a receive or completion ended
};
