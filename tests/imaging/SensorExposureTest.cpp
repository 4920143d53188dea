// The sensor's exposure requests on the wire, over UDP and USB, and what it refuses before
// anything is queued.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "tests/imaging/DownloadRig.h"

namespace {

using namespace imagingtest;

qv::TExposureOptions optionsOf(float duration, std::uint32_t channels, bool light, bool rbi, bool trigger) {
    qv::TExposureOptions options;
    options.duration = duration;
    options.readoutChannels = channels;
    options.lightFrame = light;
    options.rbiEnabled = rbi;
    options.triggerMode = trigger;
    return options;
}

struct ExposureCase {
    const char* what;
    qv::TExposureOptions options;
    Bytes body;
};

float bitsAsFloat(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const ExposureCase c_exposures[] = {
    {"2.5 s, light, RBI, 2 channels", optionsOf(2.5f, 2, true, true, false), {0x00, 0x00, 0x20, 0x40, 0x05, 0x02}},
    // Only the low 8 bits of the channels go out.
    {"trigger mode, 0x102 channels", optionsOf(0.001f, 0x102, false, false, true),
     {0x6F, 0x12, 0x83, 0x3A, 0x02, 0x02}},
    // The duration goes out bit for bit, whatever it holds.
    {"a NaN with a payload", optionsOf(bitsAsFloat(0x7FC01234u), 0, false, false, false),
     {0x34, 0x12, 0xC0, 0x7F, 0x00, 0x00}},
    {"negative zero, all flags", optionsOf(-0.0f, 255, true, true, true), {0x00, 0x00, 0x00, 0x80, 0x07, 0xFF}},
};

TEST(SensorExposure, StartExposureCarriesTheOptionsAndDebugStartExposureTheSameRequest) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId);
        on.rig.answer(StartExposureType, Reply());
        for (const ExposureCase& c : c_exposures) {
            SCOPED_TRACE(c.what);
            const std::function<qv::IPromise*(Sensor&)> starts[] = {
                [&](Sensor& s) { return s.startExposure(c.options); },
                [&](Sensor& s) { return s.DebugStartExposure(7, "Cal_Image", c.options); },
            };
            for (const auto& start : starts) {
                qv::IPromise* promise = start(*on.sensor);
                const auto context = on.sensor->contextOf(promise);
                ASSERT_NE(context, nullptr);
                EXPECT_EQ(context->name, "Sensor::StartExposure");
                EXPECT_EQ(context->priority, PriorityNormal);
                EXPECT_EQ(settle(promise).status, qv::IPromise::StatusDone);
                const auto seen = on.rig.requests(StartExposureType);
                ASSERT_FALSE(seen.empty());
                EXPECT_EQ(seen.back().sensorId, c_sensorId);
                EXPECT_EQ(seen.back().body, c.body);
            }
        }
    }
}

TEST(SensorExposure, AbortAndDownloadAreEmptyRequestsOfTheirPriorities) {
    struct Case {
        std::function<qv::IPromise*(Sensor&)> call;
        BodyType type;
        const char* name;
        MessagePriority priority;
    };
    const Case cases[] = {
        {[](Sensor& s) { return s.abortExposure(); }, AbortExposureType, "Sensor::AbortExposure", PriorityLow},
        {[](Sensor& s) { return s.startDownload(); }, StartDownloadType, "Sensor::StartDownload", PriorityNormal},
    };
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId);
        qvtest::serveImage(on.rig, std::make_shared<ImageScript>());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            qv::IPromise* promise = c.call(*on.sensor);
            const auto context = on.sensor->contextOf(promise);
            ASSERT_NE(context, nullptr);
            EXPECT_EQ(context->name, c.name);
            EXPECT_EQ(context->priority, c.priority);
            EXPECT_EQ(settle(promise).status, qv::IPromise::StatusDone);
            const auto seen = on.rig.requests(c.type);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].sensorId, c_sensorId);
            EXPECT_TRUE(seen[0].body.empty());
        }
    }
}

TEST(SensorExposure, WithoutAnEndpointOrAnImageTypeNothingIsQueuedOrSent) {
    const qv::TExposureOptions options = optionsOf(1.0f, 1, true, false, false);
    struct Case {
        std::function<qv::IPromise*(Sensor&)> call;
        bool withEndpoint;
        const char* refusal;  // logged at ERROR and thrown
    };
    const Case cases[] = {
        {[&](Sensor& s) { return s.startExposure(options); }, false, "Camera has no valid endpoint."},
        {[&](Sensor& s) { return s.DebugStartExposure(3, "Cal_Image", options); }, false,
         "Camera has no valid endpoint."},
        {[](Sensor& s) { return s.abortExposure(); }, false, "Camera has no valid endpoint."},
        {[](Sensor& s) { return s.startDownload(); }, false, "Camera has no valid endpoint."},
        {[&](Sensor& s) { return s.DebugStartExposure(3, nullptr, options); }, true, "No image type given"},
    };
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId);
        on.rig.useLogger();
        std::vector<std::string> refusals;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.refusal);
            on.rig.camera().setEndpoint(c.withEndpoint ? on.rig.cameraEndpoint() : nullptr);
            try {
                c.call(*on.sensor);
                ADD_FAILURE() << "not refused";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), c.refusal);
            }
            refusals.push_back(c.refusal);
        }
        EXPECT_TRUE(on.sensor->queuedContexts().empty());
        EXPECT_TRUE(on.rig.requests().empty());
        EXPECT_EQ(loggedErrors(on.rig), refusals);
    }
}

}  // namespace
