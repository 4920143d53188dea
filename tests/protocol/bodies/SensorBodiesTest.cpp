/*
 * Pins the wire layout and the log text of the sensor info, settings, calibration and subframe
 * bodies. Bytes enter a body through its constructor or setBuffer, or values enter through setters
 * and public fields; the tests then compare the fields, the bytes from getBuffer() and the text of
 * getMessageDataString(). Multi-byte values travel low byte first, so the literals below read
 * backwards compared with the numbers they stand for. Log texts are matched character by
 * character, so a change of spacing or capitals in a body fails here. Each test builds its own
 * bodies and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/bodies/GetSensorCalibrationResponseBody.h"
#include "protocol/bodies/GetSensorInfoResponseBody.h"
#include "protocol/bodies/GetSensorSettingsRequestBody.h"
#include "protocol/bodies/GetSensorSettingsResponseBody.h"
#include "protocol/bodies/GetSubframeResponseBody.h"
#include "protocol/bodies/SetSensorCalibrationRequestBody.h"
#include "protocol/bodies/SetSensorSettingsRequestBody.h"
#include "protocol/bodies/SetSensorSettingsResponseBody.h"
#include "protocol/bodies/SetSubframeRequestBody.h"
#include "tests/protocol/bodies/BodyBytes.h"

namespace {

using qv::test::padded;
using testbytes::vec;

// A GetSensorInfo answer: ICX694, 2750 x 2200, 2 channels, color, interline, 4.54 um pixels,
// RBI, cooler -10..30, bins 4 x 8, second float 0.5, minimum exposure 0.001 s.
std::vector<std::uint8_t> sensorInfoBytes() {
    // Thirty bytes in wire order. Width is BE 0A, which is 0x0ABE or 2750, and height is 98 08, or
    // 2200. The two pixel sizes start at bytes 8 and 12, the RBI flag is byte 16, the cooler
    // limits are bytes 18 and 19, and the last two floats start at bytes 22 and 26.
    return padded({0x02, 0xBE, 0x0A, 0x98, 0x08, 0x02, 0x01, 0x01,
                   0xAE, 0x47, 0x91, 0x40, 0xAE, 0x47, 0x91, 0x40,
                   0x01, 0x77, 0xF6, 0x1E, 0x04, 0x08,
                   0x00, 0x00, 0x00, 0x3F, 0x6F, 0x12, 0x83, 0x3A});
}

TEST(SensorInfoBody, ReadsEveryFieldAtItsPlace) {
    qv::V1::GetSensorInfoResponseBody body(testbytes::make(sensorInfoBytes()));
    EXPECT_EQ(body.sensorType, 2);
    EXPECT_EQ(body.width, 2750);
    EXPECT_EQ(body.height, 2200);
    EXPECT_EQ(body.readoutChannels, 2);
    EXPECT_EQ(body.filterType, 1);
    EXPECT_EQ(body.frameType, 1);
    EXPECT_FLOAT_EQ(body.pixelSizeX, 4.54f);
    EXPECT_FLOAT_EQ(body.pixelSizeY, 4.54f);
    EXPECT_TRUE(body.hasRbi);
    // The filler is non-zero so that a body that dropped this byte and wrote 0 instead would fail
    // the round trip below.
    EXPECT_EQ(body.spareByte, 0x77);
    // The cooler limits are signed bytes: 0xF6 is 246 unsigned, and 246 - 256 gives -10.
    EXPECT_EQ(body.coolerMin, -10);
    EXPECT_EQ(body.coolerMax, 30);
    EXPECT_EQ(body.maxBinX, 4);
    EXPECT_EQ(body.maxBinY, 8);
    EXPECT_FLOAT_EQ(body.secondFloat, 0.5f);
    EXPECT_FLOAT_EQ(body.minExposure, 0.001f);
    // Written back unchanged, the unread byte 17 included.
    EXPECT_EQ(vec(body.getBuffer()), sensorInfoBytes());

    // The spare byte and the second float take part in the round trip but do not appear in the
    // text. The RBI label runs straight into its value, without a colon or a space.
    EXPECT_EQ(body.getMessageDataString(),
              "Response Data | SensorModel: ICX694 | Dimensions(X): 2750 | Dimensions(Y): 2200"
              " | Readout Channels: 2 | Filter type: Color | FrameType: Interline"
              " | Pixel Size(X): 4.54 | Pixel Size(Y): 4.54 | Has Rbiyes | Cooler Min: -10"
              " | Cooler Max: 30 | Max Bin(X): 4 | Max Bin(Y): 8 | Min Exposure (sec): 0.001");
}

TEST(SensorInfoBody, NamesUnknownCodesWithTheEmptyText) {
    // Changes single codes by byte offset, so these indexes depend on the order of the bytes in
    // sensorInfoBytes().
    auto raw = sensorInfoBytes();
    raw[0] = 13;    // no model of that code
    raw[6] = 3;     // no filter type
    raw[7] = 9;     // no frame type
    raw[16] = 0;    // no RBI
    const std::string text = qv::V1::GetSensorInfoResponseBody(testbytes::make(raw)).getMessageDataString();
    // rfind with position 0 can only match at the start of the string, so a result of 0 means that
    // the text begins with this prefix. The two spaces after the colon show that the model name is
    // empty.
    EXPECT_EQ(text.rfind("Response Data | SensorModel:  | Dimensions(X): ", 0), 0u) << text;
    EXPECT_NE(text.find(" | Filter type:  | FrameType:  | "), std::string::npos) << text;
    EXPECT_NE(text.find(" | Has RbiNo | "), std::string::npos) << text;
}

TEST(SensorInfoBody, ModelTextsFollowTheRawCode) {
    // The numbers in the reserved names do not follow the codes: 8 gives RESERVED6 and 9 gives
    // RESERVED5. Code 12 has an empty name, while 255 has a text of its own.
    const std::pair<int, const char*> cases[] = {
        {0, "RESERVED1"}, {8, "RESERVED6"},  {9, "RESERVED5"}, {11, "KAF8300"},
        {12, ""},         {16, "RESERVED7"}, {17, "RESERVED8"}, {255, "InvalidSensorModel"},
    };
    for (const auto& [code, name] : cases) {
        qv::V1::GetSensorInfoResponseBody body;
        // Sets the field without parsing anything, so the text has to come from the field's
        // present value and not from something worked out when bytes were read.
        body.sensorType = static_cast<std::uint8_t>(code);
        EXPECT_EQ(body.getMessageDataString().rfind(std::string("Response Data | SensorModel: ") + name +
                                                        " | Dimensions(X): ",
                                                    0),
                  0u)
            << code;
    }
}

TEST(SensorSettingsBodies, RequestForOneSetting) {
    qv::V1::GetSensorSettingsRequestBody body;
    EXPECT_EQ(body.bodyType, GetSensorSettingsType);
    // A fresh request holds 0xFF and not 0, because 0 is a real setting, UseOverscan.
    EXPECT_EQ(vec(body.getBuffer()), padded({0xFF}));
    EXPECT_EQ(body.getMessageDataString(), "Request Data: | Setting: InvalidSensorSetting");

    body.setSetting(qv::ISensor::FanSpeed);
    EXPECT_EQ(vec(body.getBuffer()), padded({0x04}));
    EXPECT_EQ(body.getMessageDataString(), "Request Data: | Setting: FanSpeed");

    // 11 is one past the last known setting, EnableStatusLED at 10. The raw number is kept, and
    // only the text falls back to the invalid name.
    qv::V1::GetSensorSettingsRequestBody parsed(testbytes::make({11}));
    EXPECT_EQ(parsed.getSetting(), 11);
    EXPECT_EQ(parsed.getMessageDataString(), "Request Data: | Setting: InvalidSensorSetting");
}

TEST(SensorSettingsBodies, ChangeRequestWritesSettingAndValue) {
    qv::V1::SetSensorSettingsRequestBody body;
    body.setSetting(qv::ISensor::RBIPreflashDuration);
    body.setValue(400);
    // One setting byte, then the value as a 16-bit word: 400 is 0x0190, written as 90 01.
    EXPECT_EQ(vec(body.getBuffer()), padded({0x01, 0x90, 0x01}));
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Sensor Setting: RBIPreflashDuration | Value: 400");
}

TEST(SensorSettingsBodies, AnswersPrintTheSettingValue) {
    // The same unknown code 11 prints as an empty name in an answer, whereas the request above
    // prints InvalidSensorSetting.
    qv::V1::GetSensorSettingsResponseBody unknown(testbytes::make({0x0B, 0x05, 0x00}));
    EXPECT_EQ(unknown.getSetting(), 11);
    EXPECT_EQ(unknown.getValue(), 5);
    EXPECT_EQ(unknown.getMessageDataString(), "Response Data | Sensor Setting:  | Setting Value: 5");

    // FF FF must print as 65535, so the value is unsigned; a signed word would give -1.
    qv::V1::SetSensorSettingsResponseBody known(testbytes::make({0x0A, 0xFF, 0xFF}));
    EXPECT_EQ(known.bodyType, SetSensorSettingsType);
    EXPECT_EQ(known.getMessageDataString(), "Response Data | Sensor Setting: EnableStatusLED | Setting Value: 65535");
}

TEST(SensorSettingsBodies, EverySettingHasItsText) {
    // The loop uses the setting's number as the index, so the order here must match the values 0
    // to 10 of qv::ISensor::Setting.
    const char* names[] = {"UseOverscan",      "RBIPreflashDuration", "RBIPreflashFlushCount", "UseWindowHeater",
                           "FanSpeed",         "ToggleIRLEDs",        "UseOnChipBinning",      "UseExtTrigger",
                           "AutoFanMode",      "ShutterPolarity",     "EnableStatusLED"};
    for (int key = 0; key <= 10; ++key) {
        qv::V1::SetSensorSettingsRequestBody body;
        body.setSetting(static_cast<qv::ISensor::Setting>(key));
        EXPECT_EQ(body.getMessageDataString(),
                  std::string("Request Data | Sensor Setting: ") + names[key] + " | Value: 0");
    }
}

TEST(SensorCalibrationBodies, ChangeRequestVector) {
    qv::V1::SetSensorCalibrationRequestBody body;
    body.setSubstrateVoltage(10);
    body.setChannelsInUse(2);
    body.setAdcGains({1, 2, 3, 4});
    body.setAdcOffsets({256, 512, 768, 1024});
    body.setEGain(1.0f);
    body.setSaveToEeprom(true);
    // Voltage and channel count take bytes 0 and 1, the gains bytes 2 to 5, the offsets bytes 6 to
    // 13, the EGain bytes 14 to 17 and the save flag byte 18. Offset 256 is 0x0100, written as 00
    // 01, and the float 1.0 is 0x3F800000, written as 00 00 80 3F.
    const auto expected = padded({0x0A, 0x02, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02,
                                  0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x80, 0x3F, 0x01});
    EXPECT_EQ(vec(body.getBuffer()), expected);
    EXPECT_EQ(body.getMessageDataString(),
              "Request Data | Substrate Voltage: 10 | Channels In Use: 2 | ADC Gains: 1, 2, 3, 4"
              " | ADC Offsets: 256, 512, 768, 1024 | EGain: 1");

    // Reads the same bytes back. The save flag is checked here because the log text does not show
    // it.
    qv::V1::SetSensorCalibrationRequestBody parsed;
    auto received = testbytes::make(expected);
    parsed.setBuffer(received);
    EXPECT_TRUE(parsed.getSaveToEeprom());
    EXPECT_EQ(parsed.getAdcOffsets()[3], 1024);
    EXPECT_EQ(parsed.getAdcGains()[0], 1);
}

TEST(SensorCalibrationBodies, AnswerReadsTheSharedFields) {
    qv::V1::GetSensorCalibrationResponseBody body(testbytes::make({0xC8, 0x04, 0xFF, 0x00, 0x10, 0x20, 0xFF, 0x01, 0x00,
                                                         0x00, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00, 0xE0, 0x3F}));
    // The answer has the request's layout without the trailing save flag, hence 18 bytes and not
    // 19.
    EXPECT_EQ(body.getBufferLength(), 18u);
    EXPECT_EQ(body.getSubstrateVoltage(), 200);
    EXPECT_EQ(body.getChannelsInUse(), 4);
    EXPECT_EQ(body.getAdcGains(), (std::array<std::uint8_t, 4>{255, 0, 16, 32}));
    EXPECT_EQ(body.getAdcOffsets(), (std::array<std::uint16_t, 4>{0x01FF, 0, 0x1234, 1}));
    EXPECT_FLOAT_EQ(body.getEGain(), 1.75f);
    EXPECT_EQ(body.getMessageDataString(),
              "Response Data | Substrate Voltage: 200 | Channels In Use: 4 | ADC Gains: 255, 0, 16, 32"
              " | ADC Offsets: 511, 0, 4660, 1 | EGain: 1");
}

// The EGain prints as a whole number, cut toward zero; a value without one prints 0.
TEST(SensorCalibrationBodies, EGainPrintsAsAnInteger) {
    // NaN, the infinities and 3.0e38 do not fit an integer, and converting such a float directly
    // is undefined in C++, so the body has to catch them first. -0.5 must print 0 without a minus
    // sign.
    const std::pair<float, const char*> cases[] = {
        {1.75f, "1"},
        {-0.5f, "0"},
        {-3.9f, "-3"},
        {std::numeric_limits<float>::quiet_NaN(), "0"},
        {std::numeric_limits<float>::infinity(), "0"},
        {-std::numeric_limits<float>::infinity(), "0"},
        {3.0e38f, "0"},
    };
    for (const auto& [gain, printed] : cases) {
        qv::V1::GetSensorCalibrationResponseBody body;
        body.setEGain(gain);
        const std::string text = body.getMessageDataString();
        const std::string tail = std::string(" | EGain: ") + printed;
        // Stops the test if the text is shorter than the tail; otherwise the subtraction below
        // would wrap and substr would throw.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << gain;
    }
}

TEST(SubframeBodies, ChangeRequestVector) {
    qv::V1::SetSubframeRequestBody body;
    body.setXOffset(100);
    body.setYOffset(50);
    body.setXSize(640);
    body.setYSize(480);
    body.setBinX(2);
    body.setBinY(2);
    // Four 16-bit words and then two single bytes: 640 is 0x0280, written as 80 02, and 480 is
    // 0x01E0, written as E0 01.
    EXPECT_EQ(vec(body.getBuffer()), padded({0x64, 0x00, 0x32, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x02, 0x02}));
    EXPECT_EQ(body.getMessageDataString(),
              "Response Data | X Offset: 100 | Y Offset: 50 | Width: 640 | Height: 480 | X Binning: 2"
              " | Y Binning: 2");
}

TEST(SubframeBodies, AnswerAddsTheOnChipBinningFlag) {
    qv::V1::GetSubframeResponseBody body;
    auto received = testbytes::make({0x64, 0x00, 0x32, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x03, 0xFF});
    body.setBuffer(received);
    EXPECT_EQ(body.getXOffset(), 100);
    EXPECT_EQ(body.getYOffset(), 50);
    EXPECT_EQ(body.getXSize(), 640);
    EXPECT_EQ(body.getYSize(), 480);
    EXPECT_EQ(body.getBinX(), 3);
    EXPECT_EQ(body.getBinY(), 255);
    EXPECT_EQ(body.getMessageDataString(),
              "Response Data | X Offset: 100 | Y Offset: 50 | Width: 640 | Height: 480 | X Binning: 3"
              " | Y Binning: 255 | On Chip Binning: No");
    // The flag is not part of the wire format: the length stays at 10 bytes and only the text
    // changes.
    body.setOnChipBinning(true);
    EXPECT_EQ(body.getBufferLength(), 10u);
    EXPECT_NE(body.getMessageDataString().find(" | On Chip Binning: Yes"), std::string::npos);
}

TEST(SensorBodies, CopiesTakeThePayload) {
    qv::V1::SetSensorCalibrationRequestBody calibration;
    calibration.setAdcGains({9, 8, 7, 6});
    calibration.setSaveToEeprom(true);
    qv::V1::SetSensorCalibrationRequestBody calibrationCopy(calibration);
    EXPECT_EQ(vec(calibrationCopy.getBuffer()), vec(calibration.getBuffer()));

    qv::V1::GetSubframeResponseBody subframe;
    subframe.setXSize(77);
    // getBuffer() does not carry this flag, so a copy made from the wire bytes alone would lose
    // it.
    subframe.setOnChipBinning(true);
    qv::V1::GetSubframeResponseBody subframeCopy(subframe);
    EXPECT_EQ(subframeCopy.getXSize(), 77);
    EXPECT_TRUE(subframeCopy.getOnChipBinning());
}

}  // namespace
