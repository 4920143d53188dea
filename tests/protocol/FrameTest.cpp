/*
 * Pins the byte layout of frame headers and footers and the CRC in the footer. Header and footer
 * objects are filled through their fields and compared with literal bytes from getBuffer, or
 * filled by setBuffer and read back field by field. A footer's update is checked against the CRC
 * of the joined header, body and sequence bytes, and the CRC routine itself against a byte-by-byte
 * loop. Multi-byte fields are stored low byte first.
 */
#include <gtest/gtest.h>

#include "protocol/BaseBody.h"
#include "protocol/EchoBody.h"
#include "protocol/FooterBody.h"
#include "protocol/HeaderBody.h"
#include "support/Bytes.h"
#include "util/crypto.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testbytes::vec;

TEST(Headers, DefaultsSerialise) {
    EXPECT_EQ(vec(qv::V1::RequestHeaderBody().getBuffer()), Bytes(9, 0));
    // A response header is one byte longer than a request header: offset 4 holds a status byte,
    // 255 until it is set.
    EXPECT_EQ(vec(qv::V1::ResponseHeaderBody().getBuffer()), (Bytes{0, 0, 1, 0, 255, 0, 0, 0, 0, 0}));
}

TEST(Headers, RequestFieldPositions) {
    qv::V1::RequestHeaderBody header;
    header.soh = 0xA5;
    header.bodyType = 25;
    header.footerType = 1;
    header.bodyLength = 1002;
    // 1002 is 0x3EA, so the length at offsets 5 to 8 reads EA 03 00 00.
    EXPECT_EQ(vec(header.getBuffer()), (Bytes{0xA5, 0x19, 0x00, 0x01, 0x00, 0xEA, 0x03, 0x00, 0x00}));

    header.sensorId = 2;
    auto raw = header.getBuffer();
    qv::V1::RequestHeaderBody back;
    back.setBuffer(raw);
    EXPECT_EQ(back.bodyType, 25);
    EXPECT_EQ(back.sensorId, 2);
    EXPECT_EQ(back.bodyLength, 1002u);
}

TEST(Headers, ResponseStatusByteWidens) {
    // Status byte 0x81 must read as 129; taken through a signed char it would come out as -127.
    auto raw = testbytes::make({0xA5, 0x06, 0x01, 0x01, 0x81, 0x03, 0x0C, 0x00, 0x00, 0x00});
    qv::V1::ResponseHeaderBody header;
    header.setBuffer(raw);
    EXPECT_EQ(header.statusCode, 129);
    EXPECT_EQ(header.sensorId, 3);
    EXPECT_EQ(header.bodyLength, 12u);
    EXPECT_EQ(vec(header.getBuffer()), vec(raw));
}

TEST(Headers, ResponseValidity) {
    struct Case {
        // The fields are int so that a failing case prints numbers; a std::uint8_t would be
        // streamed as a character.
        int soh, headerType, footerType, bodyType;
        bool valid;
    };
    // The rows sit on both sides of the limits: header and footer types pass at 2 and fail at 3,
    // body types pass at 36, 81 and 159 and fail at 37, 80 and 160.
    const Case cases[] = {
        {0xA5, 1, 1, 0, true},    {0xA4, 1, 1, 0, false},   {0xA5, 3, 1, 0, false},
        {0xA5, 1, 2, 0, true},    {0xA5, 1, 3, 0, false},   {0xA5, 2, 1, 0, true},
        {0xA5, 1, 1, 33, true},   {0xA5, 1, 1, 36, true},   {0xA5, 1, 1, 37, false},
        {0xA5, 1, 1, 80, false},  {0xA5, 1, 1, 81, true},   {0xA5, 1, 1, 158, true},
        {0xA5, 1, 1, 159, true},  {0xA5, 1, 1, 160, false}, {0xA5, 1, 1, 255, false},
    };
    for (const auto& c : cases) {
        qv::V1::ResponseHeaderBody header;
        header.soh = static_cast<std::uint8_t>(c.soh);
        header.headerType = static_cast<std::uint8_t>(c.headerType);
        header.footerType = static_cast<std::uint8_t>(c.footerType);
        header.bodyType = static_cast<std::uint8_t>(c.bodyType);
        EXPECT_EQ(header.valid(), c.valid) << c.soh << " " << c.headerType << " " << c.footerType << " "
                                           << c.bodyType;
    }
    // A default request header has soh 0 and still counts as valid, while a response header
    // already fails with 0xA4.
    EXPECT_TRUE(qv::V1::RequestHeaderBody().valid());
}

