// What the sensor's requests carry on the wire, over UDP to the camera emulator and over USB to
// the simulated bridge, and what it refuses before anything is queued.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "tests/imaging/SensorRig.h"

namespace {

using namespace imagingtest;

// Fills the calibration with values that tell their places on the wire apart: 10 leads the body as
// 0x0A, the channel count 2 follows, then one byte per gain. Only the offsets vary between
// callers, so a test of the offsets can rely on bytes 6 to 13 being the only ones that change with
// them.
qv::ISensor::Calibration calibrationWith(std::array<std::int32_t, 4> offsets) {
    qv::ISensor::Calibration calibration;
    calibration.substrateVoltage = 10;
    calibration.channelsInUse = 2;
    calibration.adcGains = {1, 2, 3, 300};  // 300 goes out as its low byte, 44
    calibration.adcOffsets = offsets;
    calibration.eGain = 1.0f;
    return calibration;
}

// The three flags are positional, in the order light, RBI, trigger, but the wire packs them into
// one byte as light 0x01, trigger 0x02 and RBI 0x04. Light and RBI without trigger therefore give
// 0x05, trigger alone gives 0x02 and all three give 0x07. Swapping two arguments in a row still
// compiles and shows only in that byte.
qv::TExposureOptions exposureOf(float duration, std::uint32_t channels, bool light, bool rbi, bool trigger) {
    qv::TExposureOptions options;
    options.duration = duration;
    options.readoutChannels = channels;
    options.lightFrame = light;
    options.rbiEnabled = rbi;
    options.triggerMode = trigger;
    return options;
}

// Copies the bits instead of converting the number: a cast of 0x7FC01234 would yield a float near
// 2143294004, not the NaN whose payload the exposure row expects back on the wire.
float floatOfBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One call on the sensor and what must come of it. The call takes the sensor as an argument
// because the table outlives the rigs: each link builds its own sensor and runs the same rows
// against it.
struct RequestCase {
    const char* context;  // the name the request's context carries
    std::function<qv::IPromise*(Sensor&)> call;
    BodyType type;
    Bytes body;
    MessagePriority priority;
};

// Several rows share a body type, so the test has to look at the latest request of a type, not the
// first. Multi-byte values stand low byte first: 4464 is 0x1170 and appears as 0x70, 0x11, and
// 2.5f has the bits 0x40200000 and appears as 0x00, 0x00, 0x20, 0x40.
const RequestCase c_requests[] = {
    {"Sensor::queryInfo", [](Sensor& s) { return s.queryInfo(); }, GetSensorInfoType, {}, PriorityNormal},
    {"Sensor::querySetting", [](Sensor& s) { return s.querySetting(qv::ISensor::FanSpeed); },
     GetSensorSettingsType, {0x04}, PriorityNormal},
    // 70000 is sent as its low 16 bits, 4464.
    {"Sensor::setSetting", [](Sensor& s) { return s.setSetting(qv::ISensor::FanSpeed, 70000); },
     SetSensorSettingsType, {0x04, 0x70, 0x11}, PriorityNormal},
    {"Sensor::setSetting", [](Sensor& s) { return s.setSetting(qv::ISensor::RBIPreflashDuration, -1); },
     SetSensorSettingsType, {0x01, 0xFF, 0xFF}, PriorityNormal},
    // The calibration query carries the settings query's body with its key left at 0xFF.
    {"Sensor::querySensorCalibration", [](Sensor& s) { return s.queryCalibration(); }, GetSensorCalibrationType,
     {0xFF}, PriorityNormal},
    {"Sensor::SetCalibration",
     [](Sensor& s) { return s.SetCalibration(calibrationWith({-5, 5, 300, -300}), true); },
     SetSensorCalibrationType,
     {0x0A, 0x02, 0x01, 0x02, 0x03, 0x2C, 0x05, 0x01, 0x05, 0x00, 0x2C, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x01},
     PriorityNormal},
    {"Sensor::querySubframe", [](Sensor& s) { return s.querySubframe(); }, GetSubframeType, {}, PriorityNormal},
    // The record's first field is the Y offset; the wire's first is the X offset.
    {"Sensor::SetSubframe",
     [](Sensor& s) { return s.setSubframe(qv::TSubframe{20, 10, 640, 480, 2, 3}); },
     SetSubframeType,
     {0x0A, 0x00, 0x14, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x02, 0x03},
     PriorityNormal},
    {"Sensor::SetShutter", [](Sensor& s) { return s.SetShutter(qv::ExcerciseShutter); }, ShutterControlType, {0x03},
     PriorityHigh},
    // 2.5 s, light frame and RBI, 2 readout channels.
    {"Sensor::StartExposure", [](Sensor& s) { return s.startExposure(exposureOf(2.5f, 2, true, true, false)); },
     StartExposureType, {0x00, 0x00, 0x20, 0x40, 0x05, 0x02}, PriorityNormal},
    // Only the low 8 bits of the channels go out.
    {"Sensor::StartExposure", [](Sensor& s) { return s.startExposure(exposureOf(0.001f, 0x102, false, false, true)); },
     StartExposureType, {0x6F, 0x12, 0x83, 0x3A, 0x02, 0x02}, PriorityNormal},
    // The duration goes out bit for bit, a NaN's payload and a negative zero included.
    {"Sensor::StartExposure",
     [](Sensor& s) { return s.startExposure(exposureOf(floatOfBits(0x7FC01234u), 0, false, false, false)); },
     StartExposureType, {0x34, 0x12, 0xC0, 0x7F, 0x00, 0x00}, PriorityNormal},
    // The labelled exposure sends the very same request.
    {"Sensor::StartExposure",
     [](Sensor& s) { return s.DebugStartExposure(7, "Cal_Image", exposureOf(-0.0f, 255, true, true, true)); },
     StartExposureType, {0x00, 0x00, 0x00, 0x80, 0x07, 0xFF}, PriorityNormal},
    {"Sensor::AbortExposure", [](Sensor& s) { return s.abortExposure(); }, AbortExposureType, {}, PriorityLow},
};

// Runs every row over each link with one sensor per link. A row checks the queued context first
// (name and priority, which never show in the body) and then the request that the far end
// received.
TEST(SensorRequests, CarryTheSensorIdTheirBodyAndTheirPriority) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId, qv::ICamera::Model{});
        // The answers are set for all types before the first call, since each promise below is
        // expected to settle as done. Types that occur in several rows are simply set again.
        for (const RequestCase& c : c_requests) on.rig.answer(c.type, Reply());

        for (std::size_t i = 0; i < std::size(c_requests); ++i) {
            const RequestCase& c = c_requests[i];
            SCOPED_TRACE(testing::Message() << "request " << i << ", " << c.context);
            qv::IPromise* promise = c.call(*on.sensor);
            // The context is found through the promise and read before the promise is settled. The
            // assertion ends the test on a null context, which the next lines would otherwise
            // dereference.
            const auto context = on.sensor->contextOf(promise);
            ASSERT_NE(context, nullptr);
            EXPECT_EQ(context->name, c.context);
            EXPECT_EQ(context->priority, c.priority);
            EXPECT_EQ(settle(promise).status, qv::IPromise::StatusDone);

            const auto seen = on.rig.requests(c.type);
            // Guards the back() calls below, which are undefined on an empty vector. The last
            // entry belongs to this row because each row settles its promise before the next row
            // sends anything.
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back().sensorId, c_sensorId);
            EXPECT_EQ(seen.back().body, c.body);
        }
    }
}

