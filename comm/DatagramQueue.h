#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "comm/ReplyMatcher.h"

namespace comm {

// One received datagram in a slot of its own. The slot is reused for a later datagram once the
// bytes have been parsed.
struct Datagram {
    // The largest datagram taken whole; a longer one is cut to this and dropped as oversized.
    static constexpr std::size_t c_capacity = 1124;

    char bytes[c_capacity];
    std::size_t size = 0;
    Peer from;
    std::chrono::steady_clock::time_point arrived;
    // Read from the frame when it arrived and found intact.
    ReplyKey key;
    int sequence = -1;  // the footer's sequence number; negative when the frame has none

    Datagram* newer = nullptr;  // the queue's order, or the free list
    Datagram* older = nullptr;
};

// The datagram slots of one transport: a free list and the queue of received datagrams, oldest
// first. Slots are made in blocks, as many as the traffic has needed at once, up to `limit`;
// from then on nothing is allocated. Not synchronised: the transport calls it under its lock.
class DatagramQueue {
public:
    explicit DatagramQueue(std::size_t limit, std::size_t block = 256);
    DatagramQueue(const DatagramQueue&) = delete;
    DatagramQueue& operator=(const DatagramQueue&) = delete;

    // A free slot; null when `limit` slots are in use.
    Datagram* acquire();
    void release(Datagram* slot);
    void push(Datagram* slot);
    void remove(Datagram* slot);
    Datagram* oldest() const { return oldest_; }
    // The oldest queued datagram for which `matches` holds, or null.
    template <class Predicate>
    Datagram* oldest(Predicate matches) const {
        for (Datagram* slot = oldest_; slot; slot = slot->newer) {
            if (matches(*slot)) return slot;
        }
        return nullptr;
    }
    // Takes out and frees every queued datagram for which `drop` holds; their number.
    template <class Predicate>
    std::size_t dropIf(Predicate drop) {
        std::size_t dropped = 0;
        for (Datagram* slot = oldest_; slot;) {
            Datagram* next = slot->newer;
            if (drop(*slot)) {
                remove(slot);
                release(slot);
                ++dropped;
            }
            slot = next;
        }
        return dropped;
    }
    std::size_t queued() const { return queued_; }
    // Frees every queued datagram.
    void clear();

private:
    const std::size_t limit_;
    const std::size_t block_;
    std::vector<std::unique_ptr<Datagram[]>> blocks_;
    std::size_t made_ = 0;
    Datagram* free_ = nullptr;
    Datagram* oldest_ = nullptr;
    Datagram* newest_ = nullptr;
    std::size_t queued_ = 0;
};

}  // namespace comm
