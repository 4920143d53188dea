#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "comm/ReplyMatcher.h"

namespace comm {

// The image streams that a transport's requests have started, and which packets belong to them.
//
// A StartDownload request begins the stream of its sensor from its peer, and the camera streams
// only once it has answered it: what comes between the request and its answer is an earlier
// download's (a late answer to a missing-packet request, say) and is not taken. Every
// missing-packet request of that download adds its own sequence number; the download's end ends
// the stream, and from then on no packet of it is taken: a copy that comes late (a duplicate, a
// second answer to a packet that was only late) would otherwise be read by the next download of
// that sensor. Together these keep a camera that stamps no request number in its packets from
// handing one download another's pixels, as long as it sends the frames of one sensor in order.
//
// While the stream runs, a packet whose footer carries the number of none of its requests is
// stale (it answers an earlier download) if the peer's packets are known to carry the number of
// the request they answer. The peer is taken to do so once its packets have carried the numbers
// of two different requests of ours: a peer that stamps the same number on every packet (0, say)
// would otherwise pass for one whenever a request's number happened to be that one, and then
// lose every packet of the next download. A peer that does not echo is protected by the end of
// the stream and by what its StartDownload drops alone.
//
// Not synchronised: the transport calls it under its own lock.
class PacketStreams {
public:
    enum class Verdict {
        Take,   // a packet of a running stream, or of none that we know
        Stale,  // of a stream not yet answered or ended, or of another request than the stream's
    };

    // A StartDownload request for `sensorId` to `peer`, with footer sequence number `sequence`
    // (negative: none), begins a new stream; the old one is over.
    void begin(Peer peer, std::uint8_t sensorId, int sequence);
    // A StartDownload answer for `sensorId` from `peer`: the stream it began is on its way.
    void answered(Peer peer, std::uint8_t sensorId);
    // A missing-packet request of the stream, with its own sequence number.
    void asked(Peer peer, std::uint8_t sensorId, int sequence);
    // The download that read the stream has ended.
    void end(Peer peer, std::uint8_t sensorId);
    // What to make of a packet for `sensorId` from `from` whose footer carries `sequence`
    // (negative: none).
    Verdict judge(Peer from, std::uint8_t sensorId, int sequence);
    // Whether the peer's packets carry the number of the request they answer.
    bool echoes(Peer peer) const;
    void clear();

private:
    struct Stream {
        Peer peer;
        std::uint8_t sensorId = 0;
        bool running = false;
        bool answered = false;  // its StartDownload answer has come
        std::bitset<256> requests;  // the sequence numbers of the download's requests
    };
    struct PeerRecord {
        Peer peer;
        int firstEchoed = -1;  // the number of the first request its packets carried
        bool echoes = false;
    };

    Stream* find(Peer peer, std::uint8_t sensorId);
    PeerRecord& record(Peer peer);

    // One entry per sensor and peer that we asked for an image: a handful.
    std::vector<Stream> streams_;
    std::vector<PeerRecord> peers_;
};

}  // namespace comm