// The low byte holds the low 8 bits of the magnitude and the high byte is 1 for a negative offset,
// else 0. So -300, with magnitude 0x012C, keeps 0x2C and gains the sign 0x01. The result 0x012C
// looks like a plain 300, yet 300 itself travels as 0x002C.
TEST(SensorRequests, OffsetsTravelAsSignAndMagnitude) {
    struct Case {
        std::int32_t offset;
        std::uint16_t wire;
    };
    // A calibration takes four offsets at once and the loop below reads the cases in fours, so
    // their number must stay a multiple of four. -256 has a magnitude with a zero low byte and
    // leaves only the sign, 0x0100.
    const Case cases[] = {
        {-5, 0x0105}, {5, 0x0005}, {300, 0x002C}, {-300, 0x012C},
        // The magnitude of the most negative offset is taken without overflow.
        {INT_MIN, 0x0100}, {INT_MAX, 0x00FF}, {0, 0x0000}, {-256, 0x0100},
    };
    SensorOnRig on(Link::Udp, c_sensorId);
    on.rig.answer(SetSensorCalibrationType, Reply());
    for (std::size_t first = 0; first < std::size(cases); first += 4) {
        std::array<std::int32_t, 4> offsets{};
        for (std::size_t i = 0; i < 4; ++i) offsets[i] = cases[first + i].offset;
        ASSERT_EQ(settle(on.sensor->SetCalibration(calibrationWith(offsets), false)).status, qv::IPromise::StatusDone);

        const Bytes body = on.rig.requests(SetSensorCalibrationType).back().body;
        ASSERT_EQ(body.size(), 19u);
        for (std::size_t i = 0; i < 4; ++i) {
            // The offsets start at byte 6, behind the voltage, the channel count and four gains,
            // and lie low byte first. The last one takes bytes 12 and 13, the float gain follows
            // in 14 to 17.
            const unsigned wire = body[6 + 2 * i] | (body[7 + 2 * i] << 8);
            EXPECT_EQ(wire, cases[first + i].wire) << "offset " << cases[first + i].offset;
        }
        EXPECT_EQ(body[18], 0);  // not saved to EEPROM
    }
}

