// Every body of the sensor, exposure, download, packet and memory commands parsed from every
// length between nothing and eight bytes more than its class's length. A short body reads as if
// the missing bytes were zero; extra bytes are ignored; counts from the wire are held to the
// bytes that arrived. Run under the asan build, this also shows that no parse reads past the
// bytes it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/bodies/GetPacketsRequestBody.h"
#include "protocol/bodies/GetPacketsResponseBody.h"
#include "protocol/bodies/GetSensorCalibrationResponseBody.h"
#include "protocol/bodies/GetSensorInfoResponseBody.h"
#include "protocol/bodies/GetSensorSettingsRequestBody.h"
#include "protocol/bodies/GetSensorSettingsResponseBody.h"
#include "protocol/bodies/GetSubframeResponseBody.h"
#include "protocol/bodies/ReadMemoryConfigResponseBody.h"
#include "protocol/bodies/ReadMemoryWordRequestBody.h"
#include "protocol/bodies/ReadMemoryWordResponseBody.h"
#include "protocol/bodies/SetSensorCalibrationRequestBody.h"
#include "protocol/bodies/SetSensorSettingsRequestBody.h"
#include "protocol/bodies/SetSensorSettingsResponseBody.h"
#include "protocol/bodies/SetSubframeRequestBody.h"
#include "protocol/bodies/ShutterControlRequestBody.h"
#include "protocol/bodies/StartDownloadResponseBody.h"
#include "protocol/bodies/StartExposureRequestBody.h"
#include "protocol/bodies/WriteMemoryConfigRequestBody.h"
#include "protocol/bodies/WriteMemoryWordRequestBody.h"
#include "support/Bytes.h"

namespace {

using qv::V1::BaseBody;
using Maker = std::function<std::shared_ptr<BaseBody>()>;

// Non-zero, varied bytes, so that a field read from the wrong place or a missing byte shows.
std::vector<unsigned char> pattern(std::size_t length) {
    std::vector<unsigned char> out(length);
    // Each value depends on its index alone, giving 11, 48, 85 and so on, so a shorter pattern is
    // a prefix of a longer one. The tests rely on this when they compare a cut body with the full
    // pattern.
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(i * 37 + 11);
    return out;
}

// Builds what a complete body would hold if the bytes that did not arrive were zero. With 3
// present and length 5 the result is 11, 48, 85, 0, 0; with present above length the surplus is
// cut off.
std::vector<unsigned char> prefixPaddedTo(std::size_t present, std::size_t length) {
    auto out = pattern(std::min(present, length));
    out.resize(length, 0);
    return out;
}

// Returns a factory that gives a fresh body on each call. The firmware version is set before the
// caller can parse or ask for the length, because the memory config bodies are listed for several
// revisions.
template <class Body>
Maker maker(std::uint64_t firmwareVersion = 1) {
    return [firmwareVersion] {
        auto body = std::make_shared<Body>();
        body->firmwareVersion = firmwareVersion;
        return body;
    };
}

// The largest size_t, which no offset inside a body can reach.
constexpr std::size_t c_noTailWord = ~std::size_t{0};

// One row of the table: the name goes into failure traces and make builds the body. Rows that
// leave out the third value get the default, meaning that every cut is treated as zero filled.
struct FixedLayout {
    const char* name;
    Maker make;
    // Where a 16-bit word starts that is read only when both of its bytes arrived; a body cut
    // inside it keeps the word as it was.
    std::size_t wholeWordAt = c_noTailWord;
};

// Two tests walk this table, so one new row covers a body both for cut lengths and for an absent
// buffer. The revision 13 rows name offset 32 as the start of a word that must arrive whole.
const FixedLayout c_fixedLayouts[] = {
    {"GetSensorInfoResponseBody", maker<qv::V1::GetSensorInfoResponseBody>()},
    {"GetSensorSettingsRequestBody", maker<qv::V1::GetSensorSettingsRequestBody>()},
    {"GetSensorSettingsResponseBody", maker<qv::V1::GetSensorSettingsResponseBody>()},
    {"SetSensorSettingsRequestBody", maker<qv::V1::SetSensorSettingsRequestBody>()},
    {"SetSensorSettingsResponseBody", maker<qv::V1::SetSensorSettingsResponseBody>()},
    {"GetSensorCalibrationResponseBody", maker<qv::V1::GetSensorCalibrationResponseBody>()},
    {"SetSensorCalibrationRequestBody", maker<qv::V1::SetSensorCalibrationRequestBody>()},
    {"GetSubframeResponseBody", maker<qv::V1::GetSubframeResponseBody>()},
    {"SetSubframeRequestBody", maker<qv::V1::SetSubframeRequestBody>()},
    {"StartExposureRequestBody", maker<qv::V1::StartExposureRequestBody>()},
    {"ShutterControlRequestBody", maker<qv::V1::ShutterControlRequestBody>()},
    {"StartDownloadResponseBody", maker<qv::V1::StartDownloadResponseBody>()},
    {"ReadMemoryWordRequestBody", maker<qv::V1::ReadMemoryWordRequestBody>()},
    {"ReadMemoryWordResponseBody", maker<qv::V1::ReadMemoryWordResponseBody>()},
    {"WriteMemoryWordRequestBody", maker<qv::V1::WriteMemoryWordRequestBody>()},
    {"ReadMemoryConfigResponseBody rev 1", maker<qv::V1::ReadMemoryConfigResponseBody>(1)},
    {"ReadMemoryConfigResponseBody rev 13", maker<qv::V1::ReadMemoryConfigResponseBody>(13), 32},
    {"WriteMemoryConfigRequestBody rev 12", maker<qv::V1::WriteMemoryConfigRequestBody>(12)},
    {"WriteMemoryConfigRequestBody rev 13", maker<qv::V1::WriteMemoryConfigRequestBody>(13), 32},
};

TEST(TruncatedBodies, FixedLayoutsReadMissingBytesAsZeroAndIgnoreExtraOnes) {
    for (const FixedLayout& layout : c_fixedLayouts) {
        const std::size_t length = layout.make()->getBufferLength();
        for (std::size_t present = 0; present <= length + 8; ++present) {
            SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(present) + " bytes");
            auto received = testbytes::make(pattern(present));
            auto body = layout.make();
            body->setBuffer(received);

            // With the word at 32, a body of 33 bytes holds only its first half. The reference
            // then gets just 32 bytes, so the word is expected to be 0 and not the lone low byte.
            // At 32 or 34 bytes the usual rule applies.
            const bool cutInsideWholeWord = layout.wholeWordAt != c_noTailWord && present == layout.wholeWordAt + 1;
            auto complete = testbytes::make(prefixPaddedTo(cutInsideWholeWord ? present - 1 : present, length));
            auto reference = layout.make();
            reference->setBuffer(complete);

            // Comparing the written bytes and the text through BaseBody lets one loop serve
            // classes with quite different fields.
            EXPECT_EQ(testbytes::vec(body->getBuffer()), testbytes::vec(reference->getBuffer()));
            EXPECT_EQ(body->getMessageDataString(), reference->getMessageDataString());
        }
    }
}

