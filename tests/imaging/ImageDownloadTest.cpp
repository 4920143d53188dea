// Whole image downloads through the sensor, over UDP from the camera emulator and over USB from
// the simulated bridge: what the camera's stream may do wrong and what the library makes of it,
// the metadata it refuses, two sensors at once, a stream that outlasts the host's time-out or
// begins late, packets of the wrong length, long USB packets, downloads that follow one another
// and must not take each other's packets, and frames from other ports that must settle nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>
#include <random>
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
    // Nothing is lost: no packet may be asked for again.
    bool asksNothing = false;
};

const LossCase c_lossCases[] = {
    {"no loss", [](ImageScript&) {}, true, false, {}, true},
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
    {"reordering", [](ImageScript& s) { s.swapped = {{2, 9}, {0, c_lastId}, {14, 15}}; }, true, false, {}, true},
    {"reordered within windows of 64", [](ImageScript& s) { s.shuffleWindow = 64; }, true, false, {}, true},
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
            if (c.asksNothing) {
                EXPECT_TRUE(asked.empty()) << asked.size() << " missing-packet requests";
            }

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
        bool udpOnly = false;
    };
    const Case cases[] = {
        {"no words a packet", [](ImageScript& s) { s.wordsPerPacket = 0; }},
        // A packet fits one datagram; over USB it may be longer (see UsbPacketsMayBeAsLongAsTheImage).
        {"more words than one datagram carries", [](ImageScript& s) { s.wordsPerPacket = 555; }, true},
        {"no width", [](ImageScript& s) { s.width = 0; }},
        {"no height", [](ImageScript& s) { s.height = 0; }},
        {"more than 65536 packets",
         [](ImageScript& s) {
             s.width = 65535;
             s.height = 65535;
             s.wordsPerPacket = 1;
         }},
        // 537 MB of pixels in 4097 packets: no CRC vouches for a USB frame that says so.
        {"more than 2^28 pixels",
         [](ImageScript& s) {
             s.width = 65535;
             s.height = 4097;
             s.wordsPerPacket = 65535;
         }},
        {"more words a packet than the image has, over USB", [](ImageScript& s) { s.wordsPerPacket = 64 * 48 + 1; }},
    };
    for (const Link link : qvtest::c_links) {
        for (const Case& c : cases) {
            if (c.udpOnly && link != Link::Udp) continue;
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

// Downloads one after another over UDP, each image's pixels differing from the one before (an
// offset per download), while the camera's stream sends copies that outlive their download:
// duplicates, second answers to packets that were only late, copies of an earlier download's
// packets. Every download must end done with its own pixels alone, from a camera that puts the
// request's sequence number in its packets and from one that stamps 0 on every packet, which
// nothing but the order of its frames tells apart.
TEST(ImageDownload, EveryDownloadHoldsItsOwnPixelsOnly) {
    constexpr unsigned c_downloads = 3;
    // 300 packets of 100 words, paced, so that a cycle can end while packets are still coming.
    const auto geometry = [](unsigned download) {
        auto script = std::make_shared<ImageScript>();
        script->width = 200;
        script->height = 150;
        script->pacing = {8, 300us};
        script->pixel = [download](std::size_t i) {
            return static_cast<std::uint16_t>(i * 40503u + 7u + 1000u * download);
        };
        return script;
    };
    constexpr std::uint16_t c_replayed = 20;  // packets of an earlier download sent again
    struct Case {
        const char* what;
        // The script of download `n`; `earlier` is the script of the one before and `sequence` the
        // number of its StartDownload request (for the first download: null and 0).
        std::function<void(ImageScript& script, unsigned n, const ImageScript* earlier, unsigned sequence)> fault;
        // Between two downloads, with the script of the one that has ended.
        std::function<void(SensorOnRig&, const ImageScript& ended, unsigned sequence)> between;
        bool stale = true;      // the transport drops stale packets on the way
        bool asksAgain = true;  // false: nothing is lost, and no packet may be asked for again
        bool echoingOnly = false;  // only a camera that puts the request's number in its packets tells
    };
    const auto shuffled = [](unsigned window) {
        return [window](ImageScript& s, unsigned, const ImageScript*, unsigned) {
            s.shuffleWindow = window;
            s.pacing = {1, 100us};
        };
    };
    const Case cases[] = {
        {"30 % of the packets sent twice",
         [](ImageScript& s, unsigned n, const ImageScript*, unsigned) {
             std::mt19937 random(77 + n);
             for (std::uint16_t id = 0; id < s.packetCount(); ++id) {
                 if (random() % 10 < 3) s.duplicated.insert(id);
             }
             s.duplicated.insert(static_cast<std::uint16_t>(s.packetCount() - 1));
         },
         nullptr, true, false},
        // The last packet in comes before others of the stream: they are still on their way, and
        // asking for them again would bring copies that outlive the download.
        {"reordered within windows of 16, the last packet early in its window",
         [](ImageScript& s, unsigned, const ImageScript*, unsigned) {
             s.shuffleWindow = 16;
             const auto last = static_cast<std::uint16_t>(s.packetCount() - 1);
             s.swapped = {{last, static_cast<std::uint16_t>(last - 10)}};
             s.pacing = {1, 100us};
         },
         nullptr, false, false},
        {"reordered within windows of 64", shuffled(64), nullptr, false, false},
        {"30 % sent twice, reordered within windows of 64 and 5 % lost",
         [](ImageScript& s, unsigned n, const ImageScript*, unsigned) {
             std::mt19937 random(91 + n);
             for (std::uint16_t id = 0; id < s.packetCount(); ++id) {
                 const unsigned chance = random() % 100;
                 if (chance < 5) {
                     s.lost.insert(id);
                 } else if (chance < 35) {
                     s.duplicated.insert(id);
                 }
             }
             s.shuffleWindow = 64;
             s.pacing = {1, 100us};
         },
         nullptr, false},
        {"the previous download's packets arrive before the next StartDownload",
         [](ImageScript&, unsigned, const ImageScript*, unsigned) {},
         [](SensorOnRig& on, const ImageScript& ended, unsigned sequence) {
             Comm& transport = *on.rig.transport();
             const auto before = transport.drops().stale + transport.queuedResponses();
             for (std::uint16_t id = 0; id < c_replayed; ++id) {
                 StreamFrame copy = ended.packetFrame(id);
                 on.rig.sendToTransport(qvtest::responseFrame(PacketRequestType, copy.body, 0, c_sensorId,
                                                              copy.sequence.value_or(sequence)));
             }
             // Dropped or queued: either way there before the next StartDownload goes out.
             ASSERT_TRUE(waitUntil(
                 [&] { return transport.drops().stale + transport.queuedResponses() >= before + c_replayed; }));
         }},
        // The camera answers a request of the download before only after its stream: those
        // answers may come once the next StartDownload has gone out, but always before its answer.
        {"the previous download's re-request answers arrive between the next StartDownload and its answer",
         [](ImageScript& s, unsigned, const ImageScript* earlier, unsigned sequence) {
             if (earlier == nullptr) return;
             for (std::uint16_t id = 0; id < c_replayed; ++id) {
                 StreamFrame copy = earlier->packetFrame(id);
                 if (!copy.sequence) copy.sequence = sequence;
                 s.beforeAnswer.push_back(copy);
             }
         },
         nullptr},
        {"packets asked again are sent twice and the second copies come after the image is whole",
         [](ImageScript& s, unsigned, const ImageScript*, unsigned) {
             s.lost = {5, 77, 299};
             s.answerCopies = 2;
         },
         nullptr},
        {"an earlier download's packets replayed from the camera's port with their own number",
         [](ImageScript& s, unsigned, const ImageScript* earlier, unsigned sequence) {
             if (earlier == nullptr) return;
             // Ahead of the packets they copy, once the stream has shown the camera's numbering.
             for (std::uint16_t i = 0; i < c_replayed; ++i) {
                 StreamFrame copy = earlier->packetFrame(static_cast<std::uint16_t>(150 + i));
                 copy.sequence = sequence;
                 s.inserted.push_back({10 + std::size_t{i}, copy});
             }
         },
         nullptr, true, true, true},
    };
    struct Numbering {
        const char* what;
        std::optional<unsigned> stamp;  // on every packet; none: the request's number
    };
    const Numbering numberings[] = {{"a camera that stamps the request's number", std::nullopt},
                                    {"a camera that stamps 0 on its packets", 0u}};
    for (const Numbering& numbering : numberings) {
        SCOPED_TRACE(numbering.what);
        for (const Case& c : cases) {
            if (c.echoingOnly && numbering.stamp) continue;
            SCOPED_TRACE(c.what);
            SensorOnRig on(Link::Udp, c_sensorId);
            std::shared_ptr<ImageScript> earlier;
            unsigned earlierSequence = 0;
            for (unsigned n = 0; n < c_downloads; ++n) {
                SCOPED_TRACE(testing::Message() << "download " << n);
                auto script = geometry(n);
                script->sequence = numbering.stamp;
                c.fault(*script, n, earlier.get(), earlierSequence);
                qvtest::serveImage(on.rig, script);
                on.rig.forgetRequests();
                const Downloaded done = download(*on.sensor);
                EXPECT_EQ(done.outcome.status, qv::IPromise::StatusDone) << done.outcome.error;
                EXPECT_TRUE(done.pixels == script->image()) << "the image holds pixels of another download";
                if (!c.asksAgain) {
                    EXPECT_TRUE(rerequestsOf(on.rig).empty()) << "a missing-packet request went out";
                }
                earlier = script;
                earlierSequence = on.rig.requests(StartDownloadType).back().sequence;
                if (c.between) c.between(on, *earlier, earlierSequence);
            }
            const DropCounts drops = on.rig.transport()->drops();
            if (c.stale) {
                EXPECT_GT(drops.stale, 0u) << drops.describe();
            }
        }
    }
}

// Frames from another port on the camera's machine, whatever their status byte or header type,
// settle neither a download nor a status query: each ends done with its own data.
TEST(ImageDownload, AFrameFromAnotherPortSettlesNoExchange) {
    struct Stranger {
        const char* what;
        unsigned status;
        bool requestHeader;
    };
    const Stranger strangers[] = {{"status 130", 130, false}, {"status 129", 129, false}, {"header type 0", 0, true}};
    for (const Stranger& stranger : strangers) {
        SCOPED_TRACE(stranger.what);
        {
            SCOPED_TRACE("during a download");
            SensorOnRig on(Link::Udp, c_sensorId);
            auto script = std::make_shared<ImageScript>();
            StreamFrame frame = script->packetFrame(3, true);
            frame.foreignSender = true;
            frame.status = stranger.status;
            frame.requestHeader = stranger.requestHeader;
            script->inserted = {{2, frame}};
            qvtest::serveImage(on.rig, script);
            const Downloaded done = download(*on.sensor);
            EXPECT_EQ(done.outcome.status, qv::IPromise::StatusDone) << done.outcome.error;
            EXPECT_TRUE(done.pixels == script->image());
        }
        {
            SCOPED_TRACE("during a status query");
            SensorOnRig on(Link::Udp, c_sensorId);
            Bytes status(12, 0);
            status[0] = 42;
            Reply answer(status);
            answer.delay = 300ms;  // the stranger's frame comes first
            on.rig.answer(GetCameraStatusType, answer);
            qv::IPromise* promise = on.rig.camera().queryStatus();
            ASSERT_TRUE(on.rig.waitForRequests(1));
            Bytes other(12, 7);
            Bytes frame = qvtest::responseFrame(GetCameraStatusType, other, stranger.status, 0,
                                                on.rig.requests().back().sequence);
            if (stranger.requestHeader) frame = qvtest::withHeaderType(std::move(frame), 0);
            on.rig.sendToTransport(frame, false);
            const devtest::Outcome outcome = devtest::settle(promise);
            EXPECT_EQ(outcome.status, qv::IPromise::StatusDone) << outcome.error;
            EXPECT_EQ(on.rig.camera().getStatus().statusByte0, 42u);
        }
    }
}

// A packet cut short would leave zeros in the image: only one that carries a whole packet's words
// is taken, or for the last packet the pixels that remain or a whole packet's words (the camera
// may pad it). Short ones are dropped and counted, and asked for again.
TEST(ImageDownload, PacketsOfTheWrongLengthAreDroppedAndAPaddedLastPacketIsTaken) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        auto script = std::make_shared<ImageScript>();
        script->shortened = {{3, 0}, {4, 3}, {5, script->wordsPerPacket - 1}};
        script->padLast = true;
        SensorOnRig on(link, c_sensorId);
        qvtest::serveImage(on.rig, script);
        const Downloaded done = download(*on.sensor);
        EXPECT_EQ(done.outcome.status, qv::IPromise::StatusDone) << done.outcome.error;
        EXPECT_TRUE(done.pixels == script->image());
        EXPECT_EQ(on.rig.transport()->drops().malformed, 3u);
        std::set<std::uint16_t> asked;
        for (const auto& ids : rerequestsOf(on.rig)) asked.insert(ids.begin(), ids.end());
        EXPECT_EQ(asked, (std::set<std::uint16_t>{3, 4, 5}));
    }
}

