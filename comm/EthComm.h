#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/Asio.h"

#include "comm/Blocking.h"
#include "comm/DatagramQueue.h"
#include "comm/IOServicePool.h"
#include "comm/PacketStreams.h"
#include "comm/ReceivedMessages.h"
#include "comm/ReplyMatcher.h"
#include "comm/comm.h"

// The UDP transport: one request frame per datagram out, one response frame per datagram in.
//
// A request goes out on the thread that hands it over. The transport's listen thread reads the
// socket into preallocated datagram slots, drops what cannot be a reply (short, oversized,
// malformed, a bad CRC), and gives every reply to its own exchange (see ReplyMatcher), whose
// response it parses into a message of its own and dispatches right there. A reply that no
// exchange waits for is queued for the readers: receiveMessage() takes the oldest queued one of
// the kind its context expects (body type and sensor id) and dispatches it on the caller's
// thread, which is how the image reassembly reads its packet stream. Image packets are first
// judged against the streams that this transport's StartDownload requests began (see
// PacketStreams): those that come before their StartDownload answer or after their download has
// ended, or that answer another request, are dropped as stale, so that no download takes
// another's pixels. Only a reply from the exchange's peer
// (address and port) settles the exchange: another one may be shown to the handler, which judges
// and traces it, but its status code fails nothing. No thread waits on behalf
// of an exchange: an exchange that is never answered simply ends (its wait of 10 s passes or its
// promise is settled), and a silent camera holds no thread of the pool.
//
// The listen thread lends itself to the handlers it calls. Before a handler blocks on it (in a
// receive of this or another transport, a promise's wait or removeHandler, which all announce
// it, see Blocking.h) the listening passes to another thread of the transport, started when none
// is idle, so that a download running in the StartDownload reply's handler never stalls the
// other replies. A handler must not block on it in any other way.
//
// The transport must be owned by a std::shared_ptr: a dispatch keeps it alive, so that a handler
// may let go of the last owner.
class EthComm : public Comm, public std::enable_shared_from_this<EthComm> {
public:
    static constexpr std::size_t c_datagramSize = comm::Datagram::c_capacity;
    static constexpr std::size_t c_maxQueuedDatagrams = 16384;
    static constexpr std::chrono::milliseconds c_firstReplyWait{10000};
    static constexpr std::chrono::milliseconds c_nextReplyWait{150};
    static constexpr std::int64_t c_processingWindowMicroseconds = 150001;
    static constexpr unsigned long c_receiveBufferSize = 10485760;
    // Datagrams read from the socket in one call.
    static constexpr std::size_t c_receiveBatch = 32;

    // One datagram as appendResponse() takes it.
    struct response_ctx {
        boost::system::error_code error;
        std::shared_ptr<std::array<char, c_datagramSize>> buffer;
        boost::asio::ip::udp::endpoint sender;
        std::size_t bytes = 0;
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
    // Takes the oldest queued reply of the kind the context expects and dispatches it on this
    // thread. Waits while none is queued: up to 10 s while an exchange of this context waits for
    // its first reply, about 150 ms otherwise, never past close().
    void receiveMessage(std::shared_ptr<MessageContext> context) override;
    unsigned long availablePackets() override;
    // Also counts a datagram that the socket holds and the listen thread has yet to read.
    bool awaitResponse(const MessageContext& context, std::chrono::microseconds wait) override;
    void setRxBufferSize(unsigned long size) override;
    // Sends on this thread. A context expecting a reply opens an exchange for it first.
    void sendMessage(std::shared_ptr<MessageContext> context) override;
    void resendMessage(std::shared_ptr<MessageContext> context) override;
    bool isBusy() const override { return false; }
    FooterType getFooterType() const override { return SeqCrc16FooterType; }
    Timestamp lastResponse() const override;
    bool processingResponses() const override;
    std::uint64_t processedResponses() const override;
    std::uint64_t queuedResponses() const override;
    // Sets `closing`, wakes every waiting receive, joins the listen threads (waiting for a
    // dispatch they are in), waits for the receives in progress on other threads and closes the
    // socket. Only the first call does the work; call it without holding a lock that a response
    // handler takes. The exchanges that waited for a reply fail with the closing error.
    void close() override;
    // Drops the stream's queued packets; later ones are dropped as they arrive.
    void endPacketStream(const Endpoint& peer, std::uint8_t sensorId) override;
    // Binds the same port again and starts listening; the counts of the closed socket are kept.
    void reopen() override;

    // Why the socket could not be set up; empty when it was.
    std::string setupError() const;
    unsigned short getPort() const;
    // The port the socket is bound to (the ephemeral one for port 0); 0 when unbound.
    unsigned short getLocalPort() const;
    // The count of datagrams sent, wrapping at 256.
    std::uint8_t getSequenceNumber() const;
    void setSequenceNumber(std::uint8_t value);
    void emptyResponses();
    // Takes `entry` as if it had arrived on the socket.
    void appendResponse(std::shared_ptr<response_ctx> entry);
    bool isPortFree(unsigned short) const { return false; }
    // Whether the replies of the peer at `address`:`port` have shown that they carry the
    // request's sequence number.
    bool matchesBySequence(const std::string& address, std::uint16_t port) const;

protected:
    void forgetHandler(IOHandler* handler) override;
    void countKernelDrops() const override;

private:
    using Clock = std::chrono::steady_clock;