TEST(TruncatedBodies, AnAbsentBufferReadsAsAllZero) {
    for (const FixedLayout& layout : c_fixedLayouts) {
        SCOPED_TRACE(layout.name);
        std::shared_ptr<Buffer<char>> absent;
        auto body = layout.make();
        body->setBuffer(absent);
        const auto written = testbytes::vec(body->getBuffer());
        // Zero is required even where a fresh body starts with something else:
        // GetSensorSettingsRequestBody begins with 0xFF, so parsing nothing must still overwrite
        // it.
        EXPECT_EQ(written, std::vector<unsigned char>(body->getBufferLength(), 0));
    }
}

TEST(TruncatedBodies, PacketRequestTakesOnlyTheIdsThatArrived) {
    const std::size_t length = qv::V1::GetPacketsRequestBody::c_length;
    const auto full = pattern(length + 8);
    // The first two pattern bytes are 11 and 48, which make a count of 48 * 256 + 11 = 12299.
    const std::size_t claimed = full[0] | full[1] << 8;
    // The claimed count must exceed the limit, or the sweep would not test that the body caps it.
    ASSERT_GT(claimed, qv::V1::GetPacketsRequestBody::c_maxPackets);
    for (std::size_t present = 0; present <= length + 8; ++present) {
        SCOPED_TRACE(std::to_string(present) + " bytes");
        qv::V1::GetPacketsRequestBody body;
        auto received = testbytes::make(pattern(present));
        body.setBuffer(received);
        // Ids are two bytes each after the two-byte count, and half an id does not count: 7 bytes
        // hold 2 ids, with one byte left over.
        const std::size_t arrived = present > 2 ? (present - 2) / 2 : 0;
        // The smallest of the claim, the limit and what arrived wins. Below 2 bytes the count
        // itself is incomplete and no id can follow.
        const std::size_t expected = present < 2 ? 0 : std::min<std::size_t>({claimed, 500, arrived});
        ASSERT_EQ(body.packets.size(), expected);
        for (std::size_t i = 0; i < expected; ++i) {
            ASSERT_EQ(body.packets[i], full[2 + 2 * i] | full[3 + 2 * i] << 8) << i;
        }
    }
}

TEST(TruncatedBodies, PacketResponseTakesTheWordsThatArrived) {
    const int maxPacketLength = 4;
    // A two-byte packet id followed by 4 words of two bytes gives 10 bytes.
    const std::size_t length = 2 + 2 * maxPacketLength;
    const auto full = pattern(length + 8);
    for (std::size_t present = 0; present <= length + 8; ++present) {
        SCOPED_TRACE(std::to_string(present) + " bytes");
        qv::V1::GetPacketsResponseBody body;
        body.setMaxPacketLength(maxPacketLength);
        auto received = testbytes::make(pattern(present));
        body.setBuffer(received);
        // Unlike the data words, the id is read from a single byte if need be: one byte gives 11,
        // two give 12299.
        const unsigned expectedId = (present > 0 ? full[0] : 0) | (present > 1 ? full[1] << 8 : 0);
        EXPECT_EQ(body.getPacketId(), expectedId);
        // The expected number of words follows the bytes received and not maxPacketLength: the
        // longest input, 18 bytes, yields 8 words although the maximum is set to 4.
        const std::size_t words = present > 2 ? (present - 2) / 2 : 0;
        ASSERT_EQ(body.getData()->size(), words);
        for (std::size_t i = 0; i < words; ++i) {
            ASSERT_EQ((*body.getData())[i], full[2 + 2 * i] | full[3 + 2 * i] << 8) << i;
        }
        // The written size depends on the maximum packet length alone, however many words were
        // read.
        EXPECT_EQ(body.getBuffer()->count, length);
    }
}

}  // namespace
