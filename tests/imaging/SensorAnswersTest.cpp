// What the sensor keeps of the camera's answers, and which answers it leaves untaken.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <tuple>

#include "imaging/Image.h"
#include "diagnostics/Logger.h"
#include "protocol/Bodies.h"
#include "tests/imaging/SensorRig.h"

namespace {

using namespace imagingtest;
// Value initialization gives the model whose number is 0.
const qv::ICamera::Model c_cameraModel0{};

// An information answer: ICX694, 2750 x 2200, 2 channels, colour, interline, 4.54 um pixels, RBI,
// cooler -10..30, bins 4 x 8, second float 0.5, minimum exposure 0.001 s.
const Bytes c_infoBody = {0x02, 0xBE, 0x0A, 0x98, 0x08, 0x02, 0x01, 0x01, 0xAE, 0x47, 0x91, 0x40,
                          0xAE, 0x47, 0x91, 0x40, 0x01, 0x77, 0xF6, 0x1E, 0x04, 0x08, 0x00, 0x00,
                          0x00, 0x3F, 0x6F, 0x12, 0x83, 0x3A};
// A calibration answer: substrate 10, 2 channels, gains 1 2 3 250, offsets 0x0105 0x0205 0x0100
// 0x01FF, EGain 1.5.
const Bytes c_calibrationBody = {0x0A, 0x02, 0x01, 0x02, 0x03, 0xFA, 0x05, 0x01, 0x05,
                                 0x02, 0x00, 0x01, 0xFF, 0x01, 0x00, 0x00, 0xC0, 0x3F};
// A subframe answer: X offset 10, Y offset 20, 640 x 480, binning 2 x 3.
const Bytes c_subframeBody = {0x0A, 0x00, 0x14, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x02, 0x03};

// The sensor and rig are built anew for each case, so no field can be left over from an earlier
// answer.
TEST(SensorAnswers, InformationIsKeptFieldByField) {
    struct Case {
        unsigned cameraModel;
        unsigned code;
        unsigned model;
    };
    // The sensor model comes from the wire code read with the camera model the sensor was made for.
    const Case cases[] = {{0, 2, 2}, {0, 12, 255}, {1, 0, 256}, {1, 2, 255}};
    for (const Link link : qvtest::c_links) {
        // Code 2 reads as model 2 under camera 0 but as 255 under camera 1, so the code alone does
        // not decide the model.
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << link << ", camera " << c.cameraModel << ", code " << c.code);
            SensorOnRig on(link, c_sensorId, static_cast<qv::ICamera::Model>(c.cameraModel));
            Bytes body = c_infoBody;
            // Byte 0 is the sensor code; the rest of the body stays the same in every case.
            body[0] = static_cast<unsigned char>(c.code);
            on.rig.answer(GetSensorInfoType, Reply(body));
            // The fields may be read only once the promise is done, so the test stops here if the
            // query did not succeed.
            ASSERT_EQ(settle(on.sensor->queryInfo()).status, qv::IPromise::StatusDone);

            const auto info = on.sensor->getInfo();
            EXPECT_EQ(info.model, static_cast<qv::ISensor::Model>(c.model));
            EXPECT_EQ(info.sensorId, c_sensorId);  // from the answer's header
            // Two-byte numbers arrive low byte first: 0xBE 0x0A is 0x0ABE, or 2750, and 0x98 0x08
            // is 0x0898, or 2200.
            EXPECT_EQ(info.width, 2750u);
            EXPECT_EQ(info.height, 2200u);
            EXPECT_EQ(info.readoutChannels, 2u);
            EXPECT_EQ(info.filterType, 1u);
            EXPECT_EQ(info.frameType, 1u);
            EXPECT_FLOAT_EQ(info.pixelSizeX, 4.54f);
            EXPECT_FLOAT_EQ(info.pixelSizeY, 4.54f);
            // The cooler limits are signed bytes: 0xF6 is 246 unsigned, and 246 - 256 gives -10.
            EXPECT_EQ(info.coolerMin, -10);
            EXPECT_EQ(info.coolerMax, 30);
            EXPECT_EQ(info.maxBinX, 4u);
            EXPECT_EQ(info.maxBinY, 8u);
            EXPECT_FLOAT_EQ(info.minExposure, 0.001f);
            EXPECT_FLOAT_EQ(info.secondFloat, 0.5f);
            EXPECT_TRUE(info.hasRbi);
        }
    }
}

