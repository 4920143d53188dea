// The image reassembler on its own: how many packets a download expects, which metadata it
// refuses, where each packet's words land and which packets it leaves, what it asks for again,
// and what it hands on when the image is complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "diagnostics/Logger.h"
#include "tests/imaging/DownloadRig.h"

namespace {

using namespace imagingtest;
using devtest::startingWith;

constexpr std::uint32_t c_datagramWords = 554;  // 1124-byte datagram: 10 header, 2 id, 3 footer bytes

TEST(ImageProcessor, ExpectedPacketsRoundUpAndImpossibleMetadataIsRefused) {
    struct Case {
        int width;
        int height;
        int wordsPerPacket;
        std::uint32_t packets;  // 0: refused
    };
    const Case cases[] = {
        {100, 50, 500, 10},
        // A partial last packet carries the tail of the image.
        {1000, 1, 300, 4},
        {2000, 3000, 512, 11719},
        {640, 480, 512, 600},
        {1, 1, 554, 1},
        // Every id of 16 bits, and one packet more.
        {256, 256, 1, 65536},
        {257, 256, 1, 0},
        // The pixel and packet counts do not overflow.
        {65535, 65535, 554, 0},
        {65535, 65535, 1, 0},
        {10, 10, 0, 0},
        {10, 10, -1, 0},
        {0, 10, 100, 0},
        {10, 0, 100, 0},
        {-10, 10, 100, 0},
        // More words than one datagram carries.
        {1000, 1, 555, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.wordsPerPacket << " a packet");
        const DownloadMetadata_t metadata{c.width, c.height, 1.0f, c.wordsPerPacket, 1.0f};
        EXPECT_EQ(ImageProcessor::expectedPacketCount(metadata), c.packets);
    }
    EXPECT_EQ(ImageProcessor::c_maxWordsPerPacket, c_datagramWords);
}

// Over USB a packet may be longer than a datagram, up to the whole image; the image itself stays
// within 2^28 pixels on both links.
TEST(ImageProcessor, UsbPacketsMayCarryTheWholeImage) {
    struct Case {
        int width;
        int height;
        int wordsPerPacket;
        std::uint32_t overUdp;  // packets expected; 0: refused
        std::uint32_t overUsb;
    };
    const Case cases[] = {
        {64, 48, 1000, 0, 4},
        {500, 800, 400000, 0, 1},
        {500, 800, 400001, 0, 0},
        // A small window keeps the camera's usual packet size.
        {16, 16, 554, 1, 1},
        {16, 16, 555, 0, 0},
        {16384, 16384, 65535, 0, 4097},  // 2^28 pixels
        {65535, 4097, 65535, 0, 0},      // more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.wordsPerPacket << " a packet");
        const DownloadMetadata_t metadata{c.width, c.height, 1.0f, c.wordsPerPacket, 1.0f};
        EXPECT_EQ(ImageProcessor::expectedPacketCount(metadata, true), c.overUdp);
        EXPECT_EQ(ImageProcessor::expectedPacketCount(metadata, false), c.overUsb);
    }
}

TEST(ImageProcessor, RefusesImpossibleMetadataBeforeAllocatingAndLogsIt) {
    // 65535 x 65535 one-word packets would be 8 GB of pixels: refused before any of it exists.
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId);
        on.rig.useLogger();
        const DownloadMetadata_t metadata{65535, 65535, 1.0f, 1, 1.0f};
        try {
            ImageProcessor processor(downloadContext(on.rig, *on.sensor), metadata, *on.sensor, on.rig.camera());
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid download metadata");
        }
        EXPECT_EQ(loggedErrors(on.rig), std::vector<std::string>{"Invalid download metadata"});
    }
}

// A reassembler of a download of `script`'s geometry on a sensor of the UDP rig, fed packets by
// the test as the transport would hand them over.
struct Fed {
    explicit Fed(const ImageScript& geometry, Link link = Link::Udp)
        : on(link, c_sensorId),
          script(geometry),
          context(downloadContext(on.rig, *on.sensor)),
          processor(std::make_shared<ImageProcessor>(context, metadataOf(script), *on.sensor, on.rig.camera())) {}

    // What receiveMessage answers for the packet.
    bool give(const Bytes& body, unsigned sensorId = c_sensorId, bool fromCamera = true, bool badCrc = false) {
        const auto message = packetMessage(body, sensorId, badCrc);
        return processor->receiveMessage(*message, fromCamera ? on.rig.cameraEndpoint() : on.rig.foreignEndpoint(),
                                         context);
    }
    bool give(std::uint16_t id) { return give(script.packetBody(id)); }

