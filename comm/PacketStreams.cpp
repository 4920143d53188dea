#include "comm/PacketStreams.h"

#include <algorithm>

namespace comm {

namespace {

bool hasNumber(int sequence) { return sequence >= 0 && sequence < 256; }

}  // namespace

PacketStreams::Stream* PacketStreams::find(Peer peer, std::uint8_t sensorId) {
    const auto found = std::find_if(streams_.begin(), streams_.end(), [&](const Stream& stream) {
        return stream.peer == peer && stream.sensorId == sensorId;
    });
    return found == streams_.end() ? nullptr : &*found;
}

PacketStreams::PeerRecord& PacketStreams::record(Peer peer) {
    for (auto& known : peers_) {
        if (known.peer == peer) return known;
    }
    peers_.push_back(PeerRecord{peer});
    return peers_.back();
}

void PacketStreams::begin(Peer peer, std::uint8_t sensorId, int sequence) {
    Stream* stream = find(peer, sensorId);
    if (stream == nullptr) {
        streams_.emplace_back();
        stream = &streams_.back();
        stream->peer = peer;
        stream->sensorId = sensorId;
    }
    stream->running = true;
    stream->answered = false;
    stream->requests.reset();
    if (hasNumber(sequence)) stream->requests.set(static_cast<std::size_t>(sequence));
}

void PacketStreams::answered(Peer peer, std::uint8_t sensorId) {
    if (Stream* stream = find(peer, sensorId)) stream->answered = true;
}

void PacketStreams::asked(Peer peer, std::uint8_t sensorId, int sequence) {
    Stream* stream = find(peer, sensorId);
    if (stream != nullptr && stream->running && hasNumber(sequence)) {
        stream->requests.set(static_cast<std::size_t>(sequence));
    }
}

void PacketStreams::end(Peer peer, std::uint8_t sensorId) {
    if (Stream* stream = find(peer, sensorId)) stream->running = false;
}

PacketStreams::Verdict PacketStreams::judge(Peer from, std::uint8_t sensorId, int sequence) {
    Stream* stream = find(from, sensorId);
    if (stream == nullptr) return Verdict::Take;
    if (!stream->running || !stream->answered) return Verdict::Stale;
    if (!hasNumber(sequence)) return Verdict::Take;
    PeerRecord& known = record(from);
    if (stream->requests.test(static_cast<std::size_t>(sequence))) {
        if (known.firstEchoed < 0) {
            known.firstEchoed = sequence;
        } else if (known.firstEchoed != sequence) {
            known.echoes = true;
        }
        return Verdict::Take;
    }
    return known.echoes ? Verdict::Stale : Verdict::Take;
}

bool PacketStreams::echoes(Peer peer) const {
    return std::any_of(peers_.begin(), peers_.end(),
                       [&](const PeerRecord& known) { return known.peer == peer && known.echoes; });
}

void PacketStreams::clear() {
    streams_.clear();
    peers_.clear();
}

}  // namespace comm