// Bit 8 is the sign and the low 8 bits are the magnitude. So 0x0105 reads -5, 0x0205 reads 5
// because bit 9 does not count, 0x0100 reads 0 and 0x01FF reads -255. Read as two's complement,
// 0x01FF would come out as 511.
TEST(SensorAnswers, CalibrationOffsetsAreReadAsSignAndMagnitude) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId);
        on.rig.answer(GetSensorCalibrationType, Reply(c_calibrationBody));
        ASSERT_EQ(settle(on.sensor->queryCalibration()).status, qv::IPromise::StatusDone);

        const auto calibration = on.sensor->getCalibration();
        EXPECT_EQ(calibration.substrateVoltage, 10u);
        EXPECT_EQ(calibration.channelsInUse, 2u);
        // Gains are unsigned bytes, unlike the cooler limits: 0xFA is 250, not -6.
        EXPECT_EQ(calibration.adcGains, (std::array<std::uint32_t, 4>{1, 2, 3, 250}));
        // Bits 9 to 15 are ignored; a negative zero reads 0.
        EXPECT_EQ(calibration.adcOffsets, (std::array<std::int32_t, 4>{-5, 5, 0, -255}));
        EXPECT_FLOAT_EQ(calibration.eGain, 1.5f);
    }
}

TEST(SensorAnswers, TheSubframeGoesByFieldBothWays) {
    // Hosts depend on the record's layout: the Y offset comes first.
    EXPECT_EQ(offsetof(qv::TSubframe, yOffset), 0u);
    EXPECT_EQ(offsetof(qv::TSubframe, xOffset), 4u);
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId);
        on.rig.answer(GetSubframeType, Reply(c_subframeBody));
        // A reply without a body is the acknowledgement that lets the setSubframe promise below
        // finish.
        on.rig.answer(SetSubframeType, Reply());
        ASSERT_EQ(settle(on.sensor->querySubframe()).status, qv::IPromise::StatusDone);

        // The body carries X before Y, the reverse of the record. Copying the bytes across in
        // sequence would swap 10 and 20, which is why the two offsets have different values.
        const qv::TSubframe subframe = on.sensor->getSubframe();
        EXPECT_EQ(subframe.yOffset, 20u);
        EXPECT_EQ(subframe.xOffset, 10u);
        EXPECT_EQ(subframe.xSize, 640u);
        EXPECT_EQ(subframe.ySize, 480u);
        EXPECT_EQ(subframe.binX, 2u);
        EXPECT_EQ(subframe.binY, 3u);

        // Sending the record back gives the camera the bytes it sent.
        ASSERT_EQ(settle(on.sensor->setSubframe(subframe)).status, qv::IPromise::StatusDone);
        // The record's numbers go back to two bytes each, low byte first, so 640 is sent as 0x80
        // 0x02. Comparing whole bodies also catches a swapped pair of fields.
        EXPECT_EQ(on.rig.requests(SetSubframeType).back().body, c_subframeBody);
    }
}

// Every field of the record, in its order, for comparing two records at once.
auto fieldsOf(const qv::ISensor::Settings& s) {
    // The tuple copies the values, so it stays valid after a temporary record passed in is gone. A
    // field added to the record has to be added here too, or the comparisons will overlook it.
    return std::make_tuple(s.rbiPreflashDuration, s.rbiPreflashFlushCount, s.fanSpeed, s.useOverscan,
                           s.useWindowHeater, s.toggleIRLEDs, s.useOnChipBinning, s.useExtTrigger, s.autoFanMode,
                           s.shutterPolarity, s.enableStatusLED);
}

TEST(SensorAnswers, SettingsReadTheirDefaultsUntilTheCameraReportsThem) {
    SensorOnRig on(Link::Udp, c_sensorId);
    qv::ISensor::Settings defaults;
    defaults.rbiPreflashDuration = 400;
    defaults.rbiPreflashFlushCount = 3;
    defaults.autoFanMode = true;
    defaults.enableStatusLED = true;
    EXPECT_EQ(fieldsOf(on.sensor->getSettings()), fieldsOf(defaults));
    // Two views differ before the first report: getSettings fills in defaults such as 400 for the
    // preflash duration, while getSetting answers 0 for all eleven keys, that one included.
    for (unsigned key = 0; key <= 10; ++key) {
        EXPECT_EQ(on.sensor->getSetting(static_cast<qv::ISensor::Setting>(key)), 0) << key;
    }
    // Unlike getSetting, _getSetting throws for a key that was not reported. The ADD_FAILURE is
    // needed because a call that returned normally would otherwise pass unnoticed.
    try {
        on.sensor->_getSetting(qv::ISensor::FanSpeed);
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Sensor setting not found");
    }
}

