// The whole body-type table through the factory and through whole frames: for every command
// number and direction, the class made (or none), its base fields and its payload length; then
// every body written into a frame and parsed back.
#include <gtest/gtest.h>

#include <optional>
#include <typeindex>
#include <typeinfo>

#include "comm/types.h"
#include "protocol/Bodies.h"
#include "protocol/EchoBody.h"
#include "protocol/Message.h"
#include "protocol/bodies/AOGetStatusResponseBody.h"
#include "protocol/bodies/AOGotoRequestBody.h"
#include "protocol/bodies/AOInitResponseBody.h"
#include "protocol/bodies/ConfigControlRequestBody.h"
#include "protocol/bodies/ConfigControlResponseBody.h"
#include "protocol/bodies/ConfigDataDownloadRequestBody.h"
#include "protocol/bodies/ConfigDataDownloadResponseBody.h"
#include "protocol/bodies/ConfigDataUploadRequestBody.h"
#include "protocol/bodies/FWGetStatusResponseBody.h"
#include "protocol/bodies/FWGotoRequestBody.h"
#include "protocol/bodies/FWInitResponseBody.h"
#include "protocol/bodies/GetCameraCapabilityRequestBody.h"
#include "protocol/bodies/GetCameraCapabilityResponseBody.h"
#include "protocol/bodies/GetCameraInfoResponseBody.h"
#include "protocol/bodies/GetCameraStatusResponseBody.h"
#include "protocol/bodies/GetNetworkResponseBody.h"
#include "protocol/bodies/GetPacketsRequestBody.h"
#include "protocol/bodies/GetPacketsResponseBody.h"
#include "protocol/bodies/GetSensorCalibrationResponseBody.h"
#include "protocol/bodies/GetSensorInfoResponseBody.h"
#include "protocol/bodies/GetSensorSettingsRequestBody.h"
#include "protocol/bodies/GetSensorSettingsResponseBody.h"
#include "protocol/bodies/GetSubframeResponseBody.h"
#include "protocol/bodies/PulseGuideRequestBody.h"
#include "protocol/bodies/ReadMemoryConfigResponseBody.h"
#include "protocol/bodies/ReadMemoryWordRequestBody.h"
#include "protocol/bodies/ReadMemoryWordResponseBody.h"
#include "protocol/bodies/SetCoolerRequestBody.h"
#include "protocol/bodies/SetFanSpeedRequestBody.h"
#include "protocol/bodies/SetNetworkRequestBody.h"
#include "protocol/bodies/SetSensorCalibrationRequestBody.h"
#include "protocol/bodies/SetSensorSettingsRequestBody.h"
#include "protocol/bodies/SetSensorSettingsResponseBody.h"
#include "protocol/bodies/SetSerialNumberRequestBody.h"
#include "protocol/bodies/SetSubframeRequestBody.h"
#include "protocol/bodies/ShutterControlRequestBody.h"
#include "protocol/bodies/StartDownloadResponseBody.h"
#include "protocol/bodies/StartExposureRequestBody.h"
#include "protocol/bodies/WriteMemoryConfigRequestBody.h"
#include "protocol/bodies/WriteMemoryWordRequestBody.h"
#include "support/Bytes.h"
#include "util/copy.h"

