#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

#include "comm/Promise.h"

namespace {

using namespace std::chrono_literals;
using Status = qv::IPromise::Status;

// The length passed to getLastError goes in as the buffer's capacity and comes back as the number
// of characters copied, so the final resize trims the padding. With capacity 5, "eighteen
// character" gives "eight".
std::string lastError(const Promise& promise, unsigned long capacity = 256) {
    std::string text(capacity, '\0');
    unsigned long length = capacity;
    promise.getLastError(text.data(), length);
    text.resize(length);
    return text;
}

// The lambdas in the table capture nothing, which is what lets them convert to this plain function
// pointer.
struct SettledCase {
    const char* name;
    void (*deliver)(Promise&);
    Status expected;
    const char* text;
};

TEST(Promise, OutcomeDeliveredBeforeWait) {
    const SettledCase cases[] = {
        {"success", [](Promise& p) { p.set_value(""); }, qv::IPromise::StatusDone, ""},
        {"first outcome wins",
         [](Promise& p) {
             p.set_value("");
             p.set_exception(std::make_exception_ptr(std::runtime_error("late")));
         },
         qv::IPromise::StatusDone, ""},
        {"error", [](Promise& p) { p.set_exception(std::make_exception_ptr(std::runtime_error("Camera busy."))); },
         qv::IPromise::StatusError, "Camera busy."},
        {"non-empty value counts as error", [](Promise& p) { p.set_value("odd"); }, qv::IPromise::StatusError,
         "odd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh promise, since an outcome can be waited for only once.
        Promise promise(10ms, 1000ms);
        c.deliver(promise);
        EXPECT_TRUE(promise.getIsHandled());
        EXPECT_EQ(promise.wait(), c.expected);
        EXPECT_EQ(promise.getStatus(), c.expected);
        EXPECT_EQ(lastError(promise), c.text);
        // The API status code stays at success even for the cases that end in StatusError.
        EXPECT_EQ(promise.getAPIStatusCode(), qv::eSuccess);
    }
}

TEST(Promise, OutcomeDeliveredFromAnotherThreadWhileWaiting) {
    Promise promise(10ms, 2000ms);
    std::thread settle([&] {
        std::this_thread::sleep_for(30ms);
        // An intermediate status must not end the wait: only the value set next does.
        promise.setStatus(qv::IPromise::StatusSent);
        promise.set_value("");
    });
    EXPECT_EQ(promise.wait(), qv::IPromise::StatusDone);
    settle.join();
}

// A host that polls the status finds the error's text and code there as soon as the status says
// error, without a wait; a wait afterwards gives the same.
TEST(Promise, AnErrorIsReadableAsSoonAsItsStatusSaysSo) {
    struct FailedCase {
        const char* name;
        void (*fail)(Promise&);
        const char* text;
        qv::EStatusCode code;
    };
    const FailedCase cases[] = {
        {"camera status code",
         [](Promise& p) {
             p.setErrorCode(qv::eNoImageReady);
             p.set_exception(std::make_exception_ptr(std::runtime_error("Encountered an API error (130)")));
         },
         "Encountered an API error (130)", qv::eNoImageReady},
        {"ended by its transport or device",
         [](Promise& p) { p.failUnlessSettled(std::make_exception_ptr(std::runtime_error("Closed."))); }, "Closed.",
         qv::eSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Promise promise(10ms, 1000ms);
        promise.setStatus(qv::IPromise::StatusSent);
        c.fail(promise);
        EXPECT_EQ(promise.getStatus(), qv::IPromise::StatusError);
        EXPECT_EQ(lastError(promise), c.text);
        EXPECT_EQ(promise.getAPIStatusCode(), c.code);
        EXPECT_EQ(promise.wait(), qv::IPromise::StatusError);
        EXPECT_EQ(lastError(promise), c.text);
    }
}

// The inactivity limit restarts with every update and runs on the steady clock, so a step of the
// wall clock can neither fire it early nor hold it off.
TEST(Promise, TimesOutOnlyAfterTheLimitWithoutUpdates) {
    static_assert(std::is_same_v<Promise::Clock, std::chrono::steady_clock>);
    constexpr auto limit = 300ms;
    Promise promise(10ms, limit);
    std::atomic<bool> keepUpdating{true};
    std::thread updater([&] {
        for (int i = 0; i < 4 && keepUpdating; ++i) {
            // Sleeping 200 ms against a 300 ms limit leaves 100 ms to spare for scheduling delays
            // before each update.
            std::this_thread::sleep_for(limit * 2 / 3);
            promise.update();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(promise.wait(), qv::IPromise::StatusError);
    const auto waited = std::chrono::steady_clock::now() - start;
    // If the wait ended early, this stops further rounds; the join must still come before the
    // promise is destroyed, because the thread refers to it.
    keepUpdating = false;
    updater.join();
    EXPECT_EQ(lastError(promise), "Promise timed out.");
    // Four updates 200 ms apart hold it off past 800 ms; it ends one limit after the last.
    EXPECT_GE(waited, limit * 2 / 3 * 4 + limit);

    // A reply that comes after the time-out is ignored.
    promise.set_value("");
    EXPECT_EQ(promise.getStatus(), qv::IPromise::StatusError);
    EXPECT_EQ(lastError(promise), "Promise timed out.");
}

TEST(Promise, GetLastErrorCopiesAtMostTheGivenLength) {
    Promise promise;
    promise.set_exception(std::make_exception_ptr(std::runtime_error("eighteen character")));
    promise.wait();
    EXPECT_EQ(lastError(promise, 5), "eight");
    EXPECT_EQ(lastError(promise, 100), "eighteen character");

    char untouched[4] = {'x', 'x', 'x', 'x'};
    unsigned long length = 0;
    promise.getLastError(untouched, length);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(untouched[0], 'x');

    length = 40;
    promise.getLastError(nullptr, length);  // copies nothing
    EXPECT_EQ(length, 0u);
}

TEST(Promise, SecondWaitThrowsAndKeepsTheOutcome) {
    Promise promise;
    promise.set_exception(std::make_exception_ptr(std::runtime_error("failed")));
    EXPECT_EQ(promise.wait(), qv::IPromise::StatusError);
    EXPECT_THROW(promise.wait(), std::future_error);
    EXPECT_EQ(promise.getStatus(), qv::IPromise::StatusError);
    EXPECT_EQ(lastError(promise), "failed");
}

TEST(Promise, DeliveryAfterTheHandledFlagWasClearedRaisesTheFutureError) {
    Promise promise;
    promise.set_value("");
    promise.setIsHandled(false);
    EXPECT_THROW(promise.set_value(""), std::future_error);
    EXPECT_NO_THROW(promise.failUnlessSettled(std::make_exception_ptr(std::runtime_error("gone"))));
    EXPECT_FALSE(promise.getIsReleased());
    promise.release();
    EXPECT_TRUE(promise.getIsReleased());
}

// A promise handed to the host outlives every other owner until the host releases it; one never
// handed out goes with its last owner.
TEST(Promise, AHandedOutPromiseLivesUntilItsRelease) {
    auto owned = std::make_shared<Promise>(10ms, 1000ms);
    const std::weak_ptr<Promise> watch = owned;
    qv::IPromise* host = owned->handOut();
    EXPECT_EQ(host, owned.get());
    owned.reset();  // as its context goes with its device
    ASSERT_FALSE(watch.expired());
    watch.lock()->failUnlessSettled(std::make_exception_ptr(std::runtime_error("The device has gone.")));
    EXPECT_EQ(host->wait(), qv::IPromise::StatusError);
    EXPECT_EQ(lastError(*watch.lock()), "The device has gone.");
    host->release();
    EXPECT_TRUE(watch.expired());

    auto unshared = std::make_shared<Promise>();
    const std::weak_ptr<Promise> second = unshared;
    unshared->release();  // released while others still own it: it goes with them
    EXPECT_FALSE(second.expired());
    unshared.reset();
    EXPECT_TRUE(second.expired());
}

}  // namespace
