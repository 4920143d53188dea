// Whole image downloads through the sensor, over UDP from the camera emulator and over USB from
// the simulated bridge: what the camera's stream may do wrong and what the library makes of it,
// the metadata it refuses, two sensors at once, and a stream that outlasts the host's time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "tests/imaging/DownloadRig.h"

namespace {

using namespace imagingtest;
using namespace std::chrono_literals;
using devtest::finishesWithin;
using qvtest::StreamFrame;

// 64 x 48 pixels in packets of 100 words: 31 packets, the last one 72 words long.
constexpr std::uint16_t c_lastId = 30;

struct LossCase {
    const char* what;
    std::function<void(ImageScript&)> fault;
    bool completes = true;
    bool udpOnly = false;
    // Ids that must have been asked for again.
    std::set<std::uint16_t> askedAgain = {};
};

const LossCase c_lossCases[] = {
    {"no loss", [](ImageScript&) {}},
    {"a single gap", [](ImageScript& s) { s.lost = {7}; }, true, false, {7}},
    {"a burst larger than one request",
     [](ImageScript& s) {
         // 1500 packets of 20 words, 1200 of them lost at first.
         s.width = 250;
         s.height = 120;
         s.wordsPerPacket = 20;
         for (std::uint16_t id = 100; id < 1300; ++id) s.lost.insert(id);
     }},
    {"duplicates with other values", [](ImageScript& s) { s.duplicated = {0, 5, c_lastId}; }},
    {"reordering", [](ImageScript& s) { s.swapped = {{2, 9}, {0, c_lastId}, {14, 15}}; }},
    {"the last packet lost", [](ImageScript& s) { s.lost = {c_lastId}; }, true, false, {c_lastId}},
    {"ids beyond the image", [](ImageScript& s) { s.outOfRange = {31, 65535}; }},
    {"the other sensor's packets first", [](ImageScript& s) { s.otherSensorFirst = true; }},
    {"packets from another endpoint first", [](ImageScript& s) { s.foreignSenderFirst = true; }, true, true},
    {"a frame of another body type in the stream",
     [](ImageScript& s) {
         StreamFrame acknowledgement;
         acknowledgement.bodyType = StartExposureType;
         s.inserted = {{5, acknowledgement}};
     }},
    // Over USB too: the reassembly asks for the rest once the stream has paused.
    {"pauses in the stream", [](ImageScript& s) { s.pacing = {10, 300ms}; }},
    {"a stream that stops for good", [](ImageScript& s) { s.stopsAfter = 10; }, false},
};

TEST(ImageDownload, LossPatternsEndInTheWholeImageOrAClearError) {
    for (const Link link : qvtest::c_links) {
        for (const LossCase& c : c_lossCases) {
            if (c.udpOnly && link != Link::Udp) continue;
            SCOPED_TRACE(testing::Message() << link << ", " << c.what);
            auto script = std::make_shared<ImageScript>();
            c.fault(*script);
            SensorOnRig on(link, c_sensorId);
            qvtest::serveImage(on.rig, script);

            Downloaded done;
            finishesWithin(60s, [&] { done = download(*on.sensor); });
            const auto asked = rerequestsOf(on.rig);
            std::set<std::uint16_t> askedIds;
            for (const auto& ids : asked) {
                EXPECT_LE(ids.size(), 500u);
                EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
                askedIds.insert(ids.begin(), ids.end());
            }
            for (const std::uint16_t id : script->lost) EXPECT_EQ(askedIds.count(id), 1u) << "packet " << id;
            for (const std::uint16_t id : c.askedAgain) EXPECT_EQ(askedIds.count(id), 1u) << "packet " << id;
            EXPECT_TRUE(askedIds.empty() || *askedIds.rbegin() < script->packetCount());

            if (c.completes) {
                EXPECT_EQ(done.outcome.status, qv::IPromise::StatusDone) << done.outcome.error;
                EXPECT_TRUE(done.pixels == script->image()) << "the image differs from the camera's";
                EXPECT_EQ(done.metadata.width, script->width);
                EXPECT_EQ(done.metadata.height, script->height);
                continue;
            }
            EXPECT_EQ(done.outcome.status, qv::IPromise::StatusError);
            const std::string expected = "Image download failed: 10 of 31 packets received";
            EXPECT_EQ(done.outcome.error.substr(0, expected.size()), expected) << done.outcome.error;
            EXPECT_EQ(on.sensor->getImage(), nullptr);
            // Nothing of the failed download is left behind: the next one runs. (A script is not
            // changed once served: the camera side may still be reading it.)
            auto resumed = std::make_shared<ImageScript>(*script);
            resumed->stopsAfter.reset();
            qvtest::serveImage(on.rig, resumed);
            const Downloaded next = download(*on.sensor);
            EXPECT_EQ(next.outcome.status, qv::IPromise::StatusDone) << next.outcome.error;
            EXPECT_TRUE(next.pixels == resumed->image());
        }
    }
}

TEST(ImageDownload, MetadataThatCannotDescribeADownloadIsRefused) {
    struct Case {
        const char* what;
        std::function<void(ImageScript&)> change;
    };
    const Case cases[] = {
        {"no words a packet", [](ImageScript& s) { s.wordsPerPacket = 0; }},
        // Over USB too: a camera's packets fit a datagram, which bounds what a download takes.
        {"more words than one datagram carries", [](ImageScript& s) { s.wordsPerPacket = 555; }},
        {"no width", [](ImageScript& s) { s.width = 0; }},
        {"no height", [](ImageScript& s) { s.height = 0; }},
        {"more than 65536 packets",
         [](ImageScript& s) {
             s.width = 65535;
             s.height = 65535;
             s.wordsPerPacket = 1;
         }},
    };
    for (const Link link : qvtest::c_links) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << link << ", " << c.what);
            SensorOnRig on(link, c_sensorId);
            auto refused = std::make_shared<ImageScript>();
            c.change(*refused);
            refused->stopsAfter = 0;  // the camera would send nothing anyway
            qvtest::serveImage(on.rig, refused);
            const Downloaded done = download(*on.sensor);
            EXPECT_EQ(done.outcome.status, qv::IPromise::StatusError);
            EXPECT_EQ(done.outcome.error, "Invalid download metadata");
            EXPECT_EQ(on.sensor->getImage(), nullptr);

