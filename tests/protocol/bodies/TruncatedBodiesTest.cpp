// Every body of the sensor, exposure, download, packet and memory commands parsed from every
// length between nothing and eight bytes more than its class's length (the shared body sweep).
// A short body reads as if the missing bytes were zero; extra bytes are ignored; counts from the
// wire are held to the bytes that arrived. Run under the asan build, this also shows that no
// parse reads past the bytes it was given.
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
#include "support/BodySweep.h"
#include "support/Bytes.h"

namespace {

using qv_test::ShortBodyRule;

// Non-zero, varied bytes, the shared sweep's pattern, so that a field read from the wrong place
// or a missing byte shows.
std::vector<unsigned char> pattern(std::size_t length) {
    return testbytes::vec(qv_test::sweepBytes(length, 0));
}

template <class Body>
qv_test::BodyMaker maker(std::uint64_t firmwareVersion = 1) {
    return [firmwareVersion] {
        auto body = std::make_shared<Body>();
        body->firmwareVersion = firmwareVersion;
        return body;
    };
}

struct SweptClass {
    const char* name;
    qv_test::BodyMaker make;
    ShortBodyRule rule;
};

constexpr auto ZeroFilled = ShortBodyRule::ReadsAsZeroFilled;
// The revision-13 memory configuration keeps its tail word unless both of its bytes arrived, and
// the packet bodies clamp their counts to the bytes present: their own tests below and in the
// class tests show what they read.
constexpr auto Clamped = ShortBodyRule::LengthsClampedToPresent;

const SweptClass c_classes[] = {
    {"GetSensorInfoResponseBody", maker<qv::V1::GetSensorInfoResponseBody>(), ZeroFilled},
    {"GetSensorSettingsRequestBody", maker<qv::V1::GetSensorSettingsRequestBody>(), ZeroFilled},
    {"GetSensorSettingsResponseBody", maker<qv::V1::GetSensorSettingsResponseBody>(), ZeroFilled},
    {"SetSensorSettingsRequestBody", maker<qv::V1::SetSensorSettingsRequestBody>(), ZeroFilled},
    {"SetSensorSettingsResponseBody", maker<qv::V1::SetSensorSettingsResponseBody>(), ZeroFilled},
    {"GetSensorCalibrationResponseBody", maker<qv::V1::GetSensorCalibrationResponseBody>(), ZeroFilled},
    {"SetSensorCalibrationRequestBody", maker<qv::V1::SetSensorCalibrationRequestBody>(), ZeroFilled},
    {"GetSubframeResponseBody", maker<qv::V1::GetSubframeResponseBody>(), ZeroFilled},
    {"SetSubframeRequestBody", maker<qv::V1::SetSubframeRequestBody>(), ZeroFilled},
    {"StartExposureRequestBody", maker<qv::V1::StartExposureRequestBody>(), ZeroFilled},
    {"ShutterControlRequestBody", maker<qv::V1::ShutterControlRequestBody>(), ZeroFilled},
    {"StartDownloadResponseBody", maker<qv::V1::StartDownloadResponseBody>(), ZeroFilled},
    {"ReadMemoryWordRequestBody", maker<qv::V1::ReadMemoryWordRequestBody>(), ZeroFilled},
    {"ReadMemoryWordResponseBody", maker<qv::V1::ReadMemoryWordResponseBody>(), ZeroFilled},
    {"WriteMemoryWordRequestBody", maker<qv::V1::WriteMemoryWordRequestBody>(), ZeroFilled},
    {"ReadMemoryConfigResponseBody rev 1", maker<qv::V1::ReadMemoryConfigResponseBody>(1), ZeroFilled},
    {"ReadMemoryConfigResponseBody rev 13", maker<qv::V1::ReadMemoryConfigResponseBody>(13), Clamped},
    {"WriteMemoryConfigRequestBody rev 12", maker<qv::V1::WriteMemoryConfigRequestBody>(12), ZeroFilled},
    {"WriteMemoryConfigRequestBody rev 13", maker<qv::V1::WriteMemoryConfigRequestBody>(13), Clamped},
    {"GetPacketsRequestBody", maker<qv::V1::GetPacketsRequestBody>(), Clamped},
    {"GetPacketsResponseBody", maker<qv::V1::GetPacketsResponseBody>(), Clamped},
};

TEST(TruncatedBodies, EveryClassParsesEveryLength) {
    for (const SweptClass& swept : c_classes) {
        SCOPED_TRACE(swept.name);
        qv_test::sweepBodyLengths(swept.make, swept.make()->getBufferLength(), swept.rule);
    }
}

// A revision-13 memory configuration cut anywhere but inside its tail word reads as if the
// missing bytes were zero.
TEST(TruncatedBodies, MemoryConfigurationOfRevision13ReadsMissingBytesAsZero) {
    for (const auto& make : {maker<qv::V1::ReadMemoryConfigResponseBody>(13),
                             maker<qv::V1::WriteMemoryConfigRequestBody>(13)}) {
        for (std::size_t present = 0; present <= 64 + 8; ++present) {
            if (present == 33) continue;  // half a tail word: kept as it was (MemoryBodiesTest)
            SCOPED_TRACE(std::to_string(present) + " bytes");
            const auto received = qv_test::sweepBytes(present, 0);
            EXPECT_EQ(qv_test::bytesOf(*qv_test::parsed(make, received)),
                      qv_test::bytesOf(*qv_test::parsed(make, qv_test::resized(received, 64))));
        }
    }
}

TEST(TruncatedBodies, PacketRequestTakesOnlyTheIdsThatArrived) {
    const std::size_t length = qv::V1::GetPacketsRequestBody::c_length;
    const auto full = pattern(length + 8);
    const std::size_t claimed = full[0] | full[1] << 8;
    ASSERT_GT(claimed, qv::V1::GetPacketsRequestBody::c_maxPackets);
    for (std::size_t present = 0; present <= length + 8; ++present) {
        SCOPED_TRACE(std::to_string(present) + " bytes");
        qv::V1::GetPacketsRequestBody body;
        auto received = testbytes::make(pattern(present));
        body.setBuffer(received);
        const std::size_t arrived = present > 2 ? (present - 2) / 2 : 0;
        const std::size_t expected = present < 2 ? 0 : std::min<std::size_t>({claimed, 500, arrived});
        ASSERT_EQ(body.packets.size(), expected);
        for (std::size_t i = 0; i < expected; ++i) {
            ASSERT_EQ(body.packets[i], full[2 + 2 * i] | full[3 + 2 * i] << 8) << i;
        }
    }
}

TEST(TruncatedBodies, PacketResponseTakesTheWordsThatArrived) {
    const int maxPacketLength = 4;
    const std::size_t length = 2 + 2 * maxPacketLength;
    const auto full = pattern(length + 8);
    for (std::size_t present = 0; present <= length + 8; ++present) {
        SCOPED_TRACE(std::to_string(present) + " bytes");
        qv::V1::GetPacketsResponseBody body;
        body.setMaxPacketLength(maxPacketLength);
        auto received = testbytes::make(pattern(present));
        body.setBuffer(received);
        const unsigned expectedId = (present > 0 ? full[0] : 0) | (present > 1 ? full[1] << 8 : 0);
        EXPECT_EQ(body.getPacketId(), expectedId);
        const std::size_t words = present > 2 ? (present - 2) / 2 : 0;
        ASSERT_EQ(body.getData()->size(), words);
        for (std::size_t i = 0; i < words; ++i) {
            ASSERT_EQ((*body.getData())[i], full[2 + 2 * i] | full[3 + 2 * i] << 8) << i;
        }
        EXPECT_EQ(body.getBuffer()->count, length);
    }
}

}  // namespace
