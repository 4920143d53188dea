/*
 * Checks how single memory words and the memory configuration record are turned into bytes and
 * back, and what their log texts show. The record tests share one sample record and its expected
 * bytes, which are then padded or cut to the length under test. The firmware version stored in a
 * configuration body selects its length and whether the tail word takes part, so it has to be set
 * before the body is written or parsed.
 */
#include <gtest/gtest.h>

#include "protocol/bodies/ReadMemoryConfigResponseBody.h"
#include "protocol/bodies/ReadMemoryWordRequestBody.h"
#include "protocol/bodies/ReadMemoryWordResponseBody.h"
#include "protocol/bodies/WriteMemoryConfigRequestBody.h"
#include "protocol/bodies/WriteMemoryWordRequestBody.h"
#include "tests/protocol/bodies/BodyBytes.h"

namespace {

using qv::test::padded;
using testbytes::vec;

TEST(MemoryWordBodies, ReadRequestWritesTheAddress) {
    qv::V1::ReadMemoryWordRequestBody body;
    body.address = 42;
    EXPECT_EQ(body.getBufferLength(), 1u);
    EXPECT_EQ(vec(body.getBuffer()), padded({0x2A}));
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Address: 42");

    // The highest address must print as 255, neither as a character nor as a negative number.
    auto received = testbytes::make({0xFF});
    body.setBuffer(received);
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Address: 255");
}

TEST(MemoryWordBodies, ReadResponseReadsAnUnsignedWord) {
    // The low byte comes first: 0x34, 0x12 is 0x1234 = 4660.
    qv::V1::ReadMemoryWordResponseBody body(testbytes::make({0x34, 0x12}));
    EXPECT_EQ(body.data, 4660);
    EXPECT_EQ(body.getMessageDataString(), "Response Data | Data: 4660");
    EXPECT_EQ(vec(body.getBuffer()), padded({0x34, 0x12}));

    // With all bits set the word must read 65535; a signed 16-bit reading would print -1.
    auto all = testbytes::make({0xFF, 0xFF});
    body.setBuffer(all);
    EXPECT_EQ(body.getMessageDataString(), "Response Data | Data: 65535");
}

TEST(MemoryWordBodies, WriteRequestPrintsTheAddressOnly) {
    qv::V1::WriteMemoryWordRequestBody body;
    body.address = 5;
    // 258 is 0x0102, so its bytes 02 01 also reveal a swapped byte order. The log text leaves the
    // data word out.
    body.data = 258;
    EXPECT_EQ(vec(body.getBuffer()), padded({0x05, 0x02, 0x01}));
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Address: 5");

    qv::V1::WriteMemoryWordRequestBody parsed;
    auto received = body.getBuffer();
    parsed.setBuffer(received);
    EXPECT_EQ(parsed.address, 5);
    EXPECT_EQ(parsed.data, 258);
}

// Each byte of the 16-bit words occurs once in the record, so a swapped field, a wrong offset or a
// wrong byte order changes the serialised result.
qv::MemoryConfig::Payload sampleRecord() {
    qv::MemoryConfig::Payload record;
    record.leadWord = 0x0102;
    record.wordsA = {0x1112, 0x1314, 0x1516, 0x1718, 0x191A};
    record.floatA = 1.0f;
    record.wordB0 = 0x2122;
    record.wordB1 = 0x2324;
    record.floatB = -2.0f;
    record.wordsC = {0x3132, 0x3334, 0x3536, 0x3738};
    record.tailWord = 0x4142;
    return record;
}

// The first 32 payload bytes of sampleRecord().
std::vector<std::uint8_t> sampleRecordBytes() {
    // The offsets are leadWord 0, wordsA 2, floatA 12 (1.0f = 0x3F800000), wordB0 16, wordB1 18,
    // floatB 20 (-2.0f = 0xC0000000) and wordsC 24 to 31. The tail word would follow at 32 and is
    // left to the tests that need it.
    return padded({0x02, 0x01, 0x12, 0x11, 0x14, 0x13, 0x16, 0x15, 0x18, 0x17, 0x1A, 0x19,
                   0x00, 0x00, 0x80, 0x3F, 0x22, 0x21, 0x24, 0x23, 0x00, 0x00, 0x00, 0xC0,
                   0x32, 0x31, 0x34, 0x33, 0x36, 0x35, 0x38, 0x37});
}

// Resizing works both ways: a shorter head is filled with zeros, a longer one is cut to the
// length.
std::vector<std::uint8_t> withZerosTo(std::vector<std::uint8_t> head, std::size_t length) {
    head.resize(length, 0);
    return head;
}

TEST(MemoryConfigBodies, WriteRequestLayoutFollowsTheFirmwareRevision) {
    qv::V1::WriteMemoryConfigRequestBody body;
    body.record = sampleRecord();

    // Before revision 13: 128 bytes, the record in the first 32, no tail word.
    EXPECT_EQ(vec(body.getBuffer()), withZerosTo(sampleRecordBytes(), 128));
    // The data size counts 16-bit words, so it is half the byte length: 128 / 2 = 64.
    EXPECT_EQ(body.getDataSize(), 64u);

    // From revision 13 the tail word follows at bytes 32 and 33, low byte first, and 30 zeros
    // complete the 64 bytes.
    body.firmwareVersion = 13;
    auto withTail = sampleRecordBytes();
    withTail.push_back(0x42);
    withTail.push_back(0x41);
    EXPECT_EQ(vec(body.getBuffer()), withZerosTo(withTail, 64));
    EXPECT_EQ(body.getDataSize(), 32u);

    // Going back to 12 shows that 13 is the exact boundary and that the length is worked out from
    // the current version, not fixed by an earlier call.
    body.firmwareVersion = 12;
    EXPECT_EQ(body.getBufferLength(), 128u);
}

TEST(MemoryConfigBodies, ReadResponseLengthFollowsTheFirmwareRevision) {
    qv::V1::ReadMemoryConfigResponseBody body;
    // Before revision 13 a read answer has 32 bytes where the write request has 128; from 13 on
    // both have 64.
    body.firmwareVersion = 12;
    EXPECT_EQ(body.getBufferLength(), 32u);
    EXPECT_EQ(body.getDataSize(), 16u);
    body.firmwareVersion = 13;
    EXPECT_EQ(body.getBufferLength(), 64u);
    EXPECT_EQ(body.getDataSize(), 32u);
}

TEST(MemoryConfigBodies, ReadResponseTakesTheTailWordFromRevision13Only) {
    // The lambda runs at once and appends the tail word 0x4142 to the 32 shared bytes. Both bodies
    // below parse this same 64-byte answer, so the version alone makes the difference.
    auto received = testbytes::make(withZerosTo([] {
        auto head = sampleRecordBytes();
        head.push_back(0x42);
        head.push_back(0x41);
        return head;
    }(), 64));

    // The version is left at its initial value, which counts as before 13, so the tail word stays
    // 0 although its bytes did arrive.
    qv::V1::ReadMemoryConfigResponseBody early;
    early.setBuffer(received);
    EXPECT_EQ(early.record.leadWord, 0x0102);
    EXPECT_EQ(early.record.wordsA[4], 0x191A);
    EXPECT_FLOAT_EQ(early.record.floatA, 1.0f);
    EXPECT_EQ(early.record.wordB1, 0x2324);
    EXPECT_FLOAT_EQ(early.record.floatB, -2.0f);
    EXPECT_EQ(early.record.wordsC[3], 0x3738);
    EXPECT_EQ(early.record.tailWord, 0);

    qv::V1::ReadMemoryConfigResponseBody late;
    // The version goes in before setBuffer(), because parsing consults it.
    late.firmwareVersion = 13;
    late.setBuffer(received);
    EXPECT_EQ(late.record.tailWord, 0x4142);
    EXPECT_EQ(late.record.wordsC[0], 0x3132);
}

// A revision-13 answer cut before bytes 32-33 leaves the tail word as it was instead of
// reading it from bytes that did not arrive.
TEST(MemoryConfigBodies, ShortAnswerLeavesTheTailWordAlone) {
    // 0 bytes is an empty answer, 32 ends just before the tail word, and 33 holds only its first
    // half, which must not be taken either. The preset 0xBEEF differs from the zero padding, so
    // any write to the field would show.
    for (std::size_t length : {0u, 32u, 33u}) {
        qv::V1::ReadMemoryConfigResponseBody body;
        body.firmwareVersion = 13;
        body.record.tailWord = 0xBEEF;
        auto received = testbytes::make(withZerosTo(sampleRecordBytes(), length));
        body.setBuffer(received);
        EXPECT_EQ(body.record.tailWord, 0xBEEF) << length << " bytes";
    }
}

TEST(MemoryConfigBodies, PrintTheEmptyText) {
    EXPECT_EQ(qv::V1::ReadMemoryConfigResponseBody().getMessageDataString(), "");
    EXPECT_EQ(qv::V1::WriteMemoryConfigRequestBody().getMessageDataString(), "");
}

TEST(MemoryConfigBodies, CopiesTakeTheWholeRecord) {
    qv::V1::WriteMemoryConfigRequestBody body;
    body.record = sampleRecord();
    body.firmwareVersion = 13;
    qv::V1::WriteMemoryConfigRequestBody copy(body);
    // Equal bytes also prove that the firmware version was copied: without it the copy would write
    // 128 bytes instead of 64.
    EXPECT_EQ(vec(copy.getBuffer()), vec(body.getBuffer()));
}

}  // namespace