namespace {

using namespace qv::V1;

// One direction of a command: the class the factory makes for it, or none, and its length.
struct Direction {
    // Optional because a type_index has no default constructor; an empty value means that the
    // factory must return null for this direction.
    std::optional<std::type_index> body;
    // The payload length of a body fresh from the factory, before any buffer is set. Bodies that
    // take their size from their contents may be longer later; the echo body starts at 0.
    std::uint64_t length = 0;
};

template <class Body>
Direction is(std::uint64_t length) {
    return {std::type_index(typeid(Body)), length};
}

// The command number is a template argument of the empty body, so every command has an empty class
// of its own. A body made for the wrong command therefore fails the class comparison even though
// both have no bytes.
template <BodyType Type>
Direction empty() {
    return {std::type_index(typeid(EmptyBody<StartOfHeader, Type>)), 0};
}

const Direction none{};

struct Row {
    BodyType type;
    Direction request;
    Direction response;
};

// The rows stand in ascending order of command number, which the coverage test below compares
// literally, so a new command belongs at its numeric place. A row with a request must also have a
// response: the frame test skips rows by their request alone and then dereferences both optionals.
const Row c_table[] = {
    {GetCameraInfoType, empty<GetCameraInfoType>(), is<GetCameraInfoResponseBody>(10)},
    {GetSensorInfoType, empty<GetSensorInfoType>(), is<GetSensorInfoResponseBody>(30)},
    {GetSensorSettingsType, is<GetSensorSettingsRequestBody>(1), is<GetSensorSettingsResponseBody>(3)},
    {SetSensorSettingsType, is<SetSensorSettingsRequestBody>(3), is<SetSensorSettingsResponseBody>(3)},
    {GetSensorCalibrationType, is<GetSensorSettingsRequestBody>(1), is<GetSensorCalibrationResponseBody>(18)},
    {SetSensorCalibrationType, is<SetSensorCalibrationRequestBody>(19), empty<SetSensorCalibrationType>()},
    {GetCameraStatusType, empty<GetCameraStatusType>(), is<GetCameraStatusResponseBody>(12)},
    {GetSubframeType, empty<GetSubframeType>(), is<GetSubframeResponseBody>(10)},
    {SetSubframeType, is<SetSubframeRequestBody>(10), empty<SetSubframeType>()},
    {StartExposureType, is<StartExposureRequestBody>(6), empty<StartExposureType>()},
    {AbortExposureType, empty<AbortExposureType>(), empty<AbortExposureType>()},
    {ShutterControlType, is<ShutterControlRequestBody>(1), empty<ShutterControlType>()},
    {SetCoolerType, is<SetCoolerRequestBody>(3), empty<SetCoolerType>()},
    {SetFanSpeedType, is<SetFanSpeedRequestBody>(1), empty<SetFanSpeedType>()},
    {SetNetworkType, is<SetNetworkRequestBody>(99), empty<SetNetworkType>()},
    {GetNetworkType, empty<GetNetworkType>(), is<GetNetworkResponseBody>(99)},
    {StartDownloadType, empty<StartDownloadType>(), is<StartDownloadResponseBody>(16)},
    {FWInitType, empty<FWInitType>(), is<FWInitResponseBody>(1)},
    {FWGetStatusType, empty<FWGetStatusType>(), is<FWGetStatusResponseBody>(1)},
    {FWGotoType, is<FWGotoRequestBody>(1), empty<FWGotoType>()},
    {AOInitType, empty<AOInitType>(), is<AOInitResponseBody>(1)},
    {AOGetStatusType, empty<AOGetStatusType>(), is<AOGetStatusResponseBody>(1)},
    {AOGotoType, is<AOGotoRequestBody>(4), empty<AOGotoType>()},
    {PulseGuideType, is<PulseGuideRequestBody>(6), empty<PulseGuideType>()},
    {EchoRequestType, is<EchoBody>(0), is<EchoBody>(0)},
    {PacketRequestType, is<GetPacketsRequestBody>(1002), is<GetPacketsResponseBody>(2)},
    {ConfigControlType, is<ConfigControlRequestBody>(2), is<ConfigControlResponseBody>(1)},
    {ConfigDataUploadType, is<ConfigDataUploadRequestBody>(5), empty<ConfigDataUploadType>()},
    {ConfigDataDownloadType, is<ConfigDataDownloadRequestBody>(5), is<ConfigDataDownloadResponseBody>(104)},
    {ReadMemoryWordType, is<ReadMemoryWordRequestBody>(1), is<ReadMemoryWordResponseBody>(2)},
    {WriteMemoryWordType, is<WriteMemoryWordRequestBody>(3), empty<WriteMemoryWordType>()},
    {ReadMemoryConfigType, empty<ReadMemoryConfigType>(), is<ReadMemoryConfigResponseBody>(32)},
    {WriteMemoryConfigType, is<WriteMemoryConfigRequestBody>(128), empty<WriteMemoryConfigType>()},
    {ReservedBodyType, none, none},
    {ErrorBodyType, empty<ErrorBodyType>(), empty<ErrorBodyType>()},
    {GetCameraCapabilityType, is<GetCameraCapabilityRequestBody>(1), is<GetCameraCapabilityResponseBody>(3)},
    {SetSerialNumberType, is<SetSerialNumberRequestBody>(4), empty<SetSerialNumberType>()},
    {UnlockSpecialCommandsType, empty<UnlockSpecialCommandsType>(), empty<UnlockSpecialCommandsType>()},
};

std::string nameOf(const std::shared_ptr<BaseBody>& body) {
    return body ? typeid(*body).name() : "none";
}

// The null assertion returns from this helper only, so the caller goes on with its next body.
// ownType is passed separately from the row because a body can carry another type than the command
// it was made for.
void expectMatches(const std::shared_ptr<BaseBody>& body, const Direction& expected, BodyType ownType) {
    if (!expected.body) {
        EXPECT_EQ(body, nullptr) << nameOf(body);
        return;
    }
    ASSERT_NE(body, nullptr);
    // typeid on the dereferenced pointer gives the dynamic class, and the comparison is exact: a
    // class derived from the expected one would not pass, as it would with dynamic_cast.
    EXPECT_EQ(std::type_index(typeid(*body)), *expected.body) << nameOf(body);
    EXPECT_EQ(body->soh, 165u);
    EXPECT_EQ(body->firmwareVersion, 1u);
    EXPECT_EQ(body->bodyType, ownType);
    EXPECT_EQ(body->getBufferLength(), expected.length);
    // Checks the buffer itself beside the length the body reports, as the two could disagree. An
    // empty body hands out a null buffer, which has to count as 0 bytes here.
    EXPECT_EQ(utl::byteCount(body->getBuffer()), expected.length);
}

// Compares the order too, so a missing, doubled or misplaced row fails: 0 to 35 without a gap,
// then 81 and 158, which makes 38 rows.
TEST(BodyTypeTable, CoversEveryCommandNumber) {
    std::vector<int> types;
    for (const Row& row : c_table) types.push_back(row.type);
    std::vector<int> expected;
    for (int type = 0; type <= 35; ++type) expected.push_back(type);
    expected.push_back(81);
    expected.push_back(158);
    EXPECT_EQ(types, expected);
}

// Asks the factory twice per direction, once by the direct method and once through the header
// type, since both ways must lead to the same class. The inner blocks end each trace, so a
// response failure is not also labelled as a request.
TEST(BodyTypeTable, FactoryMakesTheTablesClassInEachDirection) {
    const V1BodyFactory factory;
    for (const Row& row : c_table) {
        SCOPED_TRACE("body type " + std::to_string(row.type));
        // The calibration query reuses the settings request, which keeps its own type 2.
        const BodyType requestOwnType = row.type == GetSensorCalibrationType ? GetSensorSettingsType : row.type;
        {
            SCOPED_TRACE("request");
            expectMatches(factory.generateRequestBody(row.type), row.request, requestOwnType);
            expectMatches(factory.generateBody(RequestHeaderType, row.type), row.request, requestOwnType);
        }
        {
            SCOPED_TRACE("response");
            expectMatches(factory.generateResponseBody(row.type), row.response, row.type);
            expectMatches(factory.generateBody(ResponseHeaderType, row.type), row.response, row.type);
        }
    }
}

// Distinct, non-zero payload bytes, so a body that drops or moves a byte shows.
ByteBuffer patternBody(std::uint64_t length) {
    // The bytes run 0x30, 0x37, 0x3E and so on, cut to 8 bits. As 7 is odd they are all distinct
    // for up to 256 bytes, and none is zero before index 176, where 0x30 + 1232 is 1280 and its
    // low byte is 0. Longer payloads repeat the pattern every 256 bytes.
    auto buffer = std::make_shared<Buffer<char>>(length);
    for (std::uint64_t i = 0; i < length; ++i) buffer->data[i] = static_cast<char>(0x30 + i * 7);
    return buffer;
}

// Builds a message of either direction and replaces its body's contents with the pattern. A
// missing body and a payload of length 0 are left as constructed, so the empty bodies keep their
// null buffer and the echo body stays empty.
template <class Msg>
std::shared_ptr<Msg> filledMessage(BodyType type, FooterType footer, std::uint64_t length) {
    auto message = std::make_shared<Msg>(type, footer);
    if (auto body = message->getBody(); body && length) {
        auto payload = patternBody(length);
        body->setBuffer(payload);
    }
    return message;
}

// A body written into a network frame and parsed back is the same class with the same bytes, the
// frame validates, and its header carries the command's type and the payload's length.
TEST(BodyTypeTable, EveryBodySurvivesAWholeFrame) {
    for (const Row& row : c_table) {
        // Only the reserved command lacks a request, and it lacks a response as well, so this one
        // test protects both dereferences of the optionals further down.
        if (!row.request.body) continue;
        SCOPED_TRACE("body type " + std::to_string(row.type));
        auto endpoint = std::make_shared<NetEndpoint>("127.0.0.1", 6363, 0);

        auto request = filledMessage<RequestMessage>(row.type, SeqCrc16FooterType, row.request.length);
        request->updateEndpoint(endpoint, -1);
        const auto frame = request->getBuffer();
        // A body sized by its own fields (the configuration upload) may have grown with the payload.
        const std::uint64_t bodyLength = request->getBody()->getBufferLength();
        // A network frame is 9 header bytes, the payload and 3 footer bytes: a cooler request with
        // 3 payload bytes makes 15. The assertion also guards the reads at fixed positions that
        // follow.
        ASSERT_EQ(utl::byteCount(frame), 9 + bodyLength + 3);
        std::uint32_t declared = 0;
        // The payload length takes four bytes from offset 5, the last of the header. It is copied
        // out because that offset is not aligned for a 32-bit read.
        utl::copy::from(&declared, frame->data + 5);
        EXPECT_EQ(declared, bodyLength);
        // The cast is needed where char is signed: 158 would read as -98 and never match. For the
        // calibration query this byte must be 4 although its body calls itself type 2, so the
        // header has to take the command's number and not the body's.
        EXPECT_EQ(static_cast<unsigned char>(frame->data[1]), row.type);
        // The frame is all this constructor gets, so the class compared below has to be worked out
        // from the header bytes alone.
        RequestMessage parsedRequest(frame);
        EXPECT_TRUE(parsedRequest.validate());
        ASSERT_NE(parsedRequest.getBody(), nullptr);
        EXPECT_EQ(std::type_index(typeid(*parsedRequest.getBody())), *row.request.body);
        EXPECT_EQ(testbytes::vec(parsedRequest.getBody()->getBuffer()), testbytes::vec(request->getBody()->getBuffer()));

        auto response = filledMessage<ResponseMessage>(row.type, SeqCrc16FooterType, row.response.length);
        response->updateEndpoint(endpoint, -1);
        auto responseFrame = response->getBuffer();
        // The response is parsed the other way round: it is constructed for a known type and
        // footer, and then its buffer is replaced by the frame. The constructor thus already makes
        // a body, and the comparisons below show that it holds the frame's bytes afterwards.
        ResponseMessage parsedResponse(row.type, SeqCrc16FooterType);
        parsedResponse.setBuffer(responseFrame);
        EXPECT_TRUE(parsedResponse.validate());
        ASSERT_NE(parsedResponse.getBody(), nullptr);
        EXPECT_EQ(std::type_index(typeid(*parsedResponse.getBody())), *row.response.body);
        // The status answer's scaled reading goes through floating point and may move by one.
        if (row.type != GetCameraStatusType) {
            // Only the byte comparison is skipped for the status answer; its checksum, class and
            // presence are tested above like those of the others.
            EXPECT_EQ(testbytes::vec(parsedResponse.getBody()->getBuffer()),
                      testbytes::vec(response->getBody()->getBuffer()));
        }
    }
}

// This payload is longer than 255 bytes, so its length fills more than one byte of the header:
// 1002 is 0x03EA and stands as 0xEA, 0x03, 0x00, 0x00. A header that kept only the low byte would
// announce 234.
TEST(BodyTypeTable, PacketRequestCarriesItsBodyLengthInTheHeader) {
    RequestMessage request(PacketRequestType, SeqCrc16FooterType);
    request.updateEndpoint(std::make_shared<NetEndpoint>("127.0.0.1", 6363, 0), -1);
    const auto frame = testbytes::vec(request.getBuffer());
    ASSERT_EQ(frame.size(), 9u + 1002u + 3u);
    EXPECT_EQ(std::vector<unsigned char>(frame.begin(), frame.begin() + 9),
              (std::vector<unsigned char>{0xA5, 0x19, 0x00, 0x01, 0x00, 0xEA, 0x03, 0x00, 0x00}));
}

// The query borrows the settings request as its body, and the two type numbers must not be mixed
// up: the body reports 2 while the second byte of the frame says 4. Both footers are tried, as the
// frame names its footer type in its fourth byte.
TEST(BodyTypeTable, CalibrationQueryIsATypeFourFrameWithOneByteFF) {
    for (FooterType footer : {NoFooterType, SeqCrc16FooterType}) {
        RequestMessage request(GetSensorCalibrationType, footer);
        ASSERT_NE(request.getBody(), nullptr);
        EXPECT_EQ(request.getBody()->bodyType, GetSensorSettingsType);
        // Each footer is paired with its kind of endpoint, the CRC footer with the network and no
        // footer with USB, and the endpoint is set before the buffer is asked for.
        if (footer == SeqCrc16FooterType) {
            request.updateEndpoint(std::make_shared<NetEndpoint>("127.0.0.1", 6363, 0), -1);
        } else {
            request.updateEndpoint(std::make_shared<UsbEndpoint>(), -1);
        }
        const auto frame = testbytes::vec(request.getBuffer());
        // 9 header bytes and 1 payload byte make 10; the CRC footer adds 3. Only the first 10 are
        // compared below, so the footer's contents are checked here by their size alone.
        ASSERT_EQ(frame.size(), footer == SeqCrc16FooterType ? 13u : 10u);
        EXPECT_EQ(std::vector<unsigned char>(frame.begin(), frame.begin() + 10),
                  (std::vector<unsigned char>{0xA5, 0x04, 0x00, static_cast<unsigned char>(footer), 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF}));
    }
}

// Every frame cut short at any byte, or carrying a byte too many, is parsed without reading past
// its end and never validates; only the whole frame does.
TEST(BodyTypeTable, CutOrPaddedFramesNeverValidate) {
    // Rows are chosen by their response, since responses are what is parsed here. The payload is
    // the pattern again, so most cuts fall between non-zero bytes.
    for (const Row& row : c_table) {
        if (!row.response.body) continue;
        SCOPED_TRACE("body type " + std::to_string(row.type));
        auto response = filledMessage<ResponseMessage>(row.type, SeqCrc16FooterType, row.response.length);
        response->updateEndpoint(std::make_shared<NetEndpoint>("127.0.0.1", 6363, 0), -1);
        const auto whole = testbytes::vec(response->getBuffer());
        // Runs from an empty frame to one byte beyond the whole. An empty body has a frame of 12
        // bytes, which gives the lengths 0 to 13, and only 12 may validate.
        for (std::size_t length = 0; length <= whole.size() + 1; ++length) {
            auto bytes = whole;
            // Shortens the copy or, in the last round, appends one zero byte. The copy is taken
            // anew each time because a cut would otherwise carry over into the longer rounds.
            bytes.resize(length, 0);
            auto frame = testbytes::make(bytes);
            // A new message for every length, so that no body or footer from an earlier round can
            // make a cut frame look complete.
            ResponseMessage parsed(row.type, SeqCrc16FooterType);
            parsed.setBuffer(frame);
            EXPECT_EQ(parsed.validate(), length == whole.size()) << length << " of " << whole.size() << " bytes";
            // The text is thrown away; building it makes the body read its fields after a cut or
            // padded frame, which must work without a failure even though the frame does not
            // validate. A null body is allowed and skipped.
            if (const auto body = parsed.getBody()) (void)body->getMessageDataString();
        }
    }
}

}  // namespace