    // A reply that an exchange takes, waiting to be dispatched by the listen thread.
    struct Ready {
        comm::Datagram* datagram;
        std::shared_ptr<MessageContext> context;
        comm::ReplyMatcher::Expectation expected;
        comm::ReplyMatcher::Ticket ticket;
        bool fromPeer;
    };
    // A kind of reply a reader asked for lately: queued replies of it still count as arriving.
    struct Wanted {
        comm::ReplyKey key;
        Clock::time_point askedAt;
    };

    // Told by a handler's wait that the listen thread it runs on is about to block.
    class ListenerNotice : public comm::BlockingNotice {
    public:
        explicit ListenerNotice(EthComm& owner) : owner_(owner) {}
        void beforeBlocking() override;

    private:
        EthComm& owner_;
    };

    static comm::ReplyKey expectedReply(const MessageContext& context);
    // The drop a datagram of `size` bytes (cut short when `truncated`) in `slot` earns, if any;
    // fills the slot's key and sequence number otherwise.
    static std::optional<Drop> inspect(comm::Datagram& slot, bool truncated);

    // Counts the calling thread as inside the transport (a receive, a dispatch), so that close()
    // waits for it (callers hold mutex_).
    void enterLocked();
    void leaveLocked();
    bool activeHereLocked() const;

    void initSocket();
    unsigned short localPortLocked() const;
    void setRxBufferSizeLocked(unsigned long size);
    void startListenerLocked();
    void listenerThread();
    // Reads and dispatches while this thread is the listener; false when the transport went away
    // during a dispatch on this thread, which then must not touch it again.
    bool listen();
    std::size_t receiveBatch();
    // Checks and routes one datagram that arrived in `slot` (callers hold mutex_). The slot goes
    // to an exchange, to the readers' queue or back to the free list.
    void accept(comm::Datagram* slot, Clock::time_point now);
    // After a handler has left a reply of `key`, its exchange waits on: a queued reply of that kind
    // that came while the exchange was being dispatched, and that no exchange could take then,
    // may be its own (callers hold mutex_).
    void offerQueuedLocked(comm::ReplyKey key, Clock::time_point now);
    // Dispatches the replies that exchanges took, while this thread stays the listener; false as
    // listen().
    bool dispatchReady(bool asListener);
    void handOffListening();
    // Parses the datagram into a message of its own and hands it to the dispatch; whether it
    // settled the exchange (see dispatchResponse).
    bool dispatch(const comm::Datagram& slot, const std::shared_ptr<MessageContext>& context,
                  const comm::ReplyMatcher::Expectation& expected, bool fromPeer);
    // receiveMessage; `anySender`: whoever sends the reply is the context's peer (discovery).
    void receive(const std::shared_ptr<MessageContext>& context, bool anySender);
    void receiveOne(const std::shared_ptr<MessageContext>& context, bool anySender);
    // A StartDownload request begins its sensor's image stream from `target`, a missing-packet
    // request adds to it (callers hold mutex_).
    void noteStreamRequestLocked(const MessageContext& context, comm::Peer target);
    // Drops the queued packets of the sensor's stream from `peer`, as stale (callers hold mutex_).
    void dropStreamLocked(comm::Peer peer, std::uint8_t sensorId);
    comm::Datagram* takeSlotLocked();
    void dropOldestLocked();
    bool wantedLocked(comm::ReplyKey key, Clock::time_point now) const;
    void dropStrays(Clock::time_point now);
    std::size_t countQueued(comm::ReplyKey key) const;
    // Whether the socket holds a datagram not yet read (callers hold mutex_).
    bool unreadLocked() const;
    // Sleeps unless the transport closes first; false when it closed.
    bool pause(std::chrono::milliseconds duration);

    std::shared_ptr<IOServicePool> pool_;
    int socket_ = -1;
    int wake_ = -1;  // an event descriptor that wakes the listen thread at close

    mutable std::mutex mutex_;  // over everything below
    NetEndpoint ownEndpoint_{"", 0};
    std::uint16_t port_ = 0;
    std::string setupError_;
    bool closed_ = false;
    bool closeFinished_ = false;
    std::vector<std::thread> listenThreads_;
    std::thread::id listener_;  // the thread that reads the socket; none while it passes on
    std::size_t idleListeners_ = 0;
    std::condition_variable listenerWanted_;
    std::vector<comm::Datagram*> reserved_;  // free slots the listener receives into
    mutable std::uint32_t kernelDrops_ = 0;  // the socket's own drop count when last read
    comm::DatagramQueue datagrams_{c_maxQueuedDatagrams + 4 * c_receiveBatch};
    std::vector<Ready> ready_;  // in arrival order; short, and it keeps its room
    comm::ReplyMatcher matcher_;
    comm::PacketStreams streams_;
    std::vector<Wanted> wanted_;
    std::size_t waitingReaders_ = 0;
    Clock::time_point lastStraySweep_{};
    std::atomic<Timestamp> lastDatagramTime_{0};
    std::uint64_t datagramCounter_ = 0;
    std::vector<std::thread::id> active_;
    std::condition_variable arrivals_;  // a datagram was queued or an exchange answered, or closing
    std::condition_variable idle_;      // a receive or dispatch ended

    comm::ReceivedMessages messages_;
};