// A settings body is the key in one byte, then the value in two bytes, low byte first: 0x09 0x05
// 0x00 stores 5 under key 9.
TEST(SensorAnswers, SettingsKeepWhatTheCameraAnswers) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        SensorOnRig on(link, c_sensorId);
        // A query answer, a change answer that echoes another value than the one sent, and an
        // answer under a key outside 0 to 10.
        on.rig.answer(GetSensorSettingsType, Reply({0x09, 0x05, 0x00}));
        ASSERT_EQ(settle(on.sensor->querySetting(qv::ISensor::ShutterPolarity)).status, qv::IPromise::StatusDone);
        on.rig.answer(SetSensorSettingsType, Reply({0x04, 0x50, 0x00}));
        // The camera's answer wins over the request: 70 is sent, 0x50 comes back, and 80 is what
        // the sensor keeps.
        ASSERT_EQ(settle(on.sensor->setSetting(qv::ISensor::FanSpeed, 70)).status, qv::IPromise::StatusDone);
        on.rig.answer(GetSensorSettingsType, Reply({0xFF, 0x07, 0x00}));
        // The promise is done even though the answer names another key than the one asked for; the
        // key plays no part in matching an answer to its query.
        ASSERT_EQ(settle(on.sensor->querySetting(qv::ISensor::UseOverscan)).status, qv::IPromise::StatusDone);

        EXPECT_EQ(on.sensor->getSetting(qv::ISensor::ShutterPolarity), 5);
        // The map keeps the raw 5, while the settings record turns the same value into a flag and
        // shows 1.
        EXPECT_EQ(on.sensor->getSettings().shutterPolarity, 1);
        EXPECT_EQ(on.sensor->getSetting(qv::ISensor::FanSpeed), 80);
        EXPECT_EQ(on.sensor->getSettings().fanSpeed, 80u);
        const auto reported = on.sensor->getSettingsMap();
        // Three answers under three different keys: 9, 4 and the one for 0xFF.
        EXPECT_EQ(reported.size(), 3u);
        EXPECT_EQ(reported.at(qv::ISensor::InvalidSensorSetting), 7);
        // Nothing under key 0, which was asked for: the camera answered for 0xFF.
        EXPECT_EQ(reported.count(qv::ISensor::UseOverscan), 0u);
        EXPECT_FALSE(on.sensor->getSettings().useOverscan);
    }
}

// The test scripts no answer and waits for none: the values can be read as soon as setSettings
// returns.
TEST(SensorAnswers, AllSettingsAtOnceAreStoredAsTheCameraWouldReportThem) {
    SensorOnRig on(Link::Udp, c_sensorId);
    qv::ISensor::Settings wanted;
    wanted.rbiPreflashDuration = 70000;  // cut to 16 bits
    wanted.rbiPreflashFlushCount = 2;
    wanted.fanSpeed = 90;
    wanted.useOnChipBinning = true;
    wanted.autoFanMode = false;
    wanted.shutterPolarity = 5;  // a flag: stored as 1
    wanted.enableStatusLED = false;
    on.sensor->setSettings(wanted);

    const auto reported = on.sensor->getSettingsMap();
    // All eleven fields are stored, including those left untouched above, so a later getSetting
    // finds every key.
    EXPECT_EQ(reported.size(), 11u);
    // 70000 - 65536 = 4464, the low 16 bits of the wanted duration.
    EXPECT_EQ(reported.at(qv::ISensor::RBIPreflashDuration), 4464);
    EXPECT_EQ(reported.at(qv::ISensor::ShutterPolarity), 1);
    // They read back as stored.
    wanted.rbiPreflashDuration = 4464;
    // The expectation has to be changed to the stored values first, as the record read back holds
    // 4464 and 1, not 70000 and 5.
    wanted.shutterPolarity = 1;
    EXPECT_EQ(fieldsOf(on.sensor->getSettings()), fieldsOf(wanted));
}

