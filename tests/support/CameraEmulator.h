#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "comm/types.h"
#include "support/Frames.h"

namespace qvtest {

// A UDP socket bound to `address` (host order) and `port` (0: an ephemeral one); -1 when it cannot
// be bound.
int bindUdp(std::uint32_t address, std::uint16_t port);
// The port a socket is bound to.
std::uint16_t boundPort(int fd);

// A stream of body-type-25 packet responses, as a camera sends an image after StartDownload.
struct PacketStream {
    unsigned count = 0;               // packet ids 0 .. count-1
    unsigned wordsPerPacket = 8;      // pixel words in each packet
    std::set<std::uint16_t> drop;     // ids never sent
    std::set<std::uint16_t> duplicate;  // ids sent twice in a row
    std::vector<std::pair<std::uint16_t, std::uint16_t>> swaps;  // ids whose places are exchanged
    unsigned sensorId = 0;
    // Pacing, so that the receiver's socket buffer never overflows: `burst` packets, then `pause`.
    unsigned burst = 16;
    std::chrono::microseconds pause{1000};
    // The value of pixel word `index` of packet `id`; by default the id.
    std::function<std::uint16_t(std::uint16_t id, unsigned index)> pixel;

    // The ids in the order they go out, after drops, duplicates and swaps.
    std::vector<std::uint16_t> order() const;
};

// One request as the emulator received it.
struct RecordedRequest {
    Bytes raw;
    std::optional<RequestFrame> frame;  // empty when it did not parse
    std::size_t socket = 0;             // the emulator socket that got it
    std::uint16_t fromPort = 0;
    bool broadcast = false;             // it came in through the broadcast listener
};

// One datagram of a stream that follows a reply; shared, so that a stream made once can be sent
// many times.
struct StreamDatagram {
    std::shared_ptr<const Bytes> bytes;
    std::optional<std::size_t> socket;  // the emulator socket that sends it; by default the one asked
};

// How the camera answers one body type.
struct ReplyScript {
    enum class Shape {
        Frame,     // a response frame
        Empty,     // a zero-length datagram
        OverLong,  // the frame followed by zero bytes up to 1200 bytes
    };

    Bytes body;                           // the response body
    bool echoRequestBody = false;         // answer with the request's own body instead
    unsigned status = 0;                  // status byte of the response header
    std::chrono::milliseconds delay{0};   // before the first reply
    unsigned copies = 1;                  // 0: no reply; n: n replies from each sender
    std::chrono::milliseconds copyGap{0}; // between one copy and the next
    std::vector<std::size_t> senders;     // emulator sockets that answer; empty: the one asked
    // The sockets that answer a request that came in through the broadcast listener, as several
    // cameras answer one discovery; empty: as for any other request.
    std::vector<std::size_t> broadcastSenders;
    bool badCrc = false;
    std::optional<unsigned> bodyType;     // reply body type; by default the request's
    std::optional<unsigned> sensorId;     // reply sensor id; by default the request's
    Shape shape = Shape::Frame;
    std::optional<unsigned> sequence;     // footer sequence number; by default the request's
    std::optional<PacketStream> stream;   // sent to the requester after the reply
    // Datagrams made from the request that follow the reply (or come alone when `copies` is 0),
    // sent to the requester on a thread of their own right after it, `followBurst` at a time
    // with `followPause` between (a burst of 0: all at once).
    std::function<std::vector<StreamDatagram>(const RecordedRequest& request)> follow;
    unsigned followBurst = 0;
    std::chrono::microseconds followPause{0};
    std::chrono::milliseconds followDelay{0};  // between the last reply and the stream
    // Adjusts the script for the n-th request of its body type (counting from 0), for a fault
    // that strikes one exchange: a lost reply (copies 0), a late one (a longer delay).
    std::function<void(std::size_t n, ReplyScript& reply)> vary;
};


// An in-process camera on 127.0.0.1 that answers the library's UDP requests as scripted. Each
// socket stands for one camera port; requests to any socket are answered, by default from that
// socket, with the request's sequence number and sensor id echoed and a correct CRC. Body types
// without a script get no answer. Replies with a stream that follows them (`follow`) go out as a
// camera sends them: those of one port for one sensor one after another, each with its stream, in
// the order their requests came; other sensors' streams run alongside. Every request is recorded. It binds and sends only on the
// loopback address (a datagram for any other address is dropped); listenForBroadcasts() adds a
// receive-only socket for the limited broadcast address, for use inside a private network
// namespace.
class CameraEmulator {
public:
    // `firstPort`: the port of socket 0 (0 takes an ephemeral one, as the other sockets do); a
    // camera's fixed discovery port is bound only inside a private network namespace.
    explicit CameraEmulator(std::size_t sockets = 1, std::uint16_t firstPort = 0);
    ~CameraEmulator();
    CameraEmulator(const CameraEmulator&) = delete;
    CameraEmulator& operator=(const CameraEmulator&) = delete;

