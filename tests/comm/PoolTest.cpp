#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>


#include "comm/IOServicePool.h"

namespace {

using namespace std::chrono_literals;

std::thread::id runOn(IOServicePool& pool, std::function<void()> work = {}) {
    std::promise<std::thread::id> ran;
    auto result = ran.get_future();
    boost::asio::post(static_cast<boost::asio::io_context&>(pool), [&ran, work] {
        if (work) work();
        ran.set_value(std::this_thread::get_id());
    });
    EXPECT_EQ(result.wait_for(5s), std::future_status::ready);
    return result.get();
}

TEST(IOServicePool, RunsPostedHandlersOnItsThreads) {
    auto pool = std::make_unique<IOServicePool>();
    EXPECT_FALSE(pool->stopped());
    EXPECT_EQ(pool->threadCount(), 1u);
    EXPECT_NE(runOn(*pool), std::this_thread::get_id());
    pool->newThread();
    pool->newThread();
    EXPECT_EQ(pool->threadCount(), 3u);

    // Three handlers that each wait for the others can only finish on three threads.
    std::atomic<int> arrived{0};
    std::set<std::thread::id> seen;
    std::mutex seenMutex;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 3; ++i) {
        auto finished = std::make_shared<std::promise<void>>();
        done.push_back(finished->get_future());
        boost::asio::post(static_cast<boost::asio::io_context&>(*pool), [&, finished] {
            ++arrived;
            while (arrived < 3) std::this_thread::sleep_for(1ms);
            std::lock_guard<std::mutex> lock(seenMutex);
            seen.insert(std::this_thread::get_id());
            finished->set_value();
        });
    }
    for (auto& f : done) EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(seen.size(), 3u);
    pool.reset();  // stops and joins all three
}

// There is nobody to report an escaped exception to, and the thread is needed for the next
// exchange: it keeps running.
TEST(IOServicePool, ThreadSurvivesAThrowingHandler) {
    IOServicePool pool;
    const auto before = runOn(pool);
    boost::asio::post(static_cast<boost::asio::io_context&>(pool), [] { throw std::runtime_error("escaped"); });
    EXPECT_EQ(runOn(pool), before) << "the single thread still runs handlers";
    EXPECT_FALSE(pool.stopped());
}

// The last owner of the pool can be a send completion on one of its own threads.
TEST(IOServicePool, LastOwnerOnAPoolThread) {
    auto pool = std::make_shared<IOServicePool>();
    pool->newThread();
    boost::asio::io_context& context = *pool;
    std::promise<void> released;
    auto done = released.get_future();
    boost::asio::post(context, [owner = pool, &released]() mutable {
        owner.reset();  // the pool's destructor runs here, on a pool thread
        released.set_value();
    });
    pool.reset();
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(IOServicePool, MovedFromPoolHasNoContext) {
    IOServicePool source;
    IOServicePool target(std::move(source));
    EXPECT_FALSE(target.stopped());
    EXPECT_TRUE(source.stopped());
    try {
        (void)static_cast<boost::asio::io_context&>(source);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "IO Service not instantiated.");
    }
}

}  // namespace