TEST(SensorAnswers, AnswersForTheOtherSensorOrFromAnotherEndpointAreLeftUntaken) {
    struct Query {
        const char* name;
        BodyType type;
        Bytes body;
        std::function<qv::IPromise*(Sensor&)> call;
    };
    // The bodies are well formed, so only the answer's origin can keep it from being taken. If one
    // were taken, its values would show in the getters checked below; the shutter acknowledgement
    // has no body and would show only in its promise.
    const Query queries[] = {
        {"information", GetSensorInfoType, c_infoBody, [](Sensor& s) { return s.queryInfo(); }},
        {"setting", GetSensorSettingsType, {0x04, 0x05, 0x00},
         [](Sensor& s) { return s.querySetting(qv::ISensor::FanSpeed); }},
        {"calibration", GetSensorCalibrationType, c_calibrationBody, [](Sensor& s) { return s.queryCalibration(); }},
        {"subframe", GetSubframeType, c_subframeBody, [](Sensor& s) { return s.querySubframe(); }},
        {"shutter acknowledgement", ShutterControlType, {}, [](Sensor& s) { return s.SetShutter(qv::OpenShutter); }},
    };
    for (const Link link : qvtest::c_links) {
        for (const bool foreign : {false, true}) {
            for (const Query& q : queries) {
                SCOPED_TRACE(testing::Message() << link << ", " << q.name << ", "
                                                << (foreign ? "another endpoint" : "the other sensor id"));
                // Each combination needs a sensor that has stored nothing yet, because the checks
                // at the end expect every getter to be empty.
                SensorOnRig on(link, c_sensorId);
                on.rig.useLogger();
                Reply reply(q.body);
                if (foreign) {
                    reply.foreignSender = true;
                } else {
                    // Id 0 plays the other sensor, which works only as long as c_sensorId is not
                    // 0.
                    reply.sensorId = 0;
                }
                on.rig.answer(q.type, reply);
                qv::IPromise* promise = q.call(*on.sensor);
                // The test must first wait until the answer has arrived, otherwise the checks that
                // nothing was stored could pass simply by running too early. Where it arrives
                // differs: of the four combinations, only UDP with the other sensor id stops at
                // the transport.
                if (link == Link::Udp && !foreign) {
                    // The UDP transport keeps an answer for another sensor id queued for the
                    // exchange that expects one; over USB it reaches the sensor, which leaves it.
                    ASSERT_TRUE(imagingtest::waitUntil([&] { return on.rig.transport()->queuedResponses() >= 1; }));
                } else {
                    ASSERT_TRUE(on.sensor->waitForResponses(1));
                    // Left untaken, and still traced.
                    const std::string trace = "Receiving response: " + QVAPILogger::messageBodyToString(q.type);
                    EXPECT_EQ(devtest::startingWith(devtest::writtenLog(on.rig), trace).size(), 1u) << trace;
                }

                // Still open: neither done nor failed.
                const auto status = promise->getStatus();
                // Both states are accepted, so the check does not depend on how far the sending
                // has come.
                EXPECT_TRUE(status == qv::IPromise::StatusCreated || status == qv::IPromise::StatusSent) << status;
                EXPECT_EQ(on.sensor->getInfo().width, 0u);
                EXPECT_TRUE(on.sensor->getSettingsMap().empty());
                EXPECT_EQ(on.sensor->getCalibration().substrateVoltage, 0u);
                EXPECT_EQ(on.sensor->getSubframe().xSize, 0u);
                // The promise never finishes here, so the test releases it itself instead of going
                // through settle.
                promise->release();
            }
        }
    }
}

// A response of `type` from `sender` echoing `sensorId`, with its header and body replaced as a
// case asks.
enum class HeaderKind { Response, Request, None };
// Right keeps the body that ResponseMessage made for its type, Wrong replaces it with an empty
// body of the error type, and None leaves a null pointer.
enum class BodyKind { Right, Wrong, None };