TEST(Footers, SequenceAndCrcLayout) {
    qv::V1::SeqCrc16Body footer;
    EXPECT_EQ(footer.footerType, 1u);
    footer.sequenceNumber = 7;
    footer.crc = 0xBEEF;
    EXPECT_EQ(vec(footer.getBuffer()), (Bytes{7, 0xEF, 0xBE}));
    auto raw = testbytes::make({9, 0x34, 0x12});
    footer.setBuffer(raw);
    EXPECT_EQ(footer.sequenceNumber, 9);
    EXPECT_EQ(footer.crc, 0x1234);
    EXPECT_TRUE(footer.validate(0x1234));
    EXPECT_FALSE(footer.validate(0x1235));
}

TEST(Footers, CrcCoversHeaderBodyAndSequenceOnly) {
    auto header = std::make_shared<qv::V1::RequestHeaderBody>();
    header->soh = 0xA5;
    const char payload[] = {1, 2, 3};
    auto body = std::make_shared<qv::V1::EchoBody>(payload, 3);
    qv::V1::SeqCrc16Body footer;
    footer.sequenceNumber = 1;
    footer.update(header, body);
    const auto first = footer.crc;

    // A value left over from an earlier update must not feed into the next one.
    footer.crc = 0x5555;
    footer.update(header, body);
    EXPECT_EQ(footer.crc, first) << "the stored CRC is not covered";

    const char other[] = {1, 2, 4};
    footer.update(header, std::make_shared<qv::V1::EchoBody>(other, 3));
    EXPECT_NE(footer.crc, first);

    // The same CRC computed by hand over header bytes, body bytes and the sequence byte.
    auto joined = utl::join(utl::join(header->getBuffer(), body->getBuffer()), testbytes::make({1}));
    footer.update(header, body);
    EXPECT_EQ(footer.crc, utl::crypto::crc16_ccitt(joined));
}

// The CRC runs eight bytes at a time; byte by byte through the table it must give the same, for
// every length and wherever the bytes start.
TEST(Crc, EightBytesAtATimeGivesTheByteTablesValue) {
    auto byteByByte = [](const unsigned char* bytes, std::size_t length, unsigned short crc) {
        for (std::size_t i = 0; i < length; ++i) {
            // The high byte of the CRC, XORed with the next data byte, picks the table entry. The
            // shift is done in int, so the cast drops the bits above 16.
            crc = static_cast<unsigned short>((crc << 8) ^ utl::crypto::crc16tab[((crc >> 8) ^ bytes[i]) & 0xFF]);
        }
        return crc;
    };
    Bytes bytes(1200);
    // 131 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 17);
    for (std::size_t start : {0, 1, 3, 7}) {
        // Covers zero to five whole groups of eight and remainders of 0 to 7; length 0 must return
        // the seed unchanged.
        for (std::size_t length = 0; length <= 40; ++length) {
            const auto* data = reinterpret_cast<const char*>(bytes.data() + start);
            EXPECT_EQ(utl::crypto::crc16_ccitt(data, length, 0x1D0F), byteByByte(bytes.data() + start, length, 0x1D0F))
                << start << "+" << length;
        }
    }
    const auto* all = reinterpret_cast<const char*>(bytes.data());
    EXPECT_EQ(utl::crypto::crc16_ccitt(all, 1124), byteByByte(bytes.data(), 1124, 0));
    // The nine digits are the customary CRC check input, and 0x31C3 is the known result for
    // polynomial 0x1021 with seed 0.
    EXPECT_EQ(utl::crypto::crc16_ccitt("123456789", 9), 0x31C3);
}

TEST(Footers, EmptyFooterHasNoBytesAndAcceptsAnything) {
    qv::V1::EmptyFooter footer;
    EXPECT_EQ(footer.getBuffer(), nullptr);
    EXPECT_EQ(footer.getBufferLength(), 0u);
    for (unsigned crc : {0u, 1u, 0xFFFFu}) EXPECT_TRUE(footer.validate(static_cast<unsigned short>(crc)));
}

}  // namespace
