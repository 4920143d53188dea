#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "comm/ReceivedMessages.h"

class IOHandler;
class MessageContext;

namespace comm {

// What a reply carries in its header that says which request it answers: body type and sensor id.
struct ReplyKey {
    std::uint8_t bodyType = 0;
    std::uint8_t sensorId = 0;
    bool operator==(const ReplyKey& other) const { return bodyType == other.bodyType && sensorId == other.sensorId; }
};

// A UDP peer: IPv4 address and port, both in host order.
struct Peer {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool operator==(const Peer& other) const { return address == other.address && port == other.port; }
};

// The exchanges of one transport that wait for their reply, and the rule that gives each reply to
// its own exchange, once.
//
// An exchange is open from its send until a reply settles it, its promise is settled (the host's
// time-out included), its reply wait has passed, or its handler is removed. A reply goes to an
// open exchange of the same body type and sensor id, one sent to the replying peer first. A reply
// from anyone else may still be shown to an exchange's handler (which judges whose it is and
// traces it), but it never settles that exchange, whatever its status code. While it is being
// dispatched the
// exchange takes no other reply (one that comes meanwhile waits in the transport's queue), and if
// its handler leaves the reply (it was not its own: another camera's, or another request's answer
// come late) the exchange waits on for its own, and is offered the queued ones first. Where the
// peer has shown that its replies carry the request's sequence number in their footer, the
// number must match too. The matcher learns this per peer from the replies themselves: a reply
// whose number is that of an open exchange of its kind counts for it, one whose number is that of
// no recent request of its kind counts against it, and the peer is taken to echo once two more
// have counted for it than against. Until then, and for a peer that does not echo, an exchange
// whose number the reply carries is preferred, else the oldest open one of the kind takes it. A
// reply that carries the number of a request of its kind that has ended is late, unless the
// peer's numbers have counted against it more than for it: it is never handed to another
// exchange. Image packets come as a stream answering one request: they are matched by kind
// alone, and the first ends the exchange.
//
// Not synchronised: the transport calls it under its own lock.
class ReplyMatcher {
public:
    using Clock = std::chrono::steady_clock;
    using Ticket = std::uint64_t;

    // What the transport needs of an exchange once its reply has come, copied when it opens: the
    // context's template and endpoint may be changed by their owner while the exchange waits.
    struct Expectation {
        ReceivedMessages::Shape shape;
        std::uint8_t endpointSequence = 0;
    };

    struct Result {
        enum Kind {
            None,      // no exchange waits for it
            Exchange,  // `context`'s exchange takes it and is closed
            Late,      // the reply of a request that has ended: drop it
        } kind = None;
        std::shared_ptr<MessageContext> context;
        Expectation expected;
        Ticket ticket = 0;  // of the exchange, for settle()
        // The reply comes from the exchange's peer (or the exchange takes any sender): only then
        // may it settle the exchange.
        bool fromPeer = false;
    };

    // Opens an exchange for `context`. `sequence` is the request's sequence number, or negative
    // when the request carries none; `anyPeer` accepts a reply from whoever sends it.
    Ticket open(const std::shared_ptr<MessageContext>& context, const Expectation& expected, ReplyKey key,
                int sequence, Peer peer, bool anyPeer, Clock::time_point deadline);
    void close(Ticket ticket);
    // The exchange that a reply of `key` from `from` with footer sequence `sequence` (negative:
    // none) answers; it takes no other reply until settle().
    Result match(Peer from, ReplyKey key, int sequence, Clock::time_point now);
    // After the dispatch of a matched reply: `taken` closes the exchange, otherwise it waits on.
    void settle(Ticket ticket, bool taken);
    // Whether an open exchange for this context still waits for its reply.
    bool awaitsReplyFor(const MessageContext& context, Clock::time_point now);
    // Whether an open exchange waits for a reply of this kind.
    bool awaits(ReplyKey key, Clock::time_point now);
    // Whether the peer's replies have shown that they echo the request's sequence number.
    bool echoes(Peer peer) const;
    // Closes every exchange whose context names the handler.
    void forget(const IOHandler* handler);
    // The contexts of the exchanges still open, for a transport that closes to fail them.
    std::vector<std::shared_ptr<MessageContext>> openContexts() const;
    void clear();

private:
    struct Open {
        Ticket ticket;
        std::weak_ptr<MessageContext> context;
        Expectation expected;
        ReplyKey key;
        int sequence;
        Peer peer;
        bool anyPeer;
        Clock::time_point deadline;
        bool dispatching = false;
    };
    struct Sent {
        ReplyKey key;
        std::uint8_t sequence;
    };
    // What the matcher knows of one peer: its recent requests and how its replies have scored.
    struct PeerRecord {
        Peer peer;
        std::array<Sent, 32> recent{};
        std::size_t recentCount = 0;
        std::size_t recentNext = 0;
        int score = 0;
        bool sentRecently(ReplyKey key, std::uint8_t sequence) const;
    };

    static constexpr int c_echoScore = 2;
    static constexpr int c_scoreLimit = 4;

    // Closes exchanges that no longer wait: their context is gone, their promise settled or their
    // wait over.
    void sweep(Clock::time_point now);
    PeerRecord& record(Peer peer);
    const PeerRecord* find(Peer peer) const;

    std::vector<Open> open_;
    std::vector<PeerRecord> peers_;
    Ticket nextTicket_ = 1;
};

}  // namespace comm