// Starts from a well-formed response and then spoils only the parts asked for, so a case that is
// refused is refused for that part alone.
std::shared_ptr<Message> craftedResponse(BodyType type, unsigned sensorId, HeaderKind header, BodyKind body) {
    auto message = std::make_shared<ResponseMessage>(type, SeqCrc16FooterType);
    // Has to come before the header is replaced, since after setHeader(nullptr) there would be no
    // header to write the id into.
    message->getHeader()->sensorId = static_cast<std::uint8_t>(sensorId);
    if (header == HeaderKind::Request) {
        // The request header repeats the type, footer and sensor id of the response header, so the
        // kind of header is the only difference the sensor can object to.
        auto requestHeader = std::make_shared<qv::V1::RequestHeaderBody>();
        requestHeader->bodyType = static_cast<std::uint8_t>(type);
        requestHeader->footerType = SeqCrc16FooterType;
        requestHeader->sensorId = static_cast<std::uint8_t>(sensorId);
        message->setHeader(requestHeader);
    } else if (header == HeaderKind::None) {
        message->setHeader(nullptr);
    }
    if (body == BodyKind::Wrong) message->setBody(std::make_shared<qv::V1::EmptyBody<StartOfHeader, ErrorBodyType>>());
    if (body == BodyKind::None) message->setBody(nullptr);
    return message;
}

// The messages go straight into receiveMessage, without the transport, so that null headers,
// bodies and senders reach the sensor's own checks.
TEST(SensorAnswers, AMalformedAnswerFailsWithItsTextAndNeverDereferencesNull) {
    enum class Sender { Camera, Foreign, None };
    struct Case {
        BodyType type;
        HeaderKind header;
        BodyKind body;
        Sender sender;
        const char* refusal;  // null: no refusal
        // The expected return value, compared only when nothing is thrown; refused cases carry
        // false here without its being checked.
        bool taken;
    };
    // For the settings types a bad header gives the first text and a bad body the second. The
    // information, calibration, subframe and download types use the first text for both.
    constexpr const char* structure = "Invalid message structure.";
    constexpr const char* invalidBody = "Invalid response body.";
    // The types fall into three groups. Those whose answer carries data throw on a bad header or
    // body, provided the sender is the camera. Acknowledgements do not throw: without a response
    // header they are left untaken, and a null body does not matter to them. Types the sensor does
    // not handle return false even when the message is well formed.
    const Case cases[] = {
        {GetSensorInfoType, HeaderKind::Response, BodyKind::Right, Sender::Camera, nullptr, true},
        {GetSensorInfoType, HeaderKind::Response, BodyKind::Wrong, Sender::Camera, structure, false},
        {GetSensorInfoType, HeaderKind::Response, BodyKind::None, Sender::Camera, structure, false},
        {GetSensorInfoType, HeaderKind::Request, BodyKind::Right, Sender::Camera, structure, false},
        {GetSensorInfoType, HeaderKind::None, BodyKind::Right, Sender::Camera, structure, false},
        {GetSensorSettingsType, HeaderKind::Response, BodyKind::Wrong, Sender::Camera, invalidBody, false},
        {GetSensorSettingsType, HeaderKind::Response, BodyKind::None, Sender::Camera, invalidBody, false},
        {GetSensorSettingsType, HeaderKind::None, BodyKind::Right, Sender::Camera, structure, false},
        {SetSensorSettingsType, HeaderKind::Response, BodyKind::Wrong, Sender::Camera, invalidBody, false},
        {SetSensorSettingsType, HeaderKind::Request, BodyKind::Right, Sender::Camera, structure, false},
        {GetSensorCalibrationType, HeaderKind::Response, BodyKind::Wrong, Sender::Camera, structure, false},
        {GetSubframeType, HeaderKind::Response, BodyKind::None, Sender::Camera, structure, false},
        {StartDownloadType, HeaderKind::Response, BodyKind::Wrong, Sender::Camera, structure, false},
        {StartDownloadType, HeaderKind::None, BodyKind::Right, Sender::Camera, structure, false},
        // A response that is not this sensor's is left untaken before its body is looked at.
        {GetSensorInfoType, HeaderKind::Response, BodyKind::Wrong, Sender::Foreign, nullptr, false},
        {GetSubframeType, HeaderKind::Response, BodyKind::None, Sender::None, nullptr, false},
        {GetSensorSettingsType, HeaderKind::Response, BodyKind::Right, Sender::None, nullptr, false},
        {StartDownloadType, HeaderKind::Response, BodyKind::Wrong, Sender::Foreign, nullptr, false},
        {StartDownloadType, HeaderKind::Response, BodyKind::None, Sender::None, nullptr, false},
        // Acknowledgements only ask whose they are.
        {ShutterControlType, HeaderKind::Response, BodyKind::None, Sender::Camera, nullptr, true},
        {SetSubframeType, HeaderKind::Request, BodyKind::Right, Sender::Camera, nullptr, false},
        {StartExposureType, HeaderKind::None, BodyKind::Right, Sender::Camera, nullptr, false},
        {AbortExposureType, HeaderKind::Response, BodyKind::Right, Sender::None, nullptr, false},
        // Types the sensor does not handle.
        {GetCameraStatusType, HeaderKind::Response, BodyKind::Right, Sender::Camera, nullptr, false},
        {PacketRequestType, HeaderKind::Response, BodyKind::Right, Sender::Camera, nullptr, false},
    };
    // One sensor and one log serve all cases, so the error lines pile up in the order of the
    // table.
    SensorOnRig on(Link::Udp, c_sensorId);
    on.rig.useLogger();
    std::vector<std::string> refusals;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Collects the expected texts in table order. Comparing the whole list at the end also
        // catches an error logged by a case that should be silent.
        if (c.refusal) refusals.emplace_back(c.refusal);
        SCOPED_TRACE(testing::Message() << "case " << i << ", body type " << c.type);
        const auto message = craftedResponse(c.type, c_sensorId, c.header, c.body);
        const std::shared_ptr<Endpoint> sender = c.sender == Sender::Camera    ? on.rig.cameraEndpoint()
                                                 : c.sender == Sender::Foreign ? on.rig.foreignEndpoint()
                                                                               : nullptr;
        try {
            // The context is null in all cases, so these paths have to work without one.
            EXPECT_EQ(on.sensor->receiveMessage(*message, sender, nullptr), c.taken);
            EXPECT_EQ(c.refusal, nullptr) << "not refused";
        } catch (const std::runtime_error& error) {
            // A throw where none was expected ends the whole test and prints the text it carried.
            ASSERT_NE(c.refusal, nullptr) << error.what();
            EXPECT_STREQ(error.what(), c.refusal);
        }
    }
    // Each refusal is logged at ERROR before it is thrown.
    EXPECT_EQ(loggedErrors(on.rig), refusals);
}

