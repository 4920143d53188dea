/*
 * Checks how whole messages are put together from header, body and footer, stamped for an
 * endpoint, and read back from bytes. The building tests call updateEndpoint, which fills in the
 * sequence number and CRC, and compare the result with expected bytes. The parsing tests pass a
 * frame to setBuffer and ask validate whether it is intact; a refused frame must leave the message
 * usable. A message keeps parts from one frame to the next, so some tests parse into the same
 * message repeatedly to show that nothing of an earlier frame remains.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "protocol/EchoBody.h"
#include "protocol/Endpoint.h"
#include "protocol/Message.h"
#include "protocol/bodies/GetPacketsResponseBody.h"
#include "support/Bytes.h"
#include "support/Frames.h"
#include "util/crypto.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testbytes::vec;

std::uint16_t crcOf(const Bytes& bytes) {
    return utl::crypto::crc16_ccitt(testbytes::make(bytes));
}

// The final 5 becomes the footer's sequence number. A frame is ten header bytes, the body, then
// three footer bytes.
Bytes responseFrame(unsigned bodyType, const Bytes& body, unsigned status = 0) {
    return qvtest::responseFrame(bodyType, body, status, 0, 5);
}

void parse(Message& message, const Bytes& frame) {
    auto buffer = testbytes::make(frame);
    message.setBuffer(buffer);
}

TEST(MessageBuild, RequestWithNetworkFooterIsStamped) {
    RequestMessage request(GetCameraStatusType, SeqCrc16FooterType);
    // Nine header bytes, an empty body and three footer bytes; sequence number and CRC stay 0
    // until updateEndpoint stamps them.
    EXPECT_EQ(request.getBufferLength(), 12u);
    EXPECT_EQ(vec(request.getBuffer()), (Bytes{0xA5, 0x06, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0}));

    auto endpoint = std::make_shared<NetEndpoint>("127.0.0.1", 6363);
    request.updateEndpoint(endpoint, -1);
    const Bytes bytes = vec(request.getBuffer());
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(bytes[9], 1) << "the endpoint's sequence number, raised by one";
    EXPECT_EQ(endpoint->sequenceNumber, 1);
    // The CRC covers the first ten bytes: the header and, as the body is empty, the sequence byte
    // at offset 9. It is stored low byte first.
    const auto crc = crcOf(Bytes(bytes.begin(), bytes.begin() + 10));
    EXPECT_EQ(bytes[10], crc & 0xFF);
    EXPECT_EQ(bytes[11], crc >> 8);
}

TEST(MessageBuild, SequenceNumberWrapsOnBothSides) {
    RequestMessage request(GetCameraStatusType, SeqCrc16FooterType);
    // The number wraps at one byte: 255 raised by one is 0, and message and endpoint must agree on
    // it.
    auto endpoint = std::make_shared<NetEndpoint>("127.0.0.1", 6363, 255);
    request.updateEndpoint(endpoint, -1);
    EXPECT_EQ(vec(request.getBuffer())[9], 0);
    EXPECT_EQ(endpoint->sequenceNumber, 0);

    // A response copies the endpoint's current number without raising it.
    ResponseMessage response(GetCameraStatusType, SeqCrc16FooterType);
    endpoint->sequenceNumber = 17;
    response.updateEndpoint(endpoint, -1);
    // The cast is to a reference, so a footer of another class throws std::bad_cast instead of
    // yielding a null pointer.
    EXPECT_EQ(dynamic_cast<qv::V1::SeqCrc16Body&>(*response.getFooter()).sequenceNumber, 17);
    EXPECT_EQ(endpoint->sequenceNumber, 17);
}

TEST(MessageBuild, UsbRequestHasNoFooterAndRecordsTheExpectedLength) {
    RequestMessage request(GetCameraInfoType, NoFooterType);
    EXPECT_EQ(request.getBufferLength(), 9u);
    EXPECT_EQ(vec(request.getBuffer()).size(), 9u);

    auto usb = std::make_shared<UsbEndpoint>();
    RequestMessage abort(AbortExposureType, NoFooterType);
    abort.updateEndpoint(usb, -1);
    // With -1 the message works out the length of the reply: 10 is a response header, one byte
    // more than the request's own 9. An explicit length such as 42 is taken as given.
    EXPECT_EQ(usb->length, 10) << "header, empty body, no footer";
    abort.updateEndpoint(usb, 42);
    EXPECT_EQ(usb->length, 42);
}

TEST(MessageBuild, NetworkEndpointNeedsASequenceFooter) {
    RequestMessage request(GetCameraInfoType, NoFooterType);
    EXPECT_THROW(request.updateEndpoint(std::make_shared<NetEndpoint>("127.0.0.1", 1), -1), std::runtime_error);
}

TEST(MessageBuild, TypeCodesAndStatus) {
    RequestMessage request(GetCameraInfoType, SeqCrc16FooterType);
    // Setting the response type on a request has no effect.
    request.setHeaderType(ResponseHeaderType);
    EXPECT_EQ(request.getHeaderType(), RequestHeaderType);
    EXPECT_EQ(request.getStatusCode(), qv::eNoStatus);
    EXPECT_EQ(ResponseMessage(GetCameraInfoType, SeqCrc16FooterType).getStatusCode(), qv::eNoStatus);
    // Copying compiles but throws, so a message has to be shared by pointer or built anew.
    EXPECT_THROW(RequestMessage copy(request), std::logic_error);
}

TEST(MessageParse, ValidFrameAndEveryFlippedByte) {
    const Bytes frame = responseFrame(EchoRequestType, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ResponseMessage response(EchoRequestType, SeqCrc16FooterType);
    parse(response, frame);
    ASSERT_TRUE(response.validate());
    EXPECT_EQ(response.getStatusCode(), qv::eSuccess);
    EXPECT_EQ(vec(response.getBody()->getBuffer()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(dynamic_cast<qv::V1::SeqCrc16Body&>(*response.getFooter()).sequenceNumber, 5);

    // The frame has 23 bytes, so i runs from 0 to 20: ten header bytes, ten body bytes and the
    // sequence byte. The two CRC bytes stay as they are.
    for (std::size_t i = 0; i + 2 < frame.size(); ++i) {
        Bytes flipped = frame;
        flipped[i] ^= 0x01;
        ResponseMessage damaged(EchoRequestType, SeqCrc16FooterType);
        parse(damaged, flipped);
        EXPECT_FALSE(damaged.validate()) << "byte " << i;
    }
}

TEST(MessageParse, StatusCodeComesFromTheHeader) {
    ResponseMessage response(AbortExposureType, SeqCrc16FooterType);
    // 0x83 reports a device error, yet the frame is intact: validate judges the frame and
    // getStatusCode the outcome.
    parse(response, responseFrame(AbortExposureType, {}, 0x83));
    EXPECT_TRUE(response.validate());
    EXPECT_EQ(response.getStatusCode(), qv::eFeatureNotSupported);
    EXPECT_EQ(qv::errors::getErrorString(response.getStatusCode()),
              "Device Error :: Requested feature is not supported");
}

TEST(MessageParse, MalformedFramesNeverValidate) {
    // These are 16 bytes, with the header at 0 to 9, the body at 10 to 12 and the footer from 13.
    // The helpers below rely on these offsets and do not recompute the CRC.
    const Bytes good = responseFrame(EchoRequestType, {1, 2, 3});
    auto with = [&](std::size_t at, unsigned char value) {
        Bytes frame = good;
        frame[at] = value;
        return frame;
    };
    auto withLength = [&](std::uint32_t length) {
        Bytes frame = good;
        // The body length sits at offsets 6 to 9, low byte first: 200 is written as C8 00 00 00.
        for (int i = 0; i < 4; ++i) frame[6 + i] = static_cast<unsigned char>(length >> (8 * i));
        return frame;
    };
    auto footerBytes = [&](std::size_t count) {
        Bytes frame = good;
        // A footer takes three bytes, so the counts 1, 2 and 4 used below are too few or too many.
        frame.resize(13 + count);
        for (std::size_t i = 0; i < count; ++i) frame[13 + i] = static_cast<unsigned char>(i);
        return frame;
    };
    struct Case {
        const char* name;
        Bytes frame;
    };
    // Adding the 13 bytes of header and footer to a body length of 0xFFFFFFFF gives 12 in 32-bit
    // arithmetic, so a sum of that width would look like a short frame.
    const Case cases[] = {
        {"empty", {}},
        {"5 bytes", Bytes(good.begin(), good.begin() + 5)},
        {"9 bytes", Bytes(good.begin(), good.begin() + 9)},
        {"body longer than the frame", withLength(200)},
        {"body length 0xFFFFFFFF", withLength(0xFFFFFFFFu)},
        {"1 footer byte", footerBytes(1)},
        {"2 footer bytes", footerBytes(2)},
        {"4 footer bytes", footerBytes(4)},
        {"header type 2", with(2, 2)},
        {"footer type 2", with(3, 2)},
        {"footer type 0 with footer bytes", with(3, 0)},
        {"body type 33", with(1, 33)},
        {"body type 36", with(1, 36)},
        {"body type 128", with(1, 128)},
        {"body type 159", with(1, 159)},
    };
    for (const auto& c : cases) {
        ResponseMessage response(EchoRequestType, SeqCrc16FooterType);
        parse(response, c.frame);
        EXPECT_FALSE(response.validate()) << c.name;
        EXPECT_NO_THROW(response.getBuffer()) << c.name;
        EXPECT_NO_THROW(response.getStatusCode()) << c.name;
    }

    // The same template parses a good frame afterwards.
    ResponseMessage response(EchoRequestType, SeqCrc16FooterType);
    // The oversized length goes first, so that anything it left in the message would spoil the
    // good frame.
    parse(response, withLength(0xFFFFFFFFu));
    parse(response, good);
    EXPECT_TRUE(response.validate());
}

TEST(MessageParse, AFreshBodyOfTheSameClassKeepsTheFirmwareRevision) {
    ResponseMessage response(EchoRequestType, SeqCrc16FooterType);
    // The revision is set on the body and not carried in the frame, so it would be lost if parsing
    // put in a new body without passing it on.
    response.getBody()->firmwareVersion = 13;
    parse(response, responseFrame(EchoRequestType, {1, 2}));
    ASSERT_TRUE(response.validate());
    EXPECT_EQ(response.getBody()->firmwareVersion, 13u);
}

// Every body type, each frame parsed into a message that took another frame before it: the result
// is what a freshly built message reads, although the message keeps the parts whose type stays.
// The check that a transport makes on the bare bytes agrees with validate() throughout, except
// for body types without a body class, which only a message can tell.
TEST(MessageParse, AMessageReusedForFrameAfterFrameReadsEachAsAFreshOne) {
    std::vector<Bytes> frames;
    for (unsigned type = 0; type < 160; ++type) {
        // Leaves types 0 to 36, 81 and 158: 39 types with 13 frames each, 507 in all.
        if (type > 36 && type != 81 && type != 158) continue;
        for (std::size_t length : {0, 1, 6, 16, 40, 300}) {
            Bytes body(length);
            // The bytes depend on type and position, so leftovers from another frame show up as a
            // difference.
            for (std::size_t i = 0; i < length; ++i) body[i] = static_cast<unsigned char>(type * 31 + i * 7 + 1);
            frames.push_back(responseFrame(type, body, type % 3 == 0 ? 0x81 : 0));
            // The same with the request header type: such a frame reads into request bodies.
            Bytes asRequest = frames.back();
            asRequest[2] = RequestHeaderType;
            frames.push_back(asRequest);
        }
        Bytes cut = responseFrame(type, Bytes(12, 9));
        // Removes the three footer bytes and the last body byte, so the header promises 12 body
        // bytes and 11 are there.
        cut.resize(cut.size() - 4);
        frames.push_back(cut);
    }
    // Joins what can be read from a message into one string, so that a single comparison covers it
    // all. The body may be null, for types without a body class.
    auto describe = [](const Message& message) {
        std::string text = std::to_string(message.validate()) + "/" + std::to_string(message.getStatusCode()) + "/" +
                           std::to_string(message.getBodyType()) + "/";
        if (const auto body = message.getBody()) {
            const auto bytes = vec(body->getBuffer());
            text += std::string(bytes.begin(), bytes.end()) + "/" + body->getMessageDataString();
        }
        const auto all = vec(message.getBuffer());
        return text + "/" + std::string(all.begin(), all.end());
    };
    ResponseMessage reused(EchoRequestType, SeqCrc16FooterType);
    // A request template too: its bodies are request bodies, and one of them (the packet
    // re-request) adds to what it holds as it reads.
    RequestMessage reusedRequest(EchoRequestType, SeqCrc16FooterType);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Each frame after a frame of another type, after one of its own type, and after itself.
        for (const std::size_t previous : {(i * 7 + 3) % frames.size(), i == 0 ? 0 : i - 1, i}) {
            // The first choice of previous frame jumps through the list: for i = 100 it is 703 %
            // 507 = 196, a frame of another body type.
            parse(reused, frames[previous]);
            parse(reused, frames[i]);
            ResponseMessage fresh(EchoRequestType, SeqCrc16FooterType);
            parse(fresh, frames[i]);
            ASSERT_EQ(describe(reused), describe(fresh)) << "frame " << i << " after " << previous;

            parse(reusedRequest, frames[previous]);
            parse(reusedRequest, frames[i]);
            RequestMessage freshRequest(EchoRequestType, SeqCrc16FooterType);
            parse(freshRequest, frames[i]);
            ASSERT_EQ(describe(reusedRequest), describe(freshRequest))
                << "request, frame " << i << " after " << previous;
        }
        const auto check = checkResponseFrame(reinterpret_cast<const char*>(frames[i].data()), frames[i].size());
        const unsigned type = frames[i][1];
        const bool hasClass = V1BodyFactory().generateResponseBody(static_cast<BodyType>(type)) != nullptr;
        ResponseMessage fresh(EchoRequestType, SeqCrc16FooterType);
        parse(fresh, frames[i]);
        if (hasClass) {
            EXPECT_EQ(check.verdict == ResponseFrameCheck::Verdict::Intact, fresh.validate()) << "frame " << i;
        }
    }
}

// A packet's words land in the body's own array, kept from packet to packet, unless a handler
// still holds the words it got: those stay as they were.
TEST(MessageParse, PacketWordsReuseTheBodysArrayUnlessAHandlerKeptThem) {
    ResponseMessage message(PacketRequestType, SeqCrc16FooterType);
    auto packet = [&](std::uint16_t id, std::vector<std::uint16_t> words) {
        parse(message, qvtest::responseFrame(PacketRequestType, qvtest::packetBody(id, words)));
        // This has to be EXPECT, because ASSERT returns without a value and would not compile in a
        // lambda that returns one.
        EXPECT_TRUE(message.validate());
        return std::dynamic_pointer_cast<qv::V1::GetPacketsResponseBody>(message.getBody());
    };
    const auto first = packet(1, {1, 2, 3});
    ASSERT_NE(first, nullptr);
    // A raw pointer does not hold the words, so the next packet may still reuse the array.
    const std::uint16_t* storage = first->getData()->data();
    const auto second = packet(2, {4, 5, 6});
    EXPECT_EQ(second, first) << "the body stays";
    EXPECT_EQ(second->getData()->data(), storage) << "and so do its words' storage";
    EXPECT_EQ(*second->getData(), (std::vector<std::uint16_t>{4, 5, 6}));

    // Keeping this pointer makes the test a holder of the words, so the next packet must go into
    // another array.
    const auto kept = second->getData();
    const auto third = packet(3, {7, 8});
    EXPECT_EQ(*kept, (std::vector<std::uint16_t>{4, 5, 6}));
    EXPECT_EQ(*third->getData(), (std::vector<std::uint16_t>{7, 8}));
    EXPECT_EQ(third->getPacketId(), 3);
}

TEST(RequestReparse, ReadsBackWhatWasBuilt) {
    RequestMessage built(EchoRequestType, SeqCrc16FooterType);
    const char payload[] = {4, 5, 6};
    built.setBody(std::make_shared<qv::V1::EchoBody>(payload, 3));
    // setBody has to come first, because the CRC stamped here covers the body.
    built.updateEndpoint(std::make_shared<NetEndpoint>("127.0.0.1", 6363), -1);

    RequestMessage reread(built.getBuffer());
    EXPECT_EQ(reread.getBodyType(), EchoRequestType);
    EXPECT_EQ(reread.getFooterType(), SeqCrc16FooterType);
    EXPECT_EQ(vec(reread.getBody()->getBuffer()), (Bytes{4, 5, 6}));
    EXPECT_EQ(vec(reread.getBuffer()), vec(built.getBuffer()));
}

TEST(RequestReparse, BadFramesStopQuietly) {
    EXPECT_NO_THROW(RequestMessage{ByteBuffer{}});
    EXPECT_EQ(RequestMessage{ByteBuffer{}}.getBody(), nullptr);

    // Three bytes are fewer than the nine of a request header, so no body is made.
    RequestMessage shortFrame(testbytes::make({0xA5, 24, 0}));
    EXPECT_EQ(shortFrame.getBody(), nullptr);

    // The header is complete but names footer type 7, for which no footer is made. The header
    // fields are kept, so the body type can still be read.
    RequestMessage badFooter(testbytes::make({0xA5, 24, 0, 7, 0, 0, 0, 0, 0}));
    EXPECT_EQ(badFooter.getFooter(), nullptr);
    EXPECT_EQ(badFooter.getBodyType(), EchoRequestType);

    // Declares more body bytes than the frame holds.
    RequestMessage truncated(testbytes::make({0xA5, 24, 0, 0, 0, 200, 0, 0, 0, 1, 2}));
    // The length field says 200 and two bytes follow; the body object exists but takes neither of
    // them.
    EXPECT_EQ(truncated.getBody()->getBufferLength(), 0u);
    EXPECT_FALSE(truncated.validate());
}

TEST(RequestReparse, OnlyAFrameItsPartsFillExactlyValidates) {
    RequestMessage built(EchoRequestType, SeqCrc16FooterType);
    const char payload[] = {4, 5, 6};
    built.setBody(std::make_shared<qv::V1::EchoBody>(payload, 3));
    built.updateEndpoint(std::make_shared<NetEndpoint>("127.0.0.1", 6363), -1);
    const Bytes frame = vec(built.getBuffer());
    EXPECT_TRUE(RequestMessage(testbytes::make(frame)).validate());

    Bytes trailing = frame;
    trailing.push_back(0);
    EXPECT_FALSE(RequestMessage(testbytes::make(trailing)).validate()) << "a byte after the footer";

    Bytes noFooterType = frame;
    // Offset 3 is the footer type. With 0 the frame should end after the body, but three bytes
    // remain.
    noFooterType[3] = 0;
    EXPECT_FALSE(RequestMessage(testbytes::make(noFooterType)).validate()) << "footer bytes without a footer";

    // Ten bytes leave the header and one of the three body bytes.
    const Bytes cut(frame.begin(), frame.begin() + 10);
    EXPECT_FALSE(RequestMessage(testbytes::make(cut)).validate()) << "body cut short";
}

}  // namespace