// A camera may take its time to begin the stream after its StartDownload answer. Until its first
// packet comes, the packets are asked for again once a second: a stream that is only late costs
// no more than the copies of one request a second.
TEST(ImageDownload, AStreamThatBeginsThreeSecondsAfterTheAnswerIsAskedForAtMostOnceASecond) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        auto script = std::make_shared<ImageScript>();
        script->streamDelay = 3s;
        SensorOnRig on(link, c_sensorId);
        qvtest::serveImage(on.rig, script);
        const auto started = std::chrono::steady_clock::now();
        const Downloaded done = download(*on.sensor);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(done.outcome.status, qv::IPromise::StatusDone) << done.outcome.error;
        EXPECT_TRUE(done.pixels == script->image());
        const auto asked = rerequestsOf(on.rig);
        ASSERT_FALSE(asked.empty()) << "nothing was asked for before the stream began";
        EXPECT_LE(asked.size(), static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::seconds>(took).count()));
        std::vector<std::uint16_t> everyId(script->packetCount());
        std::iota(everyId.begin(), everyId.end(), std::uint16_t{0});
        EXPECT_EQ(asked.front(), everyId) << "the first request asks for the lowest 500 ids";
    }
}

// A window that fits in one packet, as a guider downloads many times a minute: when that packet
// is lost, it is asked for again a second later, and again each second until it comes.
TEST(ImageDownload, AOnePacketImageSurvivesTheLossOfItsPacket) {
    struct Case {
        const char* what;
        std::uint16_t width;
        std::uint16_t height;
        unsigned unanswered;  // re-requests that go unanswered first
    };
    const Case cases[] = {{"1 x 1", 1, 1, 0}, {"20 x 20", 20, 20, 0}, {"20 x 20, the first request lost too", 20, 20, 1}};
    for (const Link link : qvtest::c_links) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << link << ", " << c.what);
            auto script = std::make_shared<ImageScript>();
            script->width = c.width;
            script->height = c.height;
            script->wordsPerPacket = 512;
            script->lost = {0};
            script->unansweredRequests = c.unanswered;
            SensorOnRig on(link, c_sensorId);
            qvtest::serveImage(on.rig, script);
            const Downloaded done = download(*on.sensor);
            EXPECT_EQ(done.outcome.status, qv::IPromise::StatusDone) << done.outcome.error;
            EXPECT_TRUE(done.pixels == script->image());
            EXPECT_EQ(rerequestsOf(on.rig), std::vector<std::vector<std::uint16_t>>(c.unanswered + 1, {0}));
        }
    }
}

// USB frames have no datagram to fit: a USB camera's packets may carry up to the whole image.
TEST(ImageDownload, UsbPacketsMayBeAsLongAsTheImage) {
    struct Case {
        std::uint16_t width;
        std::uint16_t height;
        std::uint32_t wordsPerPacket;
        std::set<std::uint16_t> lost;
    };
    const Case cases[] = {{64, 48, 1000, {1}}, {500, 800, 200000, {}}, {500, 800, 400000, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wordsPerPacket << " words a packet");
        auto script = std::make_shared<ImageScript>();
        script->width = c.width;
        script->height = c.height;
        script->wordsPerPacket = c.wordsPerPacket;
        script->lost = c.lost;
        SensorOnRig on(Link::Usb, c_sensorId);
        qvtest::serveImage(on.rig, script);
        const Downloaded done = download(*on.sensor);
        EXPECT_EQ(done.outcome.status, qv::IPromise::StatusDone) << done.outcome.error;
        EXPECT_TRUE(done.pixels == script->image());
    }
}

}  // namespace