    SensorOnRig on;
    ImageScript script;
    std::shared_ptr<MessageContext> context;
    std::shared_ptr<ImageProcessor> processor;
};

// One row of 1000 pixels in packets of 300 words: 4 packets, the last one 100 words long.
ImageScript oneRowIn300WordPackets() {
    ImageScript script;
    script.width = 1000;
    script.height = 1;
    script.wordsPerPacket = 300;
    return script;
}

TEST(ImageProcessor, TakesEachPacketOnceIntoItsPlaceAndIgnoresWhatIsNotThisImages) {
    Fed fed(oneRowIn300WordPackets());
    ASSERT_EQ(fed.processor->getExpectedPacketCount(), 4u);

    struct Ignored {
        const char* what;
        std::function<bool(Fed&)> give;
    };
    // Each carries other values for packet 1 (or an id beyond the image): taken, it would show.
    const Ignored ignored[] = {
        {"an id beyond the slots", [](Fed& f) { return f.give(f.script.packetBody(4)); }},
        {"the largest id", [](Fed& f) { return f.give(f.script.packetBody(65535)); }},
        {"the other sensor's", [](Fed& f) { return f.give(f.script.packetBody(1, true), c_sensorId ^ 1u); }},
        {"another endpoint's", [](Fed& f) { return f.give(f.script.packetBody(1, true), c_sensorId, false); }},
        {"a bad CRC", [](Fed& f) { return f.give(f.script.packetBody(1, true), c_sensorId, true, true); }},
    };
    for (const Ignored& packet : ignored) {
        SCOPED_TRACE(packet.what);
        EXPECT_FALSE(packet.give(fed));
        EXPECT_EQ(fed.processor->getReceivedPacketCount(), 0u);
    }

    EXPECT_FALSE(fed.give(2));
    const auto updated = fed.context->promise->getUpdated();
    // A repeated id changes nothing and does not refresh the promise.
    EXPECT_FALSE(fed.give(fed.script.packetBody(2, true)));
    EXPECT_EQ(fed.context->promise->getUpdated(), updated);
    EXPECT_EQ(fed.processor->getReceivedPacketCount(), 1u);
    EXPECT_FALSE(fed.give(0));
    EXPECT_FALSE(fed.give(3));  // the last 100 pixels, in a packet of 100 words
    EXPECT_FALSE(fed.processor->complete);
    EXPECT_EQ(fed.on.sensor->getImage(), nullptr);

    // Only the packet that completes the image answers true.
    EXPECT_TRUE(fed.give(1));
    EXPECT_TRUE(fed.processor->complete);
    EXPECT_EQ(pixelsOf(fed.on.sensor->getImage()), fed.script.image());
    EXPECT_EQ(fed.context->promise->getStatus(), qv::IPromise::StatusDone);
    EXPECT_FALSE(fed.give(1));  // after the completion: a duplicate like any other
    EXPECT_EQ(settle(fed.context->promise.get()).error, "");
}

TEST(ImageProcessor, AnImageMadeBeforeTheEndShowsThePacketsSoFarAndTheDownloadGoesOn) {
    Fed fed(oneRowIn300WordPackets());
    EXPECT_FALSE(fed.give(0));
    EXPECT_FALSE(fed.give(2));

    const std::shared_ptr<Image> early = fed.processor->constructImage();
    std::vector<std::uint16_t> soFar = fed.script.image();
    std::fill(soFar.begin() + 300, soFar.begin() + 600, 0);  // packet 1
    std::fill(soFar.begin() + 900, soFar.end(), 0);           // packet 3
    EXPECT_EQ(pixelsOf(early.get()), soFar);
    EXPECT_EQ(early->getMetadata().width, 1000u);
    EXPECT_EQ(fed.on.sensor->getImage(), nullptr);

    // The packets that follow are still stored, into the download's image only.
    EXPECT_FALSE(fed.give(1));
    EXPECT_TRUE(fed.give(3));
    EXPECT_EQ(pixelsOf(fed.on.sensor->getImage()), fed.script.image());
    EXPECT_EQ(pixelsOf(early.get()), soFar);
    EXPECT_EQ(settle(fed.context->promise.get()).status, qv::IPromise::StatusDone);
}

