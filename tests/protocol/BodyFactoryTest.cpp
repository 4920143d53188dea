/*
 * Checks the status code texts, the empty and echo bodies on their own, and the V1 factory that
 * picks a class from a header, footer or body type. The factory tests identify a class with
 * dynamic_cast, which gives null both for a missing object and for one of another class. Enum
 * values outside the known ones are made with static_cast, and the factory must answer them with a
 * null pointer.
 */
#include <gtest/gtest.h>

#include "StatusCodes.h"
#include "protocol/Bodies.h"
#include "protocol/EchoBody.h"
#include "support/Bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testbytes::vec;

TEST(StatusCodes, Texts) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, "Success"},
        {1, "Client Error :: Invalid SOH"},
        {3, "Client Error :: Invalid Body Type"},
        {4, "Client Error :: Invalid Footer Type"},
        {5, "Client Error :: Invalid Sensor ID"},
        {6, "Client Error :: Invalid Message Length"},
        {7, "Client Error :: Invalid Parameter"},
        {129, "Device Error :: Device is Busy and cannot comply"},
        {130, "Device Error :: Download requested, but no image is ready for transfer"},
        {131, "Device Error :: Requested feature is not supported"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::errors::getErrorString(static_cast<qv::EStatusCode>(c.code)), c.text) << c.code;
    }
    // These are the gaps and edges around the known codes: 2 lies between two client errors, 8 and
    // 128 frame the unused stretch, 132 follows the last device error. All must share one fallback
    // text.
    for (int code : {2, 8, 128, 132, 255, -1}) {
        EXPECT_EQ(qv::errors::getErrorString(static_cast<qv::EStatusCode>(code)), "Unknown Error") << code;
    }
}

TEST(EmptyBody, HasNoBytes) {
    qv::V1::EmptyBody<StartOfHeader, GetCameraStatusType> body;
    EXPECT_EQ(body.soh, 165u);
    EXPECT_EQ(body.bodyType, GetCameraStatusType);
    EXPECT_EQ(body.firmwareVersion, 1u);
    EXPECT_EQ(body.getBuffer(), nullptr);
    EXPECT_EQ(body.getBufferLength(), 0u);
    EXPECT_EQ(body.getMessageDataString(), "No Data");
}

TEST(EchoBody, KeepsItsBytes) {
    const char three[] = {1, 2, 3};
    qv::V1::EchoBody body(three, 3);
    EXPECT_EQ(body.bodyType, EchoRequestType);
    EXPECT_EQ(body.getBufferLength(), 3u);
    EXPECT_EQ(vec(body.getBuffer()), (Bytes{1, 2, 3}));

    auto five = testbytes::make({9, 8, 7, 6, 5});
    body.setBuffer(five);
    EXPECT_EQ(vec(body.getBuffer()), (Bytes{9, 8, 7, 6, 5}));

    // The copy is taken while the body holds five bytes, and the body is then given a single one.
    // A copy tied to the original's later contents would show {1}.
    const qv::V1::EchoBody copy(body);
    auto one = testbytes::make({1});
    body.setBuffer(one);
    EXPECT_EQ(vec(copy.getBuffer()), (Bytes{9, 8, 7, 6, 5})) << "a copy owns its bytes";
    EXPECT_EQ(body.getMessageDataString(), "No Data");
}

TEST(EchoBody, NeverHoldsMoreThan255BytesAndRefusesNull) {
    auto big = std::make_shared<Buffer<char>>(1000);
    // Index 254 is the last byte that survives the cut to 255, so the mark placed there proves
    // that the bytes kept are the first ones and that none is lost at the boundary.
    big->data[254] = 42;
    qv::V1::EchoBody body;
    body.setBuffer(big);
    EXPECT_EQ(body.getBufferLength(), 255u);
    EXPECT_EQ(body.getBuffer()->data[254], 42);

    // A null buffer is a valid way to empty the body: the 255 bytes set before must be gone and
    // the body must hand out null, not a buffer of length zero.
    ByteBuffer none;
    body.setBuffer(none);
    EXPECT_EQ(body.getBufferLength(), 0u);
    EXPECT_EQ(body.getBuffer(), nullptr);

    // A null pointer is refused only when a length claims bytes behind it; with length 0 there is
    // nothing to read and construction succeeds.
    EXPECT_THROW(qv::V1::EchoBody(nullptr, 4), std::invalid_argument);
    EXPECT_NO_THROW(qv::V1::EchoBody(nullptr, 0));
}

TEST(BodyFactory, HeadersAndFooters) {
    const V1BodyFactory factory;
    EXPECT_NE(dynamic_cast<qv::V1::RequestHeaderBody*>(factory.generateHeader(RequestHeaderType).get()), nullptr);
    EXPECT_NE(dynamic_cast<qv::V1::ResponseHeaderBody*>(factory.generateHeader(ResponseHeaderType).get()), nullptr);
    EXPECT_EQ(factory.generateHeader(static_cast<HeaderType>(2)), nullptr);
    EXPECT_NE(dynamic_cast<qv::V1::EmptyFooter*>(factory.generateFooter(NoFooterType).get()), nullptr);
    EXPECT_NE(dynamic_cast<qv::V1::SeqCrc16Body*>(factory.generateFooter(SeqCrc16FooterType).get()), nullptr);
    EXPECT_EQ(factory.generateFooter(static_cast<FooterType>(2)), nullptr);
    // The body type is a valid one here, so the null result comes from the header type alone,
    // which has to select a direction first.
    EXPECT_EQ(factory.generateBody(static_cast<HeaderType>(2), GetCameraInfoType), nullptr);
}

TEST(BodyFactory, TypesWithoutAClassGiveNothing) {
    const V1BodyFactory factory;
    // 33 is a number inside the run of commands that has no class, 36 is the first past that run,
    // and 80, 82, 157 and 159 are the neighbours of 81 and 158, which do have one.
    for (unsigned type : {33u, 36u, 37u, 80u, 82u, 128u, 157u, 159u, 255u}) {
        EXPECT_EQ(factory.generateRequestBody(static_cast<BodyType>(type)), nullptr) << type;
        EXPECT_EQ(factory.generateResponseBody(static_cast<BodyType>(type)), nullptr) << type;
    }
}

TEST(BodyFactory, EmptyAndEchoRows) {
    const V1BodyFactory factory;
    for (unsigned type : {81u, 158u}) {
        const auto body = factory.generateResponseBody(static_cast<BodyType>(type));
        ASSERT_NE(body, nullptr) << type;
        EXPECT_EQ(body->bodyType, type);
        EXPECT_EQ(body->soh, 165u);
        EXPECT_EQ(body->firmwareVersion, 1u);
        EXPECT_EQ(body->getBufferLength(), 0u);
    }
    EXPECT_NE(dynamic_cast<qv::V1::EchoBody*>(factory.generateRequestBody(EchoRequestType).get()), nullptr);
    EXPECT_NE(dynamic_cast<qv::V1::EchoBody*>(factory.generateResponseBody(EchoRequestType).get()), nullptr);
    // The assertion must come before the body is dereferenced, as the factory reports an unknown
    // type by null and not by an exception.
    const auto abort = factory.generateRequestBody(AbortExposureType);
    ASSERT_NE(abort, nullptr);
    EXPECT_EQ(abort->bodyType, AbortExposureType);
}

}  // namespace
