// Which image packets belong to the download that asked for them.
#include <gtest/gtest.h>

#include "comm/PacketStreams.h"

namespace {

using comm::PacketStreams;
using Verdict = comm::PacketStreams::Verdict;

constexpr comm::Peer c_camera{0x7F000001, 6363};
constexpr comm::Peer c_other{0x7F000001, 6364};
constexpr std::uint8_t c_sensor = 1;

// The camera streams only once it has answered the StartDownload request: what comes before that
// answer is an earlier download's, whatever its number.
TEST(PacketStreams, APacketBeforeTheStartDownloadAnswerIsStale) {
    for (const int sequence : {10, 0, -1}) {
        SCOPED_TRACE(sequence);
        PacketStreams streams;
        streams.begin(c_camera, c_sensor, 10);
        EXPECT_EQ(streams.judge(c_camera, c_sensor, sequence), Verdict::Stale);
        streams.answered(c_other, c_sensor);  // another peer's answer begins nothing here
        streams.answered(c_camera, c_sensor + 1);
        EXPECT_EQ(streams.judge(c_camera, c_sensor, sequence), Verdict::Stale);
        streams.answered(c_camera, c_sensor);
        EXPECT_EQ(streams.judge(c_camera, c_sensor, sequence), Verdict::Take);
        // A later download waits for its own answer again.
        streams.begin(c_camera, c_sensor, 11);
        EXPECT_EQ(streams.judge(c_camera, c_sensor, sequence), Verdict::Stale);
    }
}

TEST(PacketStreams, APeerThatEchoesHasItsEarlierDownloadsPacketsDroppedOnceItHasShownIt) {
    PacketStreams streams;
    streams.begin(c_camera, c_sensor, 10);
    streams.answered(c_camera, c_sensor);
    EXPECT_EQ(streams.judge(c_camera, c_sensor, 10), Verdict::Take);
    // One number alone proves nothing: a peer may stamp the same one on every packet.
    EXPECT_FALSE(streams.echoes(c_camera));
    EXPECT_EQ(streams.judge(c_camera, c_sensor, 3), Verdict::Take);
    streams.asked(c_camera, c_sensor, 11);
    EXPECT_EQ(streams.judge(c_camera, c_sensor, 11), Verdict::Take);
    EXPECT_TRUE(streams.echoes(c_camera));
    EXPECT_EQ(streams.judge(c_camera, c_sensor, 3), Verdict::Stale);

    // The next download takes only its own numbers; the one before is over.
    streams.end(c_camera, c_sensor);
    EXPECT_EQ(streams.judge(c_camera, c_sensor, 11), Verdict::Stale);
    streams.begin(c_camera, c_sensor, 12);
    streams.answered(c_camera, c_sensor);
    EXPECT_EQ(streams.judge(c_camera, c_sensor, 11), Verdict::Stale);
    EXPECT_EQ(streams.judge(c_camera, c_sensor, 12), Verdict::Take);
    EXPECT_EQ(streams.judge(c_camera, c_sensor, -1), Verdict::Take);
    // Another sensor's stream, and a peer we asked nothing of, are not this stream's business.
    EXPECT_EQ(streams.judge(c_camera, c_sensor + 1, 3), Verdict::Take);
    EXPECT_EQ(streams.judge(c_other, c_sensor, 3), Verdict::Take);
}

TEST(PacketStreams, APeerThatStampsOneNumberIsNeverTakenToEcho) {
    PacketStreams streams;
    // The request numbers come round to 0 once in 256 requests: then the stamp matches.
    for (int download = 0; download < 300; ++download) {
        const int sequence = download % 256;
        streams.begin(c_camera, c_sensor, sequence);
        streams.answered(c_camera, c_sensor);
        streams.asked(c_camera, c_sensor, (sequence + 1) % 256);
        EXPECT_EQ(streams.judge(c_camera, c_sensor, 0), Verdict::Take) << "download " << download;
        streams.end(c_camera, c_sensor);
    }
    EXPECT_FALSE(streams.echoes(c_camera));
}

}  // namespace
