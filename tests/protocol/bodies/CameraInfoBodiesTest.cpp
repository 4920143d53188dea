/*
 * Checks how the camera info, status and capability bodies turn received bytes into fields, and
 * fields into log text and bytes. Tests either parse a literal payload and compare the fields, or
 * set fields on a default body and compare what it serialises to. Multi-byte values are
 * little-endian. The status body needs the closest look because its fields are scaled floats, so
 * decoding rounds, encoding truncates, and some values have no encoding. The tests share only a
 * constant payload and do not depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "protocol/bodies/BodyBytes.h"
#include "protocol/bodies/GetCameraCapabilityRequestBody.h"
#include "protocol/bodies/GetCameraCapabilityResponseBody.h"
#include "protocol/bodies/GetCameraInfoResponseBody.h"
#include "protocol/bodies/GetCameraStatusResponseBody.h"

namespace {

using namespace qv_test;
using qv::V1::GetCameraCapabilityRequestBody;
using qv::V1::GetCameraCapabilityResponseBody;
using qv::V1::GetCameraInfoResponseBody;
using qv::V1::GetCameraStatusResponseBody;

// Byte 0 is the model, bytes 1 to 4 the serial (0x00001234 = 4660), bytes 5 and 6 the firmware
// revision (0x0015 = 21), bytes 7 and 8 the wifi revision (3) and byte 9 the sensor count.
const Bytes c_infoPayload = {0x00, 0x34, 0x12, 0x00, 0x00, 0x15, 0x00, 0x03, 0x00, 0x01};

TEST(GetCameraInfoResponseBody, DecodesPayloadAndPrintsIt) {
    const auto body = parsedAs<GetCameraInfoResponseBody>(c_infoPayload);
    EXPECT_EQ(body.model, 0);
    EXPECT_EQ(body.serial, 4660u);
    EXPECT_EQ(body.firmwareRevision, 21);
    EXPECT_EQ(body.wifiFirmwareRevision, 3);
    EXPECT_EQ(body.sensorCount, 1);
    // The text is compared whole, so labels, letter case and separators all count. Firmware
    // Version has no byte in the payload: the 1 equals the default of the base field
    // firmwareVersion.
    EXPECT_EQ(body.getMessageDataString(),
              "Response Data | ModelNumber: Pyrena | Serial Number: 4660 | Firmware Version: 1 | "
              "Firmware Revision: 21 | Wifi FIrmware Revision: 3 | Sensor Count: 1");
    EXPECT_EQ(serialised(body), c_infoPayload);
    // Constructing from a buffer must decode just as parsing does.
    EXPECT_EQ(GetCameraInfoResponseBody(toBuffer(c_infoPayload)).serial, 4660u);
}

// The serial is stored unsigned but printed as a signed 32-bit number, so 2147483648 (0x80000000)
// appears as -2147483648. Searching with the separators on both sides keeps a longer value from
// matching by accident.
TEST(GetCameraInfoResponseBody, PrintsSerialSignedAndOnlyModelZeroByName) {
    GetCameraInfoResponseBody body;
    body.model = 1;
    body.serial = 2147483648u;
    const std::string text = body.getMessageDataString();
    EXPECT_NE(text.find(" | ModelNumber: Invalid Camera Model | "), std::string::npos) << text;
    EXPECT_NE(text.find(" | Serial Number: -2147483648 | "), std::string::npos) << text;
}

TEST(GetCameraInfoResponseBody, DefaultsAndLength) {
    GetCameraInfoResponseBody body;
    EXPECT_EQ(body.soh, StartOfHeader);
    EXPECT_EQ(body.bodyType, GetCameraInfoType);
    EXPECT_EQ(body.firmwareVersion, 1u);
    EXPECT_EQ(body.getBufferLength(), 10u);
    // Unlike the capability bodies, whose code defaults to 0xFF, an untouched info body is all
    // zeros on the wire.
    EXPECT_EQ(serialised(body), repeated(10, 0));
}

// The decoding runs in single precision; every expected value is the single-precision result.
TEST(GetCameraStatusResponseBody, DecodesInSinglePrecision) {
    // Bytes 2 and 3 are 0xF830, signed -2000 hundredths, giving -20.0. Cooler byte 255 gives 4080
    // / (295.8 - 255), about 100. Bytes 5 and 6 are 0xFFFF, signed -1, giving -0.01. Bytes 7 and 8
    // are 1024, and 1024 * 13.99 / 1024 is 13.99.
    const Bytes payload = {0x11, 0x22, 0x30, 0xF8, 0xFF, 0xFF, 0xFF, 0x00, 0x04, 0x33, 0x44, 0x55};
    const auto body = parsedAs<GetCameraStatusResponseBody>(payload);
    EXPECT_EQ(body.statusByte0, 0x11);
    EXPECT_EQ(body.statusByte1, 0x22);
    EXPECT_EQ(body.sensorTemperature, -20.0f);
    // Exact equality is intended: a calculation in double precision, rounded at the end, could
    // give 100 here instead of the single-precision neighbour.
    EXPECT_EQ(body.coolerPower, 100.00003f);
    EXPECT_EQ(body.heatSinkTemperature, -0.01f);
    EXPECT_EQ(body.scaledReading, 13.99f);
    EXPECT_EQ(body.statusByte9, 0x33);
    EXPECT_EQ(body.statusByte10, 0x44);
    EXPECT_EQ(body.statusByte11, 0x55);
    EXPECT_EQ(body.getMessageDataString(), "Response Data | Camera Status logging not implemented");
}

TEST(GetCameraStatusResponseBody, DecodesEdgeReadings) {
    struct Case {
        Bytes payload;
        float coolerPower;
        float scaledReading;
    };
    // Both ends of the cooler byte, 0 giving 4080 / 295.8, and the smallest and largest non-zero
    // readings. The raw 65535 also shows that the reading is unsigned: taken as signed it would be
    // -1 and decode below zero.
    const Case cases[] = {
        {{0, 0, 0, 0, 0x00, 0, 0, 0x01, 0x00, 0, 0, 0}, 13.793104f, 0.013662109f},
        {{0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0}, 100.00003f, 65535 * 13.99f / 1024},
    };
    for (const Case& c : cases) {
        const auto body = parsedAs<GetCameraStatusResponseBody>(c.payload);
        EXPECT_EQ(body.coolerPower, c.coolerPower);
        // Tolerates a few units in the last place, because the expected product for 65535 may
        // round differently from the decoder's order of operations.
        EXPECT_FLOAT_EQ(body.scaledReading, c.scaledReading);
    }
    // The raw 1 is also pinned exactly, since the encoding test feeds this same literal back in
    // and relies on it being what the decoder yields.
    EXPECT_EQ(parsedAs<GetCameraStatusResponseBody>(cases[0].payload).scaledReading, 0.013662109f);
}

TEST(GetCameraStatusResponseBody, EncodesTruncatingAndWrapping) {
    GetCameraStatusResponseBody body;
    body.statusByte0 = 1;
    body.statusByte11 = 0xAB;
    body.sensorTemperature = -20.0f;
    body.coolerPower = 100.00003f;
    body.heatSinkTemperature = 400.0f;  // 40000 hundredths keep their low 16 bits
    body.scaledReading = 0.013662109f;  // raw 1 decodes to this and encodes back as 0
    // -20.0 becomes -2000, bytes 30 F8; the cooler power gives back 255; 40000 is 0x9C40, bytes 40
    // 9C. Status bytes left unset go out as 0.
    EXPECT_EQ(serialised(body), (Bytes{0x01, 0x00, 0x30, 0xF8, 0xFF, 0x40, 0x9C, 0x00, 0x00, 0x00, 0x00, 0xAB}));
}

// A value without an encoding (the default cooler power of 0 divides to an infinity, or the
// host's NaN and infinities) goes out as 0 rather than through an undefined conversion; finite
// results keep their low bits.
TEST(GetCameraStatusResponseBody, EncodesUnencodableValuesAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(serialised(GetCameraStatusResponseBody()), repeated(12, 0));
    // The two values of size 1e30 are finite, yet scaling takes them far beyond 16 bits. A float
    // that large is a multiple of a high power of two, so its low 16 bits are zero too.
    for (float value : {nan, inf, -inf, 1e30f, -1e30f}) {
        SCOPED_TRACE(value);
        GetCameraStatusResponseBody body;
        body.sensorTemperature = value;
        body.heatSinkTemperature = value;
        body.scaledReading = value;
        const Bytes out = serialised(body);
        // Bytes 2 and 3 hold the sensor temperature, bytes 5 to 8 the heat sink and the reading.
        // Byte 4 between them belongs to the cooler power, which has its own cases below.
        EXPECT_EQ(Bytes(out.begin() + 2, out.begin() + 4), repeated(2, 0)) << "sensor temperature";
        EXPECT_EQ(Bytes(out.begin() + 5, out.begin() + 9), repeated(4, 0)) << "heat sink and reading";
    }
    // Cooler power is encoded through a reciprocal, so it behaves unlike the other floats: an
    // infinite power is encodable because 4080 / inf is 0. That leaves 295.8, truncated to 295,
    // and 295 - 256 = 39.
    struct Case {
        float coolerPower;
        unsigned char byte4;
    };
    // 4080 / power taken from 295.8: a zero or NaN power has no value, an infinite one leaves
    // 295.8, whose low 8 bits are 39.
    const Case cases[] = {{0.0f, 0}, {-0.0f, 0}, {nan, 0}, {inf, 39}, {-inf, 39}, {13.793104f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coolerPower);
        GetCameraStatusResponseBody body;
        body.coolerPower = c.coolerPower;
        EXPECT_EQ(serialised(body)[4], c.byte4);
    }
}

// Truncation makes the encoding an inverse of the decoding only up to one unit below: each raw
// value must come back as itself or as the value one lower.
TEST(GetCameraStatusResponseBody, EncodingInvertsDecodingWithinOneBelow) {
    // Adding 1 to the result, rather than taking 1 from raw, avoids unsigned wrap-around at raw 0,
    // which therefore has to come back as exactly 0.
    const auto within = [](unsigned back, unsigned raw) { return back == raw || back + 1 == raw; };
    // One counter drives two fields: it is the cooler byte itself, and it forms the reading with
    // raw >> 1 as the high byte. At raw 255 the reading is 0x7FFF = 32767, so small and large
    // readings are both covered.
    for (unsigned raw = 0; raw <= 0xFF; ++raw) {
        const Bytes payload = {0x05, 0x06, 0x30, 0xF8, static_cast<unsigned char>(raw), 0xC4, 0x09,
                               static_cast<unsigned char>(raw), static_cast<unsigned char>(raw >> 1),
                               0x07, 0x08, 0x09};
        const Bytes out = serialised(parsedAs<GetCameraStatusResponseBody>(payload));
        SCOPED_TRACE(raw);
        // The status bytes and the -20.0 temperature get no allowance for truncation: they must
        // return exactly.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(payload.begin(), payload.begin() + 4));
        EXPECT_TRUE(within(out[4], raw)) << "cooler power byte " << unsigned{out[4]};
        EXPECT_EQ(Bytes(out.begin() + 5, out.begin() + 7), (Bytes{0xC4, 0x09}));  // 25 degrees
        // The shift binds tighter than the or, and both bytes are promoted to int first, so the
        // high byte is not lost.
        const unsigned reading = payload[7] | payload[8] << 8;
        EXPECT_TRUE(within(out[7] | out[8] << 8, reading)) << "reading " << reading;
        EXPECT_EQ(Bytes(out.begin() + 9, out.end()), (Bytes{0x07, 0x08, 0x09}));
    }
}

TEST(CapabilityTexts, NameEveryCodeAsTheCameraDoes) {
    struct Case {
        unsigned code;
        const char* name;
    };
    // Every code from 0 to 11 is listed, then the top of the byte range. The texts are matched
    // literally, including the colon that ends code 9. Codes 11 and 254 have no name and must
    // print as nothing, not fail.
    const Case cases[] = {
        {0, "eSupportsFan"},          {1, "eSupportsCooler"},          {2, "eSupportsCoolerTemp"},
        {3, "eSupportsHeatSinkTemp"}, {4, "eSupportsAdaptiveOptics"}, {5, "eSupportsFilterWheel"},
        {6, "eSupportsGuidePort"},    {7, "eSupportsWiFi"},           {8, "eSupportsDefogHeater"},
        {9, "eSupportsSensorGainOffset:"}, {10, "CameraCapabilityCount"}, {11, ""},
        {254, ""},                    {255, "InvalidCameraCapability"},
    };
    for (const Case& c : cases) {
        GetCameraCapabilityRequestBody request;
        // The cast lets the loop supply codes that have no enumerator, as a received byte can.
        request.capability = static_cast<qv::ICamera::Capability>(c.code);
        EXPECT_EQ(request.getMessageDataString(), std::string("Request Data | Capability: ") + c.name);
        // The response must use the same names as the request. Its enabled flag is left at the
        // default, hence the No.
        GetCameraCapabilityResponseBody response;
        response.capability = request.capability;
        EXPECT_EQ(response.getMessageDataString(),
                  std::string("Response Data | Capability: ") + c.name + " | Enabled: No");
    }
}

// The default is code 255, so a request whose capability was never set sends 0xFF and not 0, which
// would be the valid code eSupportsFan.
TEST(GetCameraCapabilityRequestBody, DefaultsToInvalidAndSendsTheCodeByte) {
    GetCameraCapabilityRequestBody body;
    EXPECT_EQ(body.capability, qv::ICamera::InvalidCameraCapability);
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Capability: InvalidCameraCapability");
    EXPECT_EQ(serialised(body), Bytes{0xFF});
    body.capability = qv::ICamera::eSupportsWiFi;
    EXPECT_EQ(serialised(body), Bytes{0x07});
    EXPECT_EQ(parsedAs<GetCameraCapabilityRequestBody>({0x09}).capability, qv::ICamera::eSupportsSensorGainOffset);
}

TEST(GetCameraCapabilityResponseBody, AnyNonZeroValueIsEnabled) {
    struct Case {
        Bytes payload;
        bool enabled;
    };
    // Bytes 1 and 2 form one 16-bit value. The last row has a zero low byte, so a parser that
    // looked at byte 1 alone would report it as disabled.
    const Case cases[] = {
        {{0x07, 0x01, 0x00}, true},
        {{0x07, 0x00, 0x00}, false},
        {{0x07, 0x00, 0x01}, true},  // 256
    };
    for (const Case& c : cases) {
        const auto body = parsedAs<GetCameraCapabilityResponseBody>(c.payload);
        EXPECT_EQ(body.capability, qv::ICamera::eSupportsWiFi);
        EXPECT_EQ(body.enabled, c.enabled);
    }
    EXPECT_EQ(parsedAs<GetCameraCapabilityResponseBody>({0x07, 0x01, 0x00}).getMessageDataString(),
              "Response Data | Capability: eSupportsWiFi | Enabled: Yes");
}

// The flag is a bool, so its 16-bit field carries only 0 or 1 and the high byte stays 0.
TEST(GetCameraCapabilityResponseBody, WritesEnabledAsSixteenBitZeroOrOne) {
    GetCameraCapabilityResponseBody body;
    EXPECT_EQ(serialised(body), (Bytes{0xFF, 0x00, 0x00}));
    body.capability = qv::ICamera::eSupportsFilterWheel;
    body.enabled = true;
    EXPECT_EQ(serialised(body), (Bytes{0x05, 0x01, 0x00}));
}

}  // namespace