            auto valid = std::make_shared<ImageScript>();
            qvtest::serveImage(on.rig, valid);
            const Downloaded next = download(*on.sensor);
            EXPECT_EQ(next.outcome.status, qv::IPromise::StatusDone) << next.outcome.error;
            EXPECT_TRUE(next.pixels == valid->image());
        }
    }
}

TEST(ImageDownload, TwoSensorsDownloadingAtOnceKeepTheirImagesApart) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, 0);
        auto second = std::make_unique<ObservedSensor>(1, qv::ICamera::Model{}, on.rig.camera());
        on.rig.transport()->addHandler(second.get());
        // One geometry, other values and other losses for each sensor; the streams interleave.
        std::vector<std::shared_ptr<const ImageScript>> scripts;
        for (unsigned sensor = 0; sensor < 2; ++sensor) {
            auto script = std::make_shared<ImageScript>();
            script->width = 200;
            script->height = 150;
            script->wordsPerPacket = 250;
            script->pixel = [sensor](std::size_t i) { return static_cast<std::uint16_t>(i * 3 + sensor * 20000); };
            script->lost = {static_cast<std::uint16_t>(3 + sensor), 60, 119};
            script->pacing = {4, 500us};
            scripts.push_back(script);
        }
        qvtest::serveImages(on.rig, scripts);

        Downloaded done[2];
        {
            HostThread other([&] { done[1] = download(*second); });
            done[0] = download(*on.sensor);
        }
        for (unsigned sensor = 0; sensor < 2; ++sensor) {
            SCOPED_TRACE(testing::Message() << "sensor " << sensor);
            EXPECT_EQ(done[sensor].outcome.status, qv::IPromise::StatusDone) << done[sensor].outcome.error;
            EXPECT_TRUE(done[sensor].pixels == scripts[sensor]->image()) << "the images are mixed";
            for (const auto& ids : rerequestsOf(on.rig, sensor)) {
                for (const std::uint16_t id : ids) EXPECT_LT(id, scripts[sensor]->packetCount());
            }
        }
        on.rig.transport()->close();
        on.rig.transport()->removeHandler(second.get());
    }
}

// A slow stream that takes longer than the host's 5 s inactivity limit: every packet refreshes
// the promise, so the download completes. The camera does not answer re-requests: only the
// stream can complete the image.
TEST(ImageDownload, AStreamThatOutlastsThePromisesTimeOutCompletes) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        auto script = std::make_shared<ImageScript>();
        script->width = 60;
        script->height = 10;
        script->wordsPerPacket = 10;  // 60 packets, one every 100 ms
        script->pacing = {1, 100ms};
        script->answersRequests = false;
        SensorOnRig on(link, c_sensorId);
        qvtest::serveImage(on.rig, script);
        const auto started = std::chrono::steady_clock::now();
        const Downloaded done = download(*on.sensor);
        EXPECT_EQ(done.outcome.status, qv::IPromise::StatusDone) << done.outcome.error;
        EXPECT_TRUE(done.pixels == script->image());
        // Not a measure of speed: the stream itself takes that long.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
    }
}

}  // namespace
