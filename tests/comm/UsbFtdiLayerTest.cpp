// The FTDI layer on its own: the libftdi1 backend's receive buffer, the bridge identifiers and a
// smoke run of the backend on a machine without a bridge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <numeric>
#include <vector>

#include "comm/FtdiApi.h"
#include "comm/FtdiBridgeId.h"
#include "comm/FtdiLibBackend.h"
#include "comm/FtdiReceiveBuffer.h"
#include "support/SimulatedBridge.h"

namespace {

using namespace std::chrono_literals;

// A device that hands out prepared transfers, one per pull, and then nothing (or a failure).
struct FakeSource {
    // Served from the front. A transfer larger than the capacity offered stays at the front with
    // its remaining bytes for the next pull.
    std::deque<std::vector<unsigned char>> transfers;
    // Chooses what an exhausted device reports: 0 for "nothing yet", or -1 for a failure.
    bool failWhenEmpty = false;
    int pulls = 0;

    // The returned function keeps a pointer to this object, so the device must outlive the buffer.
    // The tests declare the device first, which makes it the last to be destroyed.
    ftdi::ReceiveBuffer::Source source() {
        return [this](unsigned char* into, int capacity) {
            ++pulls;
            if (transfers.empty()) return failWhenEmpty ? -1 : 0;
            auto& front = transfers.front();
            const int count = std::min(capacity, static_cast<int>(front.size()));
            std::copy_n(front.begin(), count, into);
            front.erase(front.begin(), front.begin() + count);
            if (front.empty()) transfers.pop_front();
            return count;
        };
    }
};

// Bytes that rise by one from `from`, so a lost or swapped byte shows up in a comparison.
// counting(4, 3) gives 3, 4, 5, 6.
std::vector<unsigned char> counting(std::size_t count, unsigned char from = 0) {
    std::vector<unsigned char> bytes(count);
    std::iota(bytes.begin(), bytes.end(), from);
    return bytes;
}

TEST(FtdiReceiveBuffer, QueueLengthGrowsWithEachPullAndReadsKeepOrderAcrossTransfers) {
    FakeSource device;
    // The second transfer continues where the first ends, so the two joined equal counting(7).
    device.transfers = {counting(3, 0), counting(4, 3)};
    ftdi::ReceiveBuffer buffer(device.source());

    EXPECT_EQ(buffer.pull(), 3);
    EXPECT_EQ(buffer.queued(), 3u);

    std::vector<unsigned char> into(7);
    std::size_t read = 0;
    // Three bytes are held and seven are wanted, so the read has to pull the second transfer
    // itself.
    ASSERT_TRUE(buffer.read(into.data(), into.size(), 200ms, read));
    EXPECT_EQ(read, 7u);
    EXPECT_EQ(into, counting(7));
    EXPECT_EQ(buffer.queued(), 0u);
}

TEST(FtdiReceiveBuffer, ReadServedFromHeldBytesDoesNotTouchTheDevice) {
    FakeSource device;
    device.transfers = {counting(10)};
    ftdi::ReceiveBuffer buffer(device.source());
    buffer.pull();
    // Taken after the explicit pull, so a difference later can come only from the read.
    const int pullsBefore = device.pulls;

    std::vector<unsigned char> into(4);
    std::size_t read = 0;
    ASSERT_TRUE(buffer.read(into.data(), into.size(), 200ms, read));
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(device.pulls, pullsBefore);
    EXPECT_EQ(buffer.queued(), 6u);
}

TEST(FtdiReceiveBuffer, ReadGivesWhatArrivedOnceTheTimeOutPasses) {
    FakeSource device;
    device.transfers = {counting(5)};
    ftdi::ReceiveBuffer buffer(device.source());

    std::vector<unsigned char> into(12, 0xEE);
    std::size_t read = 0;
    // The device has 5 of the 12 bytes and then reports 0 until the 20 ms are over. Running out of
    // time is not a failure: the read returns true and the count tells how much came.
    ASSERT_TRUE(buffer.read(into.data(), into.size(), 20ms, read));
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(into[4], 4);
    EXPECT_EQ(into[5], 0xEE);  // nothing written beyond what was read
}

TEST(FtdiReceiveBuffer, FailingDeviceEndsTheReadWithTheBytesAlreadyHandedOut) {
    FakeSource device;
    device.transfers = {counting(2)};
    device.failWhenEmpty = true;
    ftdi::ReceiveBuffer buffer(device.source());

    std::vector<unsigned char> into(8);
    std::size_t read = 0;
    // Unlike a time-out, a device failure makes the read return false. The count is still valid,
    // so a caller can use the two bytes that came before it.
    EXPECT_FALSE(buffer.read(into.data(), into.size(), 200ms, read));
    EXPECT_EQ(read, 2u);
    EXPECT_LT(buffer.pull(), 0);
}

TEST(FtdiReceiveBuffer, HoldsNoMoreThanItsLimitAndClearDropsEverything) {
    int pulls = 0;
    ftdi::ReceiveBuffer buffer([&](unsigned char* into, int capacity) {
        ++pulls;
        // Fills whatever capacity is offered, so only the buffer's own limit can stop it growing.
        std::fill_n(into, capacity, 0x5A);
        return capacity;
    });
    for (int i = 0; i < 40; ++i) buffer.pull();
    EXPECT_EQ(buffer.queued(), ftdi::ReceiveBuffer::c_maxHeld);
    // A full buffer answers 0, not a negative number, so callers can tell it from a failed device.
    EXPECT_EQ(buffer.pull(), 0);  // full: the device keeps the rest

    buffer.clear();
    EXPECT_EQ(buffer.queued(), 0u);
}

TEST(FtdiBridgeId, ParsesHexPairsAndRejectsAnythingElse) {
    struct Case {
        const char* text;
        bool valid;
        std::uint16_t vendor, product;
    };
    // The valid rows show that either letter case and fewer than four digits are accepted. The
    // others cover a missing half, a fifth digit (0x10403 does not fit 16 bits), trailing text, an
    // inner space, a sign and empty text.
    const Case cases[] = {
        {"0403:6014", true, 0x0403, 0x6014}, {"abcd:EF01", true, 0xABCD, 0xEF01}, {"1:2", true, 1, 2},
        {"0403", false, 0, 0},               {"0403:", false, 0, 0},              {":6014", false, 0, 0},
        {"10403:6014", false, 0, 0},         {"0403:6014x", false, 0, 0},         {"04 3:6014", false, 0, 0},
        {"-403:6014", false, 0, 0},          {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto id = ftdi::parseBridgeId(c.text);
        // Has to be an ASSERT: the lines below dereference the optional, which must not happen
        // when it is empty.
        ASSERT_EQ(id.has_value(), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(id->vendor, c.vendor) << c.text;
        EXPECT_EQ(id->product, c.product) << c.text;
    }
}

TEST(FtdiBridgeId, EnvironmentOverridesTheDefaultOnlyWithAValidPair) {
    // The variable belongs to the whole process, so a value set by the shell that runs the tests
    // is removed before the default is checked.
    unsetenv(ftdi::c_bridgeIdVariable);
    EXPECT_EQ(ftdi::configuredBridgeId().vendor, 0x0403);
    EXPECT_EQ(ftdi::configuredBridgeId().product, 0x6014);

    setenv(ftdi::c_bridgeIdVariable, "1234:abcd", 1);
    EXPECT_EQ(ftdi::configuredBridgeId().vendor, 0x1234);
    EXPECT_EQ(ftdi::configuredBridgeId().product, 0xABCD);

    // A malformed value falls back to the default pair; it does not keep the 1234:abcd read
    // before.
    setenv(ftdi::c_bridgeIdVariable, "not an id", 1);
    EXPECT_EQ(ftdi::configuredBridgeId().vendor, 0x0403);
    unsetenv(ftdi::c_bridgeIdVariable);
}

TEST(FtdiApiRegistry, LibFtdiBackendIsTheDefaultAndAnInstalledApiIsRestoredAfterwards) {
    // The cast gives null for any other class, so this checks the concrete backend and not merely
    // that some API is installed.
    EXPECT_NE(dynamic_cast<ftdi::LibFtdiBackend*>(ftdi::currentApi().get()), nullptr);
    auto bridge = std::make_shared<sim::SimulatedBridge>();
    {
        sim::ScopedFtdiApi installed(bridge);
        EXPECT_EQ(ftdi::currentApi(), bridge);
    }
    EXPECT_NE(dynamic_cast<ftdi::LibFtdiBackend*>(ftdi::currentApi().get()), nullptr);
}

// No bridge is attached here (and libusb may not even find a bus): listing finds nothing or
// fails with a text, and nothing crashes.
TEST(FtdiLibBackendSmoke, ListingFindsNoDeviceAndCallsOnUnknownHandlesFail) {
    ftdi::LibFtdiBackend backend;
    EXPECT_EQ(backend.FT_SetVIDPID(0x0403, 0x6014), ftdi::StatusOk);

    // Starts at a value the listing should not give, so a count of 0 shows that the call wrote it.
    std::uint32_t count = 99;
    const auto status = backend.FT_CreateDeviceInfoList(&count);
    if (status == ftdi::StatusOk) {
        EXPECT_EQ(count, 0u);
    } else {
        EXPECT_FALSE(backend.lastErrorText().empty());
    }
    ftdi::DeviceListInfoNode records[2];
    // Goes in as the room in `records` and comes back as the number of records filled in.
    std::uint32_t capacity = 2;
    EXPECT_EQ(backend.FT_GetDeviceInfoList(records, &capacity), ftdi::StatusOk);
    EXPECT_EQ(capacity, 0u);

    ftdi::Handle handle = nullptr;
    EXPECT_NE(backend.FT_Open(0, &handle), ftdi::StatusOk);
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(backend.lastErrorText().empty());

    // Its address is a non-null handle that FT_Open never gave out, so a null check alone would
    // not be enough to refuse it. FT_Write is tried with null instead.
    int notADevice = 0;
    std::uint32_t rx = 0, tx = 0, events = 0, done = 0;
    char bytes[4] = {};
    EXPECT_EQ(backend.FT_GetStatus(&notADevice, &rx, &tx, &events), ftdi::StatusInvalidHandle);
    EXPECT_EQ(backend.FT_Read(&notADevice, bytes, 4, &done), ftdi::StatusInvalidHandle);
    EXPECT_EQ(backend.FT_Write(nullptr, bytes, 4, &done), ftdi::StatusInvalidHandle);
    EXPECT_EQ(backend.FT_Purge(&notADevice, ftdi::c_purgeRx | ftdi::c_purgeTx), ftdi::StatusInvalidHandle);
    EXPECT_EQ(backend.FT_Close(&notADevice), ftdi::StatusInvalidHandle);
}

}  // namespace
