#pragma once

#include <chrono>
#include <thread>

namespace commtest {

// Waits until `done` holds or `limit` passes; whether it holds. Tests wait on conditions this way,
// never on a fixed sleep alone.
template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace commtest
