// The sensor's download request on the wire, over UDP and USB, and the labelled exposure that
// names no image type.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/imaging/DownloadRig.h"

namespace {

using namespace imagingtest;

TEST(SensorExposure, StartDownloadIsAnEmptyRequestOfTheSensor) {
    // Each link gets a rig of its own, so the requests counted below come from this pass alone.
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId);
        qvtest::serveImage(on.rig, std::make_shared<ImageScript>());
        qv::IPromise* promise = on.sensor->startDownload();
        // Looked up while the promise is still unsettled. A failed ASSERT leaves the whole test,
        // so a null context is never dereferenced and later links are skipped.
        const auto context = on.sensor->contextOf(promise);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->name, "Sensor::StartDownload");
        EXPECT_EQ(context->priority, PriorityNormal);
        EXPECT_EQ(settle(promise).status, qv::IPromise::StatusDone);
        const auto seen = on.rig.requests(StartDownloadType);
        // Exactly one request also guards the seen[0] reads below.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].sensorId, c_sensorId);
        EXPECT_TRUE(seen[0].body.empty());
    }
}

TEST(SensorExposure, ALabelledExposureWithoutAnImageTypeIsRefusedAndNothingIsSent) {
    SensorOnRig on(Link::Udp, c_sensorId);
    on.rig.useLogger();
    // Caught by hand instead of with EXPECT_THROW so that the message can be compared too.
    try {
        on.sensor->DebugStartExposure(3, nullptr, qv::TExposureOptions{});
        ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No image type given");
    }
    // An empty queue matters as well as a silent wire: a context left there might still be sent
    // later.
    EXPECT_TRUE(on.sensor->queuedContexts().empty());
    EXPECT_TRUE(on.rig.requests().empty());
    EXPECT_EQ(loggedErrors(on.rig), std::vector<std::string>{"No image type given"});
}

}  // namespace
