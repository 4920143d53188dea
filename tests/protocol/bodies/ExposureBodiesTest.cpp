/*
 * Checks the byte layout, log text and copy behaviour of the bodies for exposures, the shutter,
 * downloads and image packets. Bodies to be sent are filled through setters or members and
 * compared byte for byte with the result of getBuffer(); received ones are built from raw bytes
 * through setBuffer() or a constructor and read back field by field. Multi-byte numbers are
 * little-endian throughout. The packet tests also pin how counts and lengths are bounded, and
 * which state two bodies share after a copy: the request copies its id list, while the response
 * shares one word array.
 */
#include <gtest/gtest.h>

#include <limits>

#include "protocol/bodies/GetPacketsRequestBody.h"
#include "protocol/bodies/GetPacketsResponseBody.h"
#include "protocol/bodies/ShutterControlRequestBody.h"
#include "protocol/bodies/StartDownloadResponseBody.h"
#include "protocol/bodies/StartExposureRequestBody.h"
#include "tests/protocol/bodies/BodyBytes.h"

namespace {

using qv::test::padded;
using testbytes::vec;
using Words = qv::V1::GetPacketsResponseBody::Words;

// 2.5f is 0x40200000, so its bytes are 00 00 20 40. The flags byte 0x05 is light frame (0x01) plus
// RBI (0x04), with the trigger bit 0x02 clear, and the channel count follows it.
TEST(StartExposureBody, Vector) {
    qv::V1::StartExposureRequestBody body;
    body.exposureDuration = 2.5f;
    body.setIsLightFrame(true);
    body.setIsRbiEnabled(true);
    body.setIsTriggerMode(false);
    body.setReadoutChannels(2);
    EXPECT_EQ(vec(body.getBuffer()), padded({0x00, 0x00, 0x20, 0x40, 0x05, 0x02}));
    EXPECT_EQ(body.getMessageDataString(),
              "Response Data | Expposure Duration: 2.5 | Readout Channels: 2 | Light Frame: Yes"
              " | Trigger Mode: No | Rbi Enabled: Yes");
}

TEST(StartExposureBody, SettersReplaceOnlyTheirOwnBit) {
    qv::V1::StartExposureRequestBody body;
    // Starting from all three flags set, clearing the trigger bit 0x02 must leave 0x05. Starting
    // from 0xF8, the three setters fill the low bits and must keep the upper five, which gives
    // 0xFF.
    body.flags = 0x07;
    body.setIsTriggerMode(false);
    EXPECT_EQ(body.flags, 0x05);
    body.flags = 0xF8;
    body.setIsLightFrame(true);
    body.setIsTriggerMode(true);
    body.setIsRbiEnabled(true);
    EXPECT_EQ(body.flags, 0xFF);
    body.setIsLightFrame(false);
    EXPECT_EQ(body.flags, 0xFE);
}

TEST(StartExposureBody, ParseKeepsTheWholeFlagsByteAndACopyTakesTheThreeFlags) {
    qv::V1::StartExposureRequestBody body;
    // 0x3F800000 is 1.0f. The flags byte 0xFA is 1111 1010 in binary, so of the three low bits
    // only the trigger bit is set, and the upper five carry bits without a setter in these tests.
    auto received = testbytes::make({0x00, 0x00, 0x80, 0x3F, 0xFA, 0x04});
    body.setBuffer(received);
    EXPECT_FLOAT_EQ(body.exposureDuration, 1.0f);
    EXPECT_EQ(body.flags, 0xFA);
    EXPECT_EQ(body.getReadoutChannels(), 4);

    // The copy takes over the three named flags rather than the raw byte: 0xFA becomes 0x02. A
    // caller that needs the upper bits has to read them from the body that was parsed.
    qv::V1::StartExposureRequestBody copy(body);
    EXPECT_EQ(copy.flags, 0x02);
    EXPECT_FLOAT_EQ(copy.exposureDuration, 1.0f);
    EXPECT_EQ(copy.getReadoutChannels(), 4);
}

TEST(ShutterControlBody, WritesTheActionAndNamesIt) {
    // The value 7 is outside the named actions: it still goes out as its byte, and the text ends
    // after the label with an empty name.
    const std::pair<qv::ShutterActions, const char*> cases[] = {
        {qv::InitializeShutter, "InitializeShutter"}, {qv::OpenShutter, "OpenShutter"},
        {qv::CloseShutter, "CloseShutter"},           {qv::ExcerciseShutter, "ExcerciseShutter"},
        {qv::InvalidShutterAction, "InvalidShutterAction"}, {static_cast<qv::ShutterActions>(7), ""},
    };
    for (const auto& [action, name] : cases) {
        qv::V1::ShutterControlRequestBody body;
        body.action = action;
        EXPECT_EQ(vec(body.getBuffer()), padded({action}));
        EXPECT_EQ(body.getMessageDataString(), std::string("Request Data | Shutter Action: ") + name);
    }
}

TEST(StartDownloadBody, Vector) {
    // Offsets 0 and 2 hold the 16-bit sizes (0x07D0 = 2000, 0x0BB8 = 3000), 4 the gain as a float,
    // 8 the 32-bit packet size (0x200 = 512) and 12 the duration (0x41200000 = 10.0f).
    const auto raw = padded({0xD0, 0x07, 0xB8, 0x0B, 0x00, 0x00, 0x80, 0x3F,
                             0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x20, 0x41});
    qv::V1::StartDownloadResponseBody body(testbytes::make(raw));
    EXPECT_EQ(body.getFrameXSize(), 2000);
    EXPECT_EQ(body.getFrameYSize(), 3000);
    EXPECT_FLOAT_EQ(body.getEGain(), 1.0f);
    EXPECT_EQ(body.getMaxPacketSize(), 512u);
    EXPECT_FLOAT_EQ(body.getExposureDuration(), 10.0f);
    EXPECT_EQ(body.getMessageDataString(),
              "Response Data | Frame Size (X): 2000 | Frame Size (Y): 3000 | EGainL: 1"
              " | Max Packet Size: 512 | Exposure Duration: 10");
    // Writing the parsed body again must reproduce the input, so reading and writing agree on each
    // offset.
    EXPECT_EQ(vec(body.getBuffer()), raw);
}

TEST(StartDownloadBody, PrintsThePacketSizeAsASignedNumber) {
    qv::V1::StartDownloadResponseBody body;
    // All 32 bits set read as -1 once the unsigned size is printed as signed. The test fixes that
    // text, so a change of the printed type shows up here.
    body.setMaxPacketSize(0xFFFFFFFFu);
    EXPECT_NE(body.getMessageDataString().find(" | Max Packet Size: -1 | "), std::string::npos);
}

TEST(PacketRequestBody, WritesCountAndIdsIntoTheFixedPayload) {
    qv::V1::GetPacketsRequestBody body;
    // The payload has a fixed size whatever the list holds: 2 count bytes and 500 places of 2
    // bytes make 1002. With no ids it is all zeros.
    EXPECT_EQ(vec(body.getBuffer()), padded({}, 1002));

    body.pushPacket(3);
    body.pushPacket(7);
    body.pushPacket(9);
    // The count 3 comes first, then the ids in the order they were pushed. These 8 bytes and 994
    // zeros fill the 1002 again.
    EXPECT_EQ(vec(body.getBuffer()), padded({0x03, 0x00, 0x03, 0x00, 0x07, 0x00, 0x09, 0x00}, 994));
    EXPECT_EQ(body.getMessageDataString(), "");

    body.clearPackets();
    // After clearing, the places used before must be zero again and not show the old ids.
    EXPECT_EQ(vec(body.getBuffer()), padded({}, 1002));
}

TEST(PacketRequestBody, SendsTheFirst500Ids) {
    qv::V1::GetPacketsRequestBody body;
    // 750 ids from 1000 to 1749 exceed the 500 places. The count written is then 500, and the last
    // place, at bytes 1000 and 1001, holds id number 500, which is 1000 + 499 = 1499.
    for (int id = 0; id < 750; ++id) body.pushPacket(static_cast<std::uint16_t>(1000 + id));
    const auto out = vec(body.getBuffer());
    ASSERT_EQ(out.size(), 1002u);
    EXPECT_EQ(out[0] | out[1] << 8, 500);
    EXPECT_EQ(out[2] | out[3] << 8, 1000);
    EXPECT_EQ(out[1000] | out[1001] << 8, 1499);
    // The cut affects the written bytes alone; the list keeps the ids that did not fit.
    EXPECT_EQ(body.packets.size(), 750u);
}

TEST(PacketRequestBody, ParseAppendsAtMost500Ids) {
    qv::V1::GetPacketsRequestBody full;
    for (int id = 0; id < 500; ++id) full.pushPacket(static_cast<std::uint16_t>(id * 3));
    auto received = full.getBuffer();
    received->data[0] = static_cast<char>(0xFF);  // count 0x01FF: beyond the 500 places
    received->data[1] = 0x01;

    qv::V1::GetPacketsRequestBody parsed;
    // An id present before parsing shows that setBuffer() appends instead of replacing: 1 + 500 =
    // 501 entries, with the received ids starting at index 1. Call clearPackets() first when a
    // body is to be reused.
    parsed.pushPacket(42);
    parsed.setBuffer(received);
    ASSERT_EQ(parsed.packets.size(), 501u);
    EXPECT_EQ(parsed.packets[0], 42);
    EXPECT_EQ(parsed.packets[1], 0);
    EXPECT_EQ(parsed.packets[500], 499 * 3);

    // Clearing the copy must not touch the source, so each body needs a list of its own.
    qv::V1::GetPacketsRequestBody copy(parsed);
    copy.clearPackets();
    EXPECT_EQ(parsed.packets.size(), 501u);
}

// The count is clamped to the ids that arrived: a short body yields only those.
TEST(PacketRequestBody, ParseTakesNoMoreIdsThanTheBytesHold) {
    // Both limits apply. Five bytes with count 5 hold one whole id and half of another, so the
    // half is dropped and {7} remains; six bytes with count 1 also give {7}, because the count is
    // the smaller limit there. Fewer than 4 bytes hold no complete id.
    const std::pair<std::vector<std::uint8_t>, std::vector<std::uint16_t>> cases[] = {
        {{}, {}},
        {{0x05}, {}},
        {{0x05, 0x00}, {}},
        {{0x05, 0x00, 0x07}, {}},
        {{0x05, 0x00, 0x07, 0x00, 0x09}, {7}},
        {{0xFF, 0xFF, 0x07, 0x00, 0x09, 0x00}, {7, 9}},
        {{0x01, 0x00, 0x07, 0x00, 0x09, 0x00}, {7}},
    };
    for (const auto& [raw, ids] : cases) {
        qv::V1::GetPacketsRequestBody body;
        auto received = testbytes::make(raw);
        body.setBuffer(received);
        EXPECT_EQ(body.packets, ids) << raw.size() << " bytes";
    }
}

TEST(PacketResponseBody, ParseTakesTheWordCountFromTheBytesReceived) {
    // Of 7 bytes, 2 are the id and the other 5 make two words; the odd 0xAA at the end is dropped.
    // No maximum packet length has to be set before parsing.
    qv::V1::GetPacketsResponseBody body(testbytes::make({0x34, 0x12, 0x01, 0x00, 0xFF, 0xFF, 0xAA}));
    EXPECT_EQ(body.getPacketId(), 0x1234);
    EXPECT_EQ(*body.getData(), (Words{1, 0xFFFF}));
    EXPECT_EQ(body.getMessageDataString(), "");

    qv::V1::GetPacketsResponseBody idOnly(testbytes::make({0x02, 0x00}));
    EXPECT_EQ(idOnly.getPacketId(), 2);
    EXPECT_TRUE(idOnly.getData()->empty());
}

// A body of 0 or 1 byte gives no words and an id from the bytes present.
TEST(PacketResponseBody, ShorterThanAnIdGivesNoWords) {
    qv::V1::GetPacketsResponseBody none(testbytes::make({}));
    EXPECT_EQ(none.getPacketId(), 0);
    EXPECT_TRUE(none.getData()->empty());

    // The missing high byte counts as zero, so the id is 0x007F.
    qv::V1::GetPacketsResponseBody one(testbytes::make({0x7F}));
    EXPECT_EQ(one.getPacketId(), 0x7F);
    EXPECT_TRUE(one.getData()->empty());
}

TEST(PacketResponseBody, LengthFollowsTheMaximumPacketLength) {
    qv::V1::GetPacketsResponseBody body;
    // The length is 2 id bytes plus 2 per word of the maximum: 2 for the initial 0, and 2 + 2 *
    // 512 = 1026 below.
    EXPECT_EQ(body.getBufferLength(), 2u);
    body.setMaxPacketLength(512);
    EXPECT_EQ(body.getBufferLength(), 1026u);
    EXPECT_EQ(body.getMaxPacketLength(), 512u);
    // A length near the 32-bit limit does not overflow the arithmetic.
    body.setMaxPacketLength(std::numeric_limits<int>::max());
    // The sum is 4294967296, one more than 32 bits can hold, so it would wrap to 0 in 32-bit
    // arithmetic. The ull suffix keeps the expected value itself in 64 bits.
    EXPECT_EQ(body.getBufferLength(), 2u + 2u * 2147483647ull);
    // A negative length counts as no words.
    for (int negative : {-1, -2, std::numeric_limits<int>::min()}) {
        // Without the clamp, -1 would give 2 - 2 = 0 bytes, less than the id needs, and the
        // smallest int could not even be doubled within an int.
        body.setMaxPacketLength(negative);
        EXPECT_EQ(body.getBufferLength(), 2u) << negative;
        EXPECT_EQ(vec(body.getBuffer()), padded({0x00, 0x00}));
    }
}

// Writing a packet never changes the word array that copies and getData() callers share.
TEST(PacketResponseBody, GetBufferLeavesTheSharedWordsAlone) {
    qv::V1::GetPacketsResponseBody body(testbytes::make({0x09, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}));
    const auto shared = body.getData();
    const qv::V1::GetPacketsResponseBody copy(body);
    ASSERT_EQ(copy.getData(), shared);

    // With room for 2 words the third is left out of the packet but stays in the array.
    body.setMaxPacketLength(2);
    EXPECT_EQ(vec(body.getBuffer()), padded({0x09, 0x00, 0x01, 0x00, 0x02, 0x00}));
    EXPECT_EQ(*shared, (Words{1, 2, 3}));

    // With room for 5 words the packet grows to 12 bytes: 8 from the id and the three words, then
    // 4 zeros. The zeros belong to the packet; padding the array itself would change what the copy
    // sees.
    body.setMaxPacketLength(5);
    EXPECT_EQ(vec(body.getBuffer()), padded({0x09, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}, 4));
    EXPECT_EQ(*shared, (Words{1, 2, 3}));
    EXPECT_EQ(copy.getMaxPacketLength(), 0u);

    // Without an array the body still writes its id and the full announced length, here 10 zero
    // bytes for 5 words.
    body.setData(nullptr);
    EXPECT_EQ(vec(body.getBuffer()), padded({0x09, 0x00}, 10));
}

TEST(PacketResponseBody, CopiesShareTheWordsAndKeepTheirLengths) {
    qv::V1::GetPacketsResponseBody body;
    body.setPacketId(4);
    body.setMaxPacketLength(3);
    auto words = std::make_shared<Words>(Words{5, 6});
    body.setData(words);
    qv::V1::GetPacketsResponseBody copy(body);
    EXPECT_EQ(copy.getPacketId(), 4);
    EXPECT_EQ(copy.getMaxPacketLength(), 3u);
    // Comparing the pointers compares identity, not contents, so this holds only if the copy
    // refers to the same array.
    EXPECT_EQ(copy.getData(), words);
    // Each new body starts with an array of its own.
    EXPECT_NE(qv::V1::GetPacketsResponseBody().getData(), qv::V1::GetPacketsResponseBody().getData());
}

}  // namespace
