#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

// The pace of an image stream as its reading sees it: the gaps between its latest new packets,
// and from them how long the stream may pause before it counts as having gone quiet.
//
// The longest recent gap, not a typical one, sets the pause: a camera that sends its packets in
// bursts pauses between bursts for longer than most gaps, and that pause is part of its pace. A
// floor keeps a stream read faster than it comes (each gap then the reading's own time) from
// being given up on a moment's delay of the sender; a ceiling keeps one long stall from holding
// back the request for what was lost.
//
// Used by the reading thread alone.
class StreamPace {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t c_gapsKept = 32;
    static constexpr int c_quietFactor = 4;
    static constexpr std::chrono::microseconds c_quietFloor{10000};
    static constexpr std::chrono::microseconds c_quietCeiling{250000};

    // A new reading cycle: the wait for its first packet (a request's round trip) is no gap of
    // the stream.
    void newCycle() { inCycle_ = false; }

    void packetAt(Clock::time_point at) {
        if (inCycle_) {
            const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(at - last_).count();
            gaps_[next_] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(gap, 0, c_quietCeiling.count()));
            next_ = (next_ + 1) % c_gapsKept;
        }
        last_ = at;
        inCycle_ = true;
    }

    Clock::time_point lastPacket() const { return last_; }

    // How long the stream may go without a new packet while it still counts as coming.
    std::chrono::microseconds quietInterval() const {
        const std::uint32_t longest = *std::max_element(gaps_.begin(), gaps_.end());
        return std::clamp(std::chrono::microseconds(std::int64_t{longest} * c_quietFactor), c_quietFloor,
                          c_quietCeiling);
    }

private:
    std::array<std::uint32_t, c_gapsKept> gaps_{};  // microseconds, the oldest overwritten first
    std::size_t next_ = 0;
    Clock::time_point last_{};
    bool inCycle_ = false;
};
