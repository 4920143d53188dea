// The factory rows of the camera, network, peripheral, guiding and configuration bodies, and a
// sweep of each class's parse over received bodies of every length.
#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <typeinfo>

#include "protocol/Bodies.h"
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
#include "protocol/bodies/PulseGuideRequestBody.h"
#include "protocol/bodies/SetCoolerRequestBody.h"
#include "protocol/bodies/SetFanSpeedRequestBody.h"
#include "protocol/bodies/SetNetworkRequestBody.h"
#include "protocol/bodies/SetSerialNumberRequestBody.h"
#include "support/BodySweep.h"

namespace {

using namespace qv::V1;
using qv_test::ShortBodyRule;

// One expected factory result: direction and type form the lookup key, and the remaining fields
// say what must come back. The same row drives both the construction test and the length sweep, so
// a new body class needs only one new entry to get both.
struct BodyRow {
    BodyType type;
    HeaderType direction;
    // Held as std::type_index because std::type_info cannot be copied into a row, while the index
    // can be stored by value and compared with ==.
    std::type_index bodyClass;
    std::size_t length;  // of a default body; the upload's is its longest carried payload
    ShortBodyRule rule;
};

// Short names for the table below; constexpr auto keeps the enumerators' own types, so they still
// initialise BodyRow without a cast.
constexpr auto Request = RequestHeaderType;
constexpr auto Response = ResponseHeaderType;
constexpr auto ZeroFilled = ShortBodyRule::ReadsAsZeroFilled;

// Row order carries no meaning. The upload's 5 + 64 is its lead of one length byte and four
// address bytes plus a full data array, 69 in all. The network response alone has another
// short-body rule: it carries text lengths in its own bytes, which a truncated body can make
// larger than the text that arrived.
const BodyRow c_rows[] = {
    {GetCameraInfoType, Response, typeid(GetCameraInfoResponseBody), 10, ZeroFilled},
    {GetCameraStatusType, Response, typeid(GetCameraStatusResponseBody), 12, ZeroFilled},
    {GetCameraCapabilityType, Request, typeid(GetCameraCapabilityRequestBody), 1, ZeroFilled},
    {GetCameraCapabilityType, Response, typeid(GetCameraCapabilityResponseBody), 3, ZeroFilled},
    {SetNetworkType, Request, typeid(SetNetworkRequestBody), 99, ZeroFilled},
    {GetNetworkType, Response, typeid(GetNetworkResponseBody), 99, ShortBodyRule::LengthsClampedToPresent},
    {SetCoolerType, Request, typeid(SetCoolerRequestBody), 3, ZeroFilled},
    {SetFanSpeedType, Request, typeid(SetFanSpeedRequestBody), 1, ZeroFilled},
    {FWInitType, Response, typeid(FWInitResponseBody), 1, ZeroFilled},
    {FWGetStatusType, Response, typeid(FWGetStatusResponseBody), 1, ZeroFilled},
    {FWGotoType, Request, typeid(FWGotoRequestBody), 1, ZeroFilled},
    {AOInitType, Response, typeid(AOInitResponseBody), 1, ZeroFilled},
    {AOGetStatusType, Response, typeid(AOGetStatusResponseBody), 1, ZeroFilled},
    {AOGotoType, Request, typeid(AOGotoRequestBody), 4, ZeroFilled},
    {PulseGuideType, Request, typeid(PulseGuideRequestBody), 6, ZeroFilled},
    {ConfigControlType, Request, typeid(ConfigControlRequestBody), 2, ZeroFilled},
    {ConfigControlType, Response, typeid(ConfigControlResponseBody), 1, ZeroFilled},
    {ConfigDataUploadType, Request, typeid(ConfigDataUploadRequestBody), 5 + 64, ZeroFilled},
    {ConfigDataDownloadType, Request, typeid(ConfigDataDownloadRequestBody), 5, ZeroFilled},
    {ConfigDataDownloadType, Response, typeid(ConfigDataDownloadResponseBody), 104, ZeroFilled},
    {SetSerialNumberType, Request, typeid(SetSerialNumberRequestBody), 4, ZeroFilled},
};

// Labels a failure with the direction and the numeric type. The direction is needed because a type
// such as ConfigControlType has a row each way.
std::string rowName(const BodyRow& row) {
    return std::string(row.direction == Request ? "request " : "response ") + std::to_string(row.type);
}

TEST(BodyTable, MakesEachClassWithItsBaseFields) {
    const V1BodyFactory factory;
    for (const BodyRow& row : c_rows) {
        SCOPED_TRACE(rowName(row));
        const auto body = factory.generateBody(row.direction, row.type);
        // Fatal on purpose: the lines below dereference the body.
        ASSERT_NE(body, nullptr);
        // Dereferencing inside typeid yields the dynamic class, so the match is exact and a parent
        // or a derived class would fail.
        EXPECT_EQ(std::type_index(typeid(*body)), row.bodyClass);
        EXPECT_EQ(body->soh, StartOfHeader);
        EXPECT_EQ(body->bodyType, row.type);
        EXPECT_EQ(body->firmwareVersion, 1u);
        // A fresh upload has data length 0 and so is only its 5-byte lead, whereas the row holds
        // 69 for the sweep.
        const std::size_t defaultLength = row.type == ConfigDataUploadType ? 5 : row.length;
        EXPECT_EQ(body->getBufferLength(), defaultLength);
    }
}

// The directions without payload keep their empty bodies.
TEST(BodyTable, PayloadFreeDirectionsStayEmpty) {
    const V1BodyFactory factory;
    // Each pair is the opposite direction of a row in c_rows. Types with payload both ways, such
    // as GetCameraCapabilityType, have no place here.
    const struct {
        BodyType type;
        HeaderType direction;
    } empties[] = {
        {GetCameraInfoType, Request}, {GetCameraStatusType, Request}, {SetCoolerType, Response},
        {SetFanSpeedType, Response},  {SetNetworkType, Response},     {GetNetworkType, Request},
        {FWInitType, Request},        {FWGetStatusType, Request},     {FWGotoType, Response},
        {AOInitType, Request},        {AOGetStatusType, Request},     {AOGotoType, Response},
        {PulseGuideType, Response},   {ConfigDataUploadType, Response}, {SetSerialNumberType, Response},
    };
    for (const auto& e : empties) {
        const auto body = factory.generateBody(e.direction, e.type);
        ASSERT_NE(body, nullptr) << e.type;
        EXPECT_EQ(body->getBufferLength(), 0u) << e.type;
        // An empty body has no storage at all, so callers have to go by the length and not read
        // through the pointer.
        EXPECT_EQ(body->getBuffer(), nullptr) << e.type;
        EXPECT_EQ(body->getMessageDataString(), "No Data") << e.type;
    }
}

TEST(BodyTable, EveryClassParsesTruncatedAndPaddedBodiesSafely) {
    const V1BodyFactory factory;
    for (const BodyRow& row : c_rows) {
        SCOPED_TRACE(rowName(row));
        // The sweep receives a maker instead of a body, so it can obtain fresh objects for its
        // lengths. The lambda captures factory and row by reference, which holds because both
        // outlive the call.
        qv_test::sweepBodyLengths([&] { return factory.generateBody(row.direction, row.type); }, row.length,
                                  row.rule);
    }
}

}  // namespace