// The sensor is asked for information, calibration and subframe in that order, each step only
// after the one before it succeeded. Results stored before the failure stay in place.
TEST(SensorAnswers, InitializationStopsAtTheFirstFailingQuery) {
    struct Case {
        int failing;  // the index of the query that fails; -1 for none
        const char* text;
    };
    const Case cases[] = {
        {-1, nullptr},
        {0, "Could not query Sensor information\r\n"},
        {1, "Could not query Sensor calibration details\r\n"},
        {2, "Could not query Sensor subframe details\r\n"},
    };
    // Both arrays and the failing index share one numbering: step 1 is the calibration query,
    // answered with c_calibrationBody.
    const BodyType steps[] = {GetSensorInfoType, GetSensorCalibrationType, GetSubframeType};
    const Bytes bodies[] = {c_infoBody, c_calibrationBody, c_subframeBody};
    for (const Link link : qvtest::c_links) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << link << ", failing step " << c.failing);
            SensorOnRig on(link, c_sensorId);
            on.rig.useLogger();
            std::string failure;
            for (int step = 0; step < 3; ++step) {
                // The steps after the failing one get a good answer as well, so a request missing
                // later means the sensor stopped and not that the rig had no reply. The failing
                // reply carries its full body beside error 130, which lets the test see that none
                // of it is stored.
                on.rig.answer(steps[step], Reply(bodies[step], step == c.failing ? 130 : 0));
            }
            try {
                on.sensor->initialize();
                EXPECT_EQ(c.text, nullptr) << "no error";
            } catch (const std::runtime_error& error) {
                ASSERT_NE(c.text, nullptr) << error.what();
                // Kept for the log check after the handler. The comparison below uses rfind with
                // position 0, which matches only at the start of the text, so whatever follows the
                // error code is left open.
                failure = error.what();
                // The step's text, then the promise's error text.
                EXPECT_EQ(std::string(error.what()).rfind(std::string(c.text) + "Encountered an API error (130)", 0),
                          0u)
                    << error.what();
            }
            // The failing query itself is still sent: with failing = 1 there are 2 requests, and
            // the subframe is not asked for.
            const int sent = c.failing < 0 ? 3 : c.failing + 1;
            for (int step = 0; step < 3; ++step) {
                EXPECT_EQ(on.rig.requests(steps[step]).size(), step < sent ? 1u : 0u) << "step " << step;
            }
            const bool stored[] = {on.sensor->getInfo().width == 2750, on.sensor->getCalibration().substrateVoltage == 10,
                                   on.sensor->getSubframe().xSize == 640};
            for (int step = 0; step < 3; ++step) {
                // With failing = 1 only the information is stored; with -1 all three are.
                EXPECT_EQ(stored[step], c.failing < 0 || step < c.failing) << "step " << step;
            }
            // The failure is logged as it is thrown.
            EXPECT_EQ(loggedErrors(on.rig), c.text ? std::vector<std::string>{asReadFromLog(failure)} : std::vector<std::string>{});
        }
    }
}

