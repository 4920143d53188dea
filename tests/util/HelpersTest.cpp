/*
 * Checks the byte-level helpers: scalar and array copies, byte order, flag bits, CRC,
 * float-to-integer conversion and bounded field reads. Each test stands alone, working on literals
 * and local buffers, with the expected results written out by hand. The byte-order expectations
 * hold on a little-endian host only, which one of the tests asserts outright.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "util/FieldReader.h"
#include "util/bitwise.h"
#include "util/convert.h"
#include "util/copy.h"
#include "util/crypto.h"
#include "util/endian.h"

namespace {

// Copies the text without its terminator, so the buffer's count is exactly the number of
// characters.
ByteBuffer bytes(const std::string& text) {
    auto buffer = std::make_shared<Buffer<char>>(text.size());
    std::memcpy(buffer->data, text.data(), text.size());
    return buffer;
}

TEST(CopyHelpers, ScalarsGoLittleEndianAndBack) {
    char raw[8] = {};
    utl::copy::to(raw, static_cast<unsigned short>(0x1234));
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x34);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x12);
    unsigned short back = 0;
    utl::copy::from(&back, raw);
    EXPECT_EQ(back, 0x1234);

    // Any nonzero byte must read as true, while storing true must write exactly 1.
    raw[0] = 0x02;
    bool flag = false;
    utl::copy::from(&flag, raw);
    EXPECT_TRUE(flag);
    utl::copy::to(raw, true);
    EXPECT_EQ(raw[0], 1);
}

TEST(CopyHelpers, ArrayCopiesCountElementsNotBytes) {
    const unsigned short words[3] = {0x0102, 0x0304, 0x0506};
    // The two 0x7F bytes are guards behind the 3 * 2 = 6 bytes that the copy may write.
    char raw[8] = {0, 0, 0, 0, 0, 0, 0x7F, 0x7F};
    utl::copy::to(raw, words, 3);
    EXPECT_EQ(raw[5], 0x05);
    EXPECT_EQ(raw[6], 0x7F) << "six bytes, no more";
    unsigned short back[3] = {};
    utl::copy::from(back, raw, 3);
    EXPECT_EQ(back[2], 0x0506);
}

TEST(EndianHelpers, BigReversesLittleIsIdentity) {
    const unsigned char order[4] = {1, 2, 3, 4};
    unsigned int value;
    std::memcpy(&value, order, 4);
    const unsigned int big = utl::endian::native_to_big(value);
    unsigned char out[4];
    std::memcpy(out, &big, 4);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[3], 1);
    EXPECT_EQ(utl::endian::native_to_little(value), value);
    EXPECT_EQ(utl::endian::big_to_native(big), value);
    EXPECT_FALSE(utl::endian::is_big_endian());
    // A single byte has no order to reverse.
    EXPECT_EQ(utl::endian::native_to_big(static_cast<unsigned char>(7)), 7);
}

TEST(BitwiseHelpers, FlagsAndBitNumbers) {
    EXPECT_EQ(utl::bitwise::get_bit_number(0x01), 0);
    EXPECT_EQ(utl::bitwise::get_bit_number(0x80), 7);
    EXPECT_EQ(utl::bitwise::get_bit_number(0x00), 8);
    EXPECT_EQ(utl::bitwise::set_flag_to(0x0F, 0x80, true), 0x8F);
    EXPECT_EQ(utl::bitwise::set_flag_to(0xCF, 0x40, false), 0x8F);
    // A zero flag has no bit number, so setting or clearing it must return the flags unchanged.
    EXPECT_EQ(utl::bitwise::set_flag(0x00, 0x00), 0x00);
    EXPECT_EQ(utl::bitwise::clear_flag(0xFF, 0x00), 0xFF);
}

TEST(Crc16, CheckValues) {
    struct Case {
        std::string input;
        unsigned short crc;
    };
    // 0x80 and 0xFF catch a table index taken from a sign-extended char.
    const Case cases[] = {
        {"123456789", 0x31C3},
        {"abc", 0x9DD6},
        {"\x80", 0x9188},
        {"\xFF", 0x1EF0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utl::crypto::crc16_ccitt(bytes(c.input)), c.crc) << c.input;
    }
    // With a start value of zero, the CRC of a single byte is its table entry, hence the same
    // 0x9188 as for the input above.
    EXPECT_EQ(utl::crypto::crc16tab[0x80], 0x9188);
    // An absent buffer and an empty one both give 0.
    EXPECT_EQ(utl::crypto::crc16_ccitt(nullptr), 0);
    EXPECT_EQ(utl::crypto::crc16_ccitt(std::make_shared<Buffer<char>>(0)), 0);
}

TEST(FloatConversion, NonFiniteAndOutOfRangeGiveZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(utl::convert::truncateOrZero<int>(nan), 0);
    EXPECT_EQ(utl::convert::truncateOrZero<int>(inf), 0);
    EXPECT_EQ(utl::convert::truncateOrZero<int>(-inf), 0);
    // 2^31 is the first value beyond int. The two lines after it show that the range is judged
    // after truncation: 2147483647.9 and -2147483648.5 lose their fractions and land exactly on
    // the limits.
    EXPECT_EQ(utl::convert::truncateOrZero<int>(2147483648.0), 0);
    EXPECT_EQ(utl::convert::truncateOrZero<int>(2147483647.9), 2147483647);
    // The minimum is spelled as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(utl::convert::truncateOrZero<int>(-2147483648.5), -2147483647 - 1);
    EXPECT_EQ(utl::convert::truncateOrZero<unsigned char>(255.9), 255);
    EXPECT_EQ(utl::convert::truncateOrZero<unsigned char>(256.0), 0);
    // -0.5 truncates to zero and is in range, whereas -1.0 is out of range; both end as 0.
    EXPECT_EQ(utl::convert::truncateOrZero<unsigned char>(-0.5), 0);
    EXPECT_EQ(utl::convert::truncateOrZero<unsigned char>(-1.0), 0);
    EXPECT_EQ(utl::convert::truncateOrZero<int>(-2.7), -2);
    EXPECT_EQ(utl::convert::truncateOrZero<long long>(1e300), 0);
}

// The value is truncated to 64 bits first and then cut to the field: 40000 - 65536 = -25536, and
// 300 - 256 = 44. NaN is already 0 before the cut.
TEST(FloatConversion, InRangeValuesWrapToTheFieldWidth) {
    EXPECT_EQ(utl::convert::truncateAndWrap<short>(40000.0), -25536);
    EXPECT_EQ(utl::convert::truncateAndWrap<short>(-2000.7), -2000);
    EXPECT_EQ(utl::convert::truncateAndWrap<unsigned char>(300.0), 44);
    EXPECT_EQ(utl::convert::truncateAndWrap<short>(std::nan("")), 0);
}

TEST(FieldReader, MissingBytesReadAsZeroAndNothingBeyondIsTouched) {
    const auto three = bytes("\x01\x02\x03");
    const utl::FieldReader in(three);
    EXPECT_EQ(in.size(), 3u);
    EXPECT_EQ(in.get<unsigned short>(0), 0x0201);
    // From offset 1 only 02 03 are present; the two missing high bytes become zero, giving 0x0302.
    EXPECT_EQ(in.get<unsigned int>(1), 0x0302u) << "bytes past the end read as zero";
    EXPECT_EQ(in.get<unsigned int>(100), 0u);
    EXPECT_EQ(in.available(1), 2u);
    // An offset equal to the size is already past the end.
    EXPECT_EQ(in.available(3), 0u);
    EXPECT_EQ(in.available(1000), 0u);

    char out[5];
    std::memset(out, 0x55, sizeof out);
    // One byte exists at offset 2, so out[0] takes it, out[1] to out[3] are zeroed, and the 0x55
    // in out[4] proves that the write stops after four.
    in.bytes(out, 2, 4);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 0x55);

    // A null buffer acts as a body of no bytes, so typed reads still give zero or false.
    const utl::FieldReader empty(nullptr);
    EXPECT_EQ(empty.get<double>(0), 0.0);
    EXPECT_FALSE(empty.get<bool>(0));
}

}  // namespace
