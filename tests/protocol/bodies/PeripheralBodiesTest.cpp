/*
 * Checks the small bodies for the cooler, fan, filter wheel, adaptive optics and guide pulses:
 * their bytes, their log texts and the conversions between raw codes and values. Tests either fill
 * members and serialise, or parse raw bytes and read the members back. Numbers cast to enum types
 * reach values without a name, because a received byte can hold any of them. For the filter wheel,
 * a table of code ranges is checked against parsing, a second table against writing, and a round
 * trip ties the two directions together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "protocol/bodies/AOGetStatusResponseBody.h"
#include "protocol/bodies/AOGotoRequestBody.h"
#include "protocol/bodies/AOInitResponseBody.h"
#include "protocol/bodies/BodyBytes.h"
#include "protocol/bodies/FWGetStatusResponseBody.h"
#include "protocol/bodies/FWGotoRequestBody.h"
#include "protocol/bodies/FWInitResponseBody.h"
#include "protocol/bodies/PulseGuideRequestBody.h"
#include "protocol/bodies/SetCoolerRequestBody.h"
#include "protocol/bodies/SetFanSpeedRequestBody.h"

namespace {

using namespace qv_test;
using qv::V1::FWInitResponseBody;
using qv::V1::SetCoolerRequestBody;

TEST(SetCoolerRequestBody, SerialisesFlagAndSetpointAndPrintsThem) {
    SetCoolerRequestBody body;
    body.setIsEnabled(true);
    body.setSetpoint(-20.0f);
    // -20 degrees is -2000 hundredths, 0xF830 in 16-bit two's complement, sent as 30 F8 after the
    // flag byte.
    EXPECT_EQ(serialised(body), (Bytes{0x01, 0x30, 0xF8}));
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Cooler Enabled: Yes | Setpoint: -20");

    body.setIsEnabled(false);
    // The member holds raw hundredths, so 1234 prints as 12.34; setSetpoint() is what converts
    // from degrees.
    body.setpoint = 1234;
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Cooler Enabled: No | Setpoint: 12.34");
    EXPECT_EQ(SetCoolerRequestBody().getMessageDataString(), "Request Data | Cooler Enabled: No | Setpoint: 0");
}

// Hundredths rounded half away from zero, wrapping beyond 16 bits; a value that has no 32-bit
// count of hundredths (not a number, infinite, or too large) is stored as 0.
TEST(SetCoolerRequestBody, ConvertsSetpointsToHundredths) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float degrees;
        std::int16_t stored;
    };
    // 0.125 gives 12.5 and rounds to 13. 400 gives 40000, which wraps to 40000 - 65536 = -25536.
    // 20000000 gives 2000000000, which still fits 32 bits and wraps to -27648, while 3e7 gives
    // 3000000000, which does not fit and becomes 0. 655.36 also ends at 0, but by wrapping from
    // 65536.
    const Case cases[] = {
        {-20.0f, -2000}, {0.125f, 13},  {-0.125f, -13},      {327.67f, 32767}, {0.0f, 0},
        {-0.0f, 0},      {0.004f, 0},   {400.0f, -25536},    {-400.0f, 25536}, {655.36f, 0},
        {std::nanf(""), 0}, {-std::nanf(""), 0}, {inf, 0}, {-inf, 0}, {3e7f, 0}, {-3e7f, 0},
        {1e30f, 0},      {-1e30f, 0},   {20000000.0f, -27648}, {std::numeric_limits<float>::max(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        SetCoolerRequestBody body;
        body.setSetpoint(c.degrees);
        EXPECT_EQ(body.setpoint, c.stored);
    }
}

TEST(SetCoolerRequestBody, ReadsBackInSinglePrecisionAndKeepsTheReceivedFlagByte) {
    SetCoolerRequestBody body;
    body.setSetpoint(0.125f);
    // The setpoint is stored as 13 hundredths, so reading returns the rounded 0.13 and not the
    // 0.125 that was set.
    EXPECT_EQ(body.getSetpoint(), 0.13f);

    // A flag byte of 2 counts as enabled, yet it is kept and written back as 2 instead of being
    // reduced to 1.
    const auto parsed = parsedAs<SetCoolerRequestBody>({0x02, 0x30, 0xF8});
    EXPECT_EQ(parsed.isEnabled, 2);
    EXPECT_TRUE(parsed.getIsEnabled());
    EXPECT_EQ(parsed.setpoint, -2000);
    EXPECT_EQ(serialised(parsed), (Bytes{0x02, 0x30, 0xF8}));
}

qv::IFW::Model expectedWheelModel(unsigned code) {
    struct Range {
        unsigned first, last, model;
    };
    // The ranges follow one another without a gap from 0x00 to 0xFF, and model 0 stands for
    // unknown. Two codes stand alone inside a block of eight: 0x47 is model 15 although 0x40 to
    // 0x46 are 14, and 0xBB is model 18 although its neighbours are 17.
    const Range ranges[] = {
        {0x00, 0x07, 4},  {0x08, 0x0F, 0},  {0x10, 0x17, 7},  {0x18, 0x1F, 9},  {0x20, 0x27, 10},
        {0x28, 0x2F, 0},  {0x30, 0x37, 13}, {0x38, 0x3F, 16}, {0x40, 0x46, 14}, {0x47, 0x47, 15},
        {0x48, 0xB7, 0},  {0xB8, 0xBA, 17}, {0xBB, 0xBB, 18}, {0xBC, 0xBF, 17}, {0xC0, 0xFF, 0},
    };
    for (const Range& r : ranges) {
        if (code >= r.first && code <= r.last) return static_cast<qv::IFW::Model>(r.model);
    }
    // Reached only if an edit of the table leaves a gap; the failure then names the code.
    ADD_FAILURE() << "no range for " << code;
    return qv::IFW::UnknownFWModel;
}

TEST(FWInitResponseBody, MapsEveryWheelCodeToItsModel) {
    for (unsigned code = 0; code <= 0xFF; ++code) {
        const auto body = parsedAs<FWInitResponseBody>({static_cast<unsigned char>(code)});
        EXPECT_EQ(body.model, expectedWheelModel(code)) << "code " << code;
    }
}

TEST(FWInitResponseBody, WritesTheCodeOfEachModel) {
    struct Case {
        unsigned model;
        unsigned char code;
    };
    // Several codes can mean the same model, so writing uses the first code of its range: model 4
    // is read from 0x00 to 0x07 and written as 0x00.
    const Case named[] = {{4, 0x00},  {7, 0x10},  {9, 0x18},  {10, 0x20}, {13, 0x30},
                          {14, 0x40}, {15, 0x47}, {16, 0x38}, {17, 0xB8}, {18, 0xBB}};
    for (unsigned model = 0; model <= 0xFF; ++model) {
        // Models missing from the table, including the unknown model 0, are expected to be written
        // as 0xFF.
        unsigned char code = 0xFF;
        for (const Case& c : named) {
            if (c.model == model) code = c.code;
        }
        FWInitResponseBody body;
        body.model = static_cast<qv::IFW::Model>(model);
        EXPECT_EQ(serialised(body), Bytes{code}) << "model " << model;
    }
}

// Every model that a code yields is written as a code that reads back as that model; 0xBB is the
// case the code table alone leaves open.
TEST(FWInitResponseBody, ParseAndReverseMappingAgree) {
    for (unsigned code = 0; code <= 0xFF; ++code) {
        const auto body = parsedAs<FWInitResponseBody>({static_cast<unsigned char>(code)});
        if (body.model == qv::IFW::UnknownFWModel) continue;
        // The models are compared and not the codes, since a code need not survive: 0xBA reads as
        // 17, is written as 0xB8 and reads as 17 again. 0xBB reads as 18 and has to come back as
        // 0xBB.
        EXPECT_EQ(parsedAs<FWInitResponseBody>(serialised(body)).model, body.model) << "code " << code;
    }
}

TEST(PeripheralTexts, NameModelsAndStatuses) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Each helper puts a number into a fresh body and returns its text, so the table below can
    // name values outside the enum.
    auto fwModel = [](unsigned v) {
        FWInitResponseBody body;
        body.model = static_cast<qv::IFW::Model>(v);
        return body.getMessageDataString();
    };
    auto fwStatus = [](unsigned v) {
        qv::V1::FWGetStatusResponseBody body;
        body.status = static_cast<qv::IFW::Status>(v);
        return body.getMessageDataString();
    };
    auto aoModel = [](unsigned v) {
        qv::V1::AOInitResponseBody body;
        body.model = static_cast<qv::IAO::Model>(v);
        return body.getMessageDataString();
    };
    auto aoStatus = [](unsigned v) {
        qv::V1::AOGetStatusResponseBody body;
        body.status = static_cast<qv::IAO::Status>(v);
        return body.getMessageDataString();
    };
    const std::string fwm = "Response Data | Filter Wheel Model: ";
    const std::string fws = "Response Data | Filter Wheel Status: ";
    const std::string aom = "Response Data | AO Model: ";
    const std::string aos = "Response Data | AO Status: ";
    const Case cases[] = {
        {FWInitResponseBody().getMessageDataString(), fwm + "Invalid Model"},
        {fwModel(0), fwm + "UnknownFWModel"},
        {fwModel(1), fwm + "FWM_01"},
        {fwModel(9), fwm + "FWM_09"},
        {fwModel(10), fwm + "FWM_10"},
        {fwModel(18), fwm + "FWM_18"},
        {fwModel(19), fwm + "Invalid Model"},
        {qv::V1::FWGetStatusResponseBody().getMessageDataString(), fws + "FWIdle"},
        {fwStatus(1), fws + "FWBusy"},
        {fwStatus(2), fws + "FWError"},
        {fwStatus(3), fws},
        {fwStatus(255), fws + "InvalidFWStatus"},
        {qv::V1::AOInitResponseBody().getMessageDataString(), aom + "InvalidAOModel"},
        {aoModel(0), aom + "UnknownAOModel"},
        {aoModel(1), aom + "AOM_1"},
        {aoModel(2), aom + "AOM_2"},
        {aoModel(3), aom},
        {qv::V1::AOGetStatusResponseBody().getMessageDataString(), aos + "AOIdle"},
        {aoStatus(1), aos + "AOBusy"},
        {aoStatus(2), aos + "AOError"},
        {aoStatus(3), aos},
        {aoStatus(255), aos + "InvalidAOStatus"},
    };
    // Values without a name differ between the texts: an unlisted wheel model such as 19 prints
    // "Invalid Model", whereas an adaptive optics model or a status of 3 leaves the text empty
    // after its label. For the statuses, 255 has a name of its own.
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
    for (unsigned model = 1; model <= 18; ++model) {
        // Model numbers print with two digits, so those below 10 need a leading zero.
        EXPECT_EQ(fwModel(model), fwm + (model < 10 ? "FWM_0" : "FWM_") + std::to_string(model));
    }
}

TEST(PeripheralResponses, ParseTheirByteAsReceived) {
    // Status 7 has no name but must be stored unchanged, as 0x09 below must be written back
    // unchanged. Parsing does not replace unknown values.
    EXPECT_EQ(parsedAs<qv::V1::FWGetStatusResponseBody>({0x07}).status, 7u);
    EXPECT_EQ(parsedAs<qv::V1::AOInitResponseBody>({0x02}).model, qv::IAO::AOM_2);
    EXPECT_EQ(parsedAs<qv::V1::AOGetStatusResponseBody>({0xFF}).status, qv::IAO::InvalidAOStatus);
    EXPECT_EQ(serialised(parsedAs<qv::V1::AOGetStatusResponseBody>({0x09})), Bytes{0x09});
    EXPECT_EQ(qv::V1::AOInitResponseBody(toBuffer({0x01})).model, qv::IAO::AOM_1);
}

TEST(PulseGuideRequestBody, SerialisesAndPrints) {
    qv::V1::PulseGuideRequestBody body;
    body.direction = qv::eEast;
    body.duration = 500;
    body.abort = false;
    // The order is one direction byte (east is 2), the 32-bit duration (500 = 0x01F4, low byte
    // first) and one abort byte.
    EXPECT_EQ(serialised(body), (Bytes{0x02, 0xF4, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Direction: EAST | Duration: 500 | Abort: No");

    const char* const names[] = {"NORTH", "SOUTH", "EAST", "WEST", "Invalid direction", "Invalid direction"};
    // Each number goes with the name at the same index; 7 and 255 both give the text for an
    // invalid direction.
    const unsigned directions[] = {0, 1, 2, 3, 7, 255};
    for (std::size_t i = 0; i < 6; ++i) {
        body.direction = static_cast<qv::EPulseGuideDirection>(directions[i]);
        EXPECT_NE(body.getMessageDataString().find(std::string(" | Direction: ") + names[i] + " | "), std::string::npos);
    }
    // The largest duration prints as -1 because the text shows it as signed, while its bytes stay
    // FF FF FF FF. The direction is still 255 from the last pass of the loop, hence the first 0xFF
    // expected below.
    body.duration = 4294967295u;
    body.abort = true;
    EXPECT_NE(body.getMessageDataString().find(" | Duration: -1 | Abort: Yes"), std::string::npos);
    EXPECT_EQ(serialised(body), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));

    // 0x2710 is 10000. The abort byte 5 shows that a nonzero value other than 1 also reads as
    // true.
    const auto parsed = parsedAs<qv::V1::PulseGuideRequestBody>({0x03, 0x10, 0x27, 0x00, 0x00, 0x05});
    EXPECT_EQ(parsed.direction, qv::eWest);
    EXPECT_EQ(parsed.duration, 10000u);
    EXPECT_TRUE(parsed.abort);
}

TEST(PulseGuideRequestBody, LogNamesTheDirectionThatGoesOnTheWire) {
    qv::V1::PulseGuideRequestBody body;
    // 258 is 0x102, and its low byte 2 is east. The text has to use the value cut to one byte;
    // looking up the full 258 would log an invalid direction for a pulse that goes east.
    body.direction = static_cast<qv::EPulseGuideDirection>(258);  // one byte on the wire: 2
    EXPECT_EQ(serialised(body)[0], 0x02);
    EXPECT_NE(body.getMessageDataString().find(" | Direction: EAST | "), std::string::npos);
}

TEST(AOGotoRequestBody, SerialisesTipThenTilt) {
    qv::V1::AOGotoRequestBody body;
    body.tip = 2048;
    body.tilt = 100;
    // Each value takes two bytes, low byte first: 2048 is 0x0800 and 100 is 0x0064. The differing
    // values also show a swap of tip and tilt.
    EXPECT_EQ(serialised(body), (Bytes{0x00, 0x08, 0x64, 0x00}));
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Tip: 2048 | Tilt: 100");
    const qv::V1::AOGotoRequestBody parsed(toBuffer({0xFF, 0x0F, 0x01, 0x00}));
    EXPECT_EQ(parsed.tip, 4095);
    EXPECT_EQ(parsed.tilt, 1);
}

TEST(OneByteRequests, SerialiseAndPrintTheirValue) {
    qv::V1::SetFanSpeedRequestBody fan;
    fan.fanSpeed = 50;
    // The value must print as a number: as a character, 50 would come out as the digit 2.
    EXPECT_EQ(serialised(fan), Bytes{50});
    EXPECT_EQ(fan.getMessageDataString(), "Request Data | Fan Speed: 50");

    qv::V1::FWGotoRequestBody wheel;
    wheel.position = 3;
    EXPECT_EQ(serialised(wheel), Bytes{3});
    EXPECT_EQ(wheel.getMessageDataString(), "Request Data | New FW Position: 3");
    // 200 is above 127, so a signed byte would print -56 here.
    EXPECT_EQ(parsedAs<qv::V1::FWGotoRequestBody>({200}).getMessageDataString(), "Request Data | New FW Position: 200");
}

}  // namespace