// The mode names are joined by newlines and cut at the given length, even in the middle of a name.
// The caller has to rely on the returned length, because nothing marks the end of the text.
TEST(SensorAnswers, ReadoutModesAreCutToTheBufferWithoutATerminatingZero) {
    SensorOnRig on(Link::Udp, c_sensorId, c_cameraModel0);
    // The list depends on both models: the camera's is set here, the sensor's just below.
    on.rig.camera().setCameraInfo(qv::ICamera::Info{c_cameraModel0});
    qv::ISensor::Info info;
    info.model = qv::ISensor::KAF3200;
    on.sensor->setInfo(info);

    struct Case {
        unsigned long length;
        std::string text;
    };
    // The full text is 6 + 1 + 9 = 16 characters, so 16 fits exactly, 8 ends after the first
    // letter of the second name, and 64 comes back as 16.
    const Case cases[] = {{0, ""}, {4, "Norm"}, {8, "Normal\nL"}, {16, "Normal\nLow-Noise"}, {64, "Normal\nLow-Noise"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        char buffer[64];
        // The filler makes a stray write visible: a terminating zero would overwrite the x that
        // follows the text.
        std::memset(buffer, 'x', sizeof buffer);
        // Goes in as the room in the buffer and comes back as the number of characters written.
        unsigned long length = c.length;
        on.sensor->getReadoutModes(buffer, length);
        EXPECT_EQ(length, c.text.size());
        EXPECT_EQ(std::string(buffer, length), c.text);
        // Keeps the index inside the buffer should the length ever come back as the full 64.
        if (length < sizeof buffer) {
            EXPECT_EQ(buffer[length], 'x');
        }
    }

    unsigned long length = 10;
    // With a null buffer the length comes back as 0, even though 10 was passed in; it does not
    // report the size needed.
    on.sensor->getReadoutModes(nullptr, length);
    EXPECT_EQ(length, 0u);

    // The camera's current model counts, not the one the sensor was made for.
    on.rig.camera().setCameraInfo(qv::ICamera::Info{static_cast<qv::ICamera::Model>(255)});
    // The same sensor model loses its second mode once the camera reports model 255.
    EXPECT_EQ(on.sensor->GetReadoutModes(), (std::vector<std::string>{"Normal"}));
    // The name goes by the model passed in, not by the 255 set just above. A pairing without a
    // name gives three question marks.
    EXPECT_EQ(on.sensor->getModelName(c_cameraModel0), "3200");
    EXPECT_EQ(on.sensor->getModelName(static_cast<qv::ICamera::Model>(1)), "???");
}

TEST(SensorAnswers, TheLastImageIsReplacedAndTheOldOneReleased) {
    SensorOnRig on(Link::Udp, c_sensorId);
    EXPECT_EQ(on.sensor->getImage(), nullptr);
    auto first = std::make_shared<Image>();
    // A weak pointer watches the image without keeping it alive, so it can tell when the last
    // owner lets go.
    std::weak_ptr<Image> firstAlive = first;
    // Moved, not copied: a reference left in the test would keep the first image alive and the
    // check at the end would fail.
    on.sensor->setImage(std::move(first));
    auto second = std::make_shared<Image>();
    // Taken before the move, after which second is null.
    Image* secondRaw = second.get();
    EXPECT_NE(on.sensor->getImage(), nullptr);
    on.sensor->setImage(std::move(second));
    EXPECT_EQ(on.sensor->getImage(), secondRaw);
    // The sensor drops its reference when the image is replaced. A raw pointer from getImage is
    // therefore good only until the next setImage, unless something else shares the image.
    EXPECT_TRUE(firstAlive.expired());
}

}  // namespace