    std::size_t socketCount() const { return sockets_.size(); }
    std::uint16_t port(std::size_t socket = 0) const;
    // The endpoint a camera device would hold for that socket: 127.0.0.1 and its port.
    std::shared_ptr<NetEndpoint> endpoint(std::size_t socket = 0) const;

    // Answers every request of `bodyType` as `script` says (replacing an earlier script; its
    // requests are counted for `vary` from here on).
    void onRequest(unsigned bodyType, ReplyScript script);
    void clearScripts();
    // Receives broadcasts to 255.255.255.255 on the port of socket 0 as requests to socket 0.
    // False when the listener cannot be bound.
    bool listenForBroadcasts();

    std::vector<RecordedRequest> requests() const;
    // Forgets the requests recorded so far, and the memory they took.
    void forgetRequests();
    std::size_t requestCount() const;
    std::size_t requestCount(unsigned bodyType) const;
    // Waits until at least `count` requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Unsolicited datagrams to 127.0.0.1:`port`, from `socket`.
    void sendTo(std::uint16_t port, const Bytes& datagram, std::size_t socket = 0);
    // Starts a packet stream to 127.0.0.1:`port` on a thread of its own.
    void streamPackets(std::uint16_t port, PacketStream stream, std::size_t socket = 0);
    // Waits for every stream started so far to be sent.
    void finishStreams();
    // Packets sent by the streams so far.
    std::size_t packetsSent() const { return packetsSent_; }

private:
    struct Pending {
        std::chrono::steady_clock::time_point at;
        std::size_t socket;
        std::uint32_t address;  // host order
        std::uint16_t port;
        Bytes datagram;
    };

    void receiveLoop();
    void sendLoop();
    void answer(const RecordedRequest& request, std::uint32_t fromAddress);
    void schedule(Pending pending);
    void sendNow(std::size_t socket, std::uint32_t address, std::uint16_t port, const Bytes& datagram);
    void runStream(std::uint16_t port, PacketStream stream, std::size_t socket);
    // The place of one reply with a stream among those of its port and sensor.
    struct FollowTurn {
        std::pair<std::size_t, unsigned> key;  // socket, sensor id
        std::uint64_t ticket = 0;
    };
    struct FollowQueue {
        std::uint64_t next = 0;     // the ticket the next request takes
        std::uint64_t sending = 0;  // the ticket whose reply and stream go out now
    };
    // False when the emulator stops first.
    bool waitForTurn(const FollowTurn& turn);
    void endTurn(const FollowTurn& turn);
    // Sends the reply datagrams, then the stream that follows them, as `script` paces it.
    void runFollow(std::uint32_t address, std::uint16_t port, std::size_t socket,
                   std::chrono::steady_clock::time_point at, std::vector<Pending> replies,
                   std::vector<StreamDatagram> stream, const ReplyScript& script);

    std::vector<int> sockets_;
    std::vector<std::uint16_t> ports_;
    int broadcastSocket_ = -1;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<unsigned, ReplyScript> scripts_;
    std::map<unsigned, std::size_t> answered_;  // requests of each body type a script has seen
    std::vector<RecordedRequest> requests_;
    std::vector<Pending> pending_;
    std::map<std::pair<std::size_t, unsigned>, FollowQueue> followTurns_;
    std::vector<std::thread> streams_;
    std::atomic<std::size_t> packetsSent_{0};

    std::thread receiver_;
    std::thread sender_;
};

}  // namespace qvtest