// Every request must throw before it touches the queue or the transport. Which of them also log
// the refusal differs from call to call, so each case states it.
TEST(SensorRequests, WithoutAnEndpointNothingIsQueuedOrSent) {
    struct Case {
        std::function<qv::IPromise*(Sensor&)> call;
        bool logged;  // the refusal is logged at ERROR before it is thrown
    };
    const Case cases[] = {
        {[](Sensor& s) { return s.queryInfo(); }, false},
        {[](Sensor& s) { return s.querySetting(qv::ISensor::UseOverscan); }, false},
        {[](Sensor& s) { return s.setSetting(qv::ISensor::UseOverscan, 1); }, false},
        {[](Sensor& s) { return s.queryCalibration(); }, false},
        {[](Sensor& s) { return s.SetCalibration(qv::ISensor::Calibration{}, false); }, true},
        {[](Sensor& s) { return s.querySubframe(); }, false},
        {[](Sensor& s) { return s.setSubframe(qv::TSubframe{}); }, true},
        {[](Sensor& s) { return s.SetShutter(qv::OpenShutter); }, false},
        {[](Sensor& s) { return s.startExposure(qv::TExposureOptions{}); }, true},
        {[](Sensor& s) { return s.DebugStartExposure(3, "Cal_Image", qv::TExposureOptions{}); }, true},
        {[](Sensor& s) { return s.abortExposure(); }, true},
        {[](Sensor& s) { return s.startDownload(); }, true},
    };
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId);
        on.rig.useLogger();
        // The endpoint is taken away only after the rig and sensor are built, so the sensor is
        // registered as usual and the missing endpoint is the one thing that can refuse the calls.
        on.rig.camera().setEndpoint(nullptr);
        std::size_t logged = 0;
        for (const Case& c : cases) {
            try {
                c.call(*on.sensor);
                ADD_FAILURE() << "not refused";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Camera has no valid endpoint.");
            }
            logged += c.logged ? 1 : 0;
        }
        EXPECT_TRUE(on.sensor->queuedContexts().empty());
        EXPECT_TRUE(on.rig.requests().empty());
        // Compares the whole list, six equal texts for the six cases marked as logged. A refusal
        // that logs without being marked fails here just as a missing entry does.
        EXPECT_EQ(loggedErrors(on.rig), std::vector<std::string>(logged, "Camera has no valid endpoint."));
    }
}

}  // namespace
