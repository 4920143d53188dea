/*
 * Hands out datagram slots from a free list and keeps received ones in a doubly linked queue. Both
 * run through the same link fields, so a slot may be in only one of them: remove() must unlink a
 * queued slot before release() frees it.
 */
#include "comm/DatagramQueue.h"

#include <algorithm>

namespace comm {

DatagramQueue::DatagramQueue(std::size_t limit, std::size_t block)
    : limit_(limit), block_(std::max<std::size_t>(block, 1)) {}

Datagram* DatagramQueue::acquire() {
    if (!free_ && made_ < limit_) {
        // A limit of 600 with blocks of 256 gives blocks of 256, 256 and 88 slots.
        const std::size_t count = std::min(block_, limit_ - made_);
        blocks_.push_back(std::make_unique<Datagram[]>(count));
        for (std::size_t i = 0; i < count; ++i) release(&blocks_.back()[i]);
        made_ += count;
    }
    Datagram* slot = free_;
    if (slot) free_ = slot->newer;
    return slot;
}

void DatagramQueue::release(Datagram* slot) {
    slot->older = nullptr;
    slot->newer = free_;
    free_ = slot;
}

void DatagramQueue::push(Datagram* slot) {
    slot->newer = nullptr;
    slot->older = newest_;
    if (newest_) {
        newest_->newer = slot;
    } else {
        oldest_ = slot;
    }
    newest_ = slot;
    ++queued_;
}

void DatagramQueue::remove(Datagram* slot) {
    (slot->older ? slot->older->newer : oldest_) = slot->newer;
    (slot->newer ? slot->newer->older : newest_) = slot->older;
    slot->newer = slot->older = nullptr;
    --queued_;
}

void DatagramQueue::clear() {
    while (oldest_) {
        Datagram* slot = oldest_;
        remove(slot);
        release(slot);
    }
}

}  // namespace comm
