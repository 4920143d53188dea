#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace ftdi {

// Bytes taken from a device ahead of the reader. A bridge driven through libusb has no receive
// queue that can be asked for its length, and its reads return whatever one transfer brought;
// this buffer gives both the queue length and a read that waits for its bytes up to a time-out.
// Not synchronised: its owner serialises the calls.
class ReceiveBuffer {
public:
    // Moves bytes from the device into `into` (at most `capacity`) and returns their number,
    // 0 when the device had nothing, negative when it failed.
    using Source = std::function<int(unsigned char* into, int capacity)>;

    // Bytes held at most; beyond this the device keeps the rest (its flow control holds it).
    static constexpr std::size_t c_maxHeld = 1 << 20;
    static constexpr std::size_t c_pullSize = 1 << 16;
    static constexpr std::chrono::milliseconds c_idlePause{1};

    explicit ReceiveBuffer(Source source) : source_(std::move(source)), scratch_(c_pullSize) {}

    // One transfer from the device, unless the buffer is full. Gives the number of bytes added,
    // negative when the device failed.
    long pull();
    std::size_t queued() const { return bytes_.size(); }
    // Hands out up to `wanted` bytes, pulling until they are all here or `timeout` has passed.
    // `read` is the number handed out, also when the device failed (the result is then false).
    bool read(unsigned char* into, std::size_t wanted, std::chrono::milliseconds timeout, std::size_t& read);
    void clear() { bytes_.clear(); }

private:
    std::size_t take(unsigned char* into, std::size_t wanted);

    Source source_;
    std::vector<unsigned char> scratch_;
    std::deque<unsigned char> bytes_;
};

}  // namespace ftdi
