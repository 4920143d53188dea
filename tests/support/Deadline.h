#pragma once

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace qvtest {

// Runs `work` and ends the whole test program when it has not finished after `limit`: a deadlock
// must fail the test, not hang the suite.
template <typename Work>
void finishesWithin(std::chrono::seconds limit, Work work) {
    auto done = std::make_shared<std::promise<void>>();
    std::thread([done, work]() mutable {
        work();
        done->set_value();
    }).detach();
    if (done->get_future().wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "did not finish: deadlock";
        std::_Exit(1);
    }
}

// Polls `condition` until it holds; false when it does not within `timeout`.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qvtest
