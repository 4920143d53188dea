#include "comm/FtdiReceiveBuffer.h"

#include <algorithm>
#include <thread>

namespace ftdi {

long ReceiveBuffer::pull() {
    const std::size_t room = std::min(c_maxHeld - std::min(c_maxHeld, bytes_.size()), scratch_.size());
    if (room == 0) return 0;
    const int got = source_(scratch_.data(), static_cast<int>(room));
    if (got < 0) return -1;
    // A source never hands more than it was given room for; the clamp keeps a faulty one honest.
    const std::size_t count = std::min(static_cast<std::size_t>(got), room);
    bytes_.insert(bytes_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<long>(count);
}

std::size_t ReceiveBuffer::take(unsigned char* into, std::size_t wanted) {
    const std::size_t count = std::min(wanted, bytes_.size());
    std::copy_n(bytes_.begin(), count, into);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

bool ReceiveBuffer::read(unsigned char* into, std::size_t wanted, std::chrono::milliseconds timeout,
                         std::size_t& read) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    read = take(into, wanted);
    while (read < wanted) {
        const long added = pull();
        if (added < 0) return false;
        read += take(into + read, wanted - read);
        if (read == wanted || std::chrono::steady_clock::now() >= deadline) break;
        // A source that answers at once with nothing would otherwise spin until the deadline.
        if (added == 0) std::this_thread::sleep_for(c_idlePause);
    }
    return true;
}

}  // namespace ftdi
