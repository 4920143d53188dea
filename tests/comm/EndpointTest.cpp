/*
 * Pins down how network and USB endpoints compare, copy, print and count. Comparison looks at who
 * the peer is and leaves the changing parts out, a copy keeps the state of the moment it was made,
 * and the sequence number of a network endpoint can be raised from several threads at once.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "comm/types.h"

namespace {

TEST(Endpoints, CompareOnPeerOnly) {
    auto a = std::make_shared<NetEndpoint>("192.168.1.20", 6363, 1);
    auto b = std::make_shared<NetEndpoint>("192.168.1.20", 6363, 9);
    // The sequence numbers 1 and 9 differ, yet both name the same peer.
    EXPECT_TRUE(a->compare(b));
    // Addresses are compared as text, so the same address written with leading zeros counts as
    // another peer.
    EXPECT_FALSE(a->compare(std::make_shared<NetEndpoint>("192.168.001.020", 6363)));
    EXPECT_FALSE(a->compare(std::make_shared<NetEndpoint>("192.168.1.20", 6364)));
    EXPECT_FALSE(a->compare(std::make_shared<UsbEndpoint>()));
    EXPECT_FALSE(a->compare(nullptr));

    int device = 0;
    auto u = std::make_shared<UsbEndpoint>(&device, 10);
    // Only the handle counts: the lengths 10 and 99 make no difference.
    EXPECT_TRUE(u->compare(std::make_shared<UsbEndpoint>(&device, 99)));
    EXPECT_FALSE(u->compare(std::make_shared<UsbEndpoint>()));
    EXPECT_FALSE(u->compare(a));
    EXPECT_FALSE(u->compare(nullptr));
}

TEST(Endpoints, CopyIsASnapshot) {
    auto endpoint = std::make_shared<NetEndpoint>("10.0.0.2", 6363);
    // Counting starts at 0, so three calls leave the number at 3. The later fourth call must not
    // show in the copy.
    for (int i = 0; i < 3; ++i) endpoint->nextSequenceNumber();
    auto copy = std::dynamic_pointer_cast<NetEndpoint>(endpoint->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->sequenceNumber, 3);
    endpoint->nextSequenceNumber();
    EXPECT_EQ(copy->sequenceNumber, 3);
    EXPECT_EQ(copy->ip, "10.0.0.2");

    // The pointer is just a number to compare and is not dereferenced in this test.
    auto usb = std::make_shared<UsbEndpoint>(reinterpret_cast<void*>(0x10), 12);
    auto usbCopy = std::dynamic_pointer_cast<UsbEndpoint>(usb->copy());
    ASSERT_NE(usbCopy, nullptr);
    EXPECT_EQ(usbCopy->handle, usb->handle);
    EXPECT_EQ(usbCopy->length, 12);
}

TEST(Endpoints, Texts) {
    EXPECT_EQ(NetEndpoint("192.168.1.20", 6363).toString(), "Net: ip=\"192.168.1.20\", port=6363");
    EXPECT_EQ(NetEndpoint("", 0).toString(), "Net: ip=\"\", port=0");
    EXPECT_EQ(UsbEndpoint().toString(), "USB: handle=0x0");
    // The handle prints in lower-case hex without padding.
    EXPECT_EQ(UsbEndpoint(reinterpret_cast<void*>(0xABC), 0).toString(), "USB: handle=0xabc");
}

TEST(Endpoints, SequenceNumberWrapsAndIsRaisedAtomically) {
    // The number is one byte wide, so 255 + 1 gives 0.
    NetEndpoint wrap("127.0.0.1", 1, 255);
    EXPECT_EQ(wrap.nextSequenceNumber(), 0);

    // 4 threads x 64 stamps = 256: every value is handed out exactly once.
    NetEndpoint shared("127.0.0.1", 1);
    // One vector per thread, so collecting needs no lock. The outer vector has its full size from
    // the start, which keeps the references captured below valid.
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> threads;
    for (auto& out : seen) {
        threads.emplace_back([&shared, &out] {
            for (int i = 0; i < 64; ++i) out.push_back(shared.nextSequenceNumber());
        });
    }
    for (auto& t : threads) t.join();
    std::set<int> all;
    for (const auto& out : seen) all.insert(out.begin(), out.end());
    // A set drops duplicates, so two threads given the same number would leave fewer than 256
    // entries.
    EXPECT_EQ(all.size(), 256u);
}

}  // namespace