// A host that sees a download's promise fail may start the next download at once: by then the
// failed reassembler no longer counts as a running download.
TEST(ImageProcessor, AFailedDownloadHasEndedByTheTimeItsPromiseSaysSo) {
    Fed fed(oneRowIn300WordPackets());
    EXPECT_FALSE(fed.give(0));
    fed.processor->cancel();
    std::thread reading([&] { EXPECT_THROW(fed.processor->receivePackets(), std::runtime_error); });
    const devtest::Outcome outcome = settle(fed.context->promise.get());
    const bool endedWhenSettled = fed.processor->ended();
    reading.join();
    EXPECT_EQ(outcome.status, qv::IPromise::StatusError);
    EXPECT_TRUE(endedWhenSettled);
    EXPECT_FALSE(fed.processor->complete);
}

TEST(ImageProcessor, TheCompletedImageCarriesTheDownloadsMetadataAndIsLogged) {
    ImageScript script;
    script.width = 640;
    script.height = 480;
    script.wordsPerPacket = 512;
    script.eGain = 1.5f;
    script.exposure = 2.0f;
    Fed fed(script);
    fed.on.rig.useLogger();
    for (std::uint16_t id = 0; id < 600; ++id) fed.give(id);

    const qv::IImage* image = fed.on.sensor->getImage();
    ASSERT_NE(image, nullptr);
    const qv::TImageMetadata metadata = image->getMetadata();
    EXPECT_EQ(metadata.width, 640u);
    EXPECT_EQ(metadata.height, 480u);
    EXPECT_EQ(metadata.offsetX, 0u);
    EXPECT_EQ(metadata.offsetY, 0u);
    EXPECT_EQ(metadata.binX, 0u);
    EXPECT_EQ(metadata.binY, 0u);
    EXPECT_FLOAT_EQ(metadata.eGain, 1.5f);
    EXPECT_FLOAT_EQ(metadata.exposureDuration, 2.0f);
    EXPECT_EQ(image->getBufferLength(), 307200u);

    const auto log = devtest::writtenLog(fed.on.rig);
    const auto constructed = startingWith(log, "Image Constructed");
    ASSERT_EQ(constructed.size(), 1u);
    EXPECT_EQ(constructed[0].severity, "INFO");
    const auto details = startingWith(log, "Buffer Length: ");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].severity, "DEBUG");
    EXPECT_EQ(details[0].text,
              "Buffer Length: 307200 | Width: 640 | Height: 480 | Binning (X): 0 | Binning (Y): 0 | Offset (X): 0 | "
              "Offset (Y): 0 | Exposure Duration (sec): 2 | eGain: 1.5\n");
    // Every packet keeps its trace line.
    EXPECT_EQ(startingWith(log, "Receiving response: ").size(), 600u);
}

TEST(ImageProcessor, AsksForTheLowestMissingIdsAtMost500ARequest) {
    struct Case {
        const char* what;
        std::uint16_t packets;
        std::vector<std::uint16_t> given;
        std::vector<std::uint16_t> asked;
    };
    std::vector<std::uint16_t> outsideTheGap(100);
    std::iota(outsideTheGap.begin(), outsideTheGap.end(), 0);
    for (std::uint16_t id = 1300; id < 1500; ++id) outsideTheGap.push_back(id);
    std::vector<std::uint16_t> lowest500(500);
    std::iota(lowest500.begin(), lowest500.end(), 100);
    std::vector<std::uint16_t> allBut3;
    for (std::uint16_t id = 0; id < 20; ++id) {
        if (id != 3 && id != 7 && id != 19) allBut3.push_back(id);
    }
    const Case cases[] = {
        {"1200 missing", 1500, outsideTheGap, lowest500},
        {"3 of 20 missing", 20, allBut3, {3, 7, 19}},
    };
    for (const Link link : qvtest::c_links) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << link << ", " << c.what);
            ImageScript script;
            script.width = c.packets;
            script.height = 1;
            script.wordsPerPacket = 1;
            Fed fed(script, link);
            for (const std::uint16_t id : c.given) fed.give(id);
            fed.processor->getMissingPackets();
            ASSERT_TRUE(fed.on.rig.waitForRequests(1));
            const auto requests = fed.on.rig.requests(PacketRequestType);
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].sensorId, c_sensorId);
            ASSERT_EQ(requests[0].body.size(), 1002u);
            EXPECT_EQ(qvtest::requestedIds(requests[0].body), c.asked);
        }
    }
}

}  // namespace
