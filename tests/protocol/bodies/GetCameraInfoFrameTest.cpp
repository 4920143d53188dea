#include <gtest/gtest.h>

#include <memory>

#include "protocol/Message.h"
#include "protocol/bodies/BodyBytes.h"
#include "protocol/bodies/GetCameraInfoResponseBody.h"
#include "util/crypto.h"

namespace {

using namespace qv_test;

// A GetCameraInfo response as it arrives over the network: 10 header bytes announcing a 10-byte
// body, the body, then the sequence number and the CRC-16 of bytes 0 to 20.
Bytes cameraInfoFrame() {
    Bytes frame = {0xA5, 0x00, 0x01, 0x01, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,  // header
                   0x00, 0x34, 0x12, 0x00, 0x00, 0x15, 0x00, 0x03, 0x00, 0x01,  // body
                   0x2A};                                                       // sequence number
    const unsigned short crc = utl::crypto::crc16_ccitt(reinterpret_cast<const char*>(frame.data()), frame.size());
    frame.push_back(static_cast<unsigned char>(crc & 0xFF));
    frame.push_back(static_cast<unsigned char>(crc >> 8));
    return frame;
}

std::unique_ptr<ResponseMessage> parsedFrame(const Bytes& frame) {
    auto message = std::make_unique<ResponseMessage>(GetCameraInfoType, SeqCrc16FooterType);
    ByteBuffer bytes = toBuffer(frame);
    message->setBuffer(bytes);
    return message;
}

TEST(GetCameraInfoFrame, ParsesAndValidates) {
    const Bytes frame = cameraInfoFrame();
    ASSERT_EQ(frame.size(), 23u);
    const auto message = parsedFrame(frame);
    ASSERT_TRUE(message->validate());
    EXPECT_EQ(message->getStatusCode(), qv::eSuccess);

    const auto body = std::dynamic_pointer_cast<qv::V1::GetCameraInfoResponseBody>(message->getBody());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->model, 0);
    EXPECT_EQ(body->serial, 4660u);
    EXPECT_EQ(body->firmwareRevision, 21);
    EXPECT_EQ(body->wifiFirmwareRevision, 3);
    EXPECT_EQ(body->sensorCount, 1);

    const auto footer = std::dynamic_pointer_cast<qv::V1::SeqCrc16Body>(message->getFooter());
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->sequenceNumber, 0x2A);
    EXPECT_EQ(footer->crc, frame[21] | frame[22] << 8);
}

// Every value a corrupted byte among the CRC-covered bytes 0 to 20 can take makes the frame
// invalid, whether the damage hits the header's checks, the framing or only the CRC.
TEST(GetCameraInfoFrame, EveryCorruptedByteFailsValidation) {
    const Bytes intact = cameraInfoFrame();
    for (std::size_t at = 0; at <= 20; ++at) {
        for (unsigned flip = 1; flip <= 0xFF; ++flip) {
            Bytes frame = intact;
            frame[at] = static_cast<unsigned char>(frame[at] ^ flip);
            EXPECT_FALSE(parsedFrame(frame)->validate()) << "byte " << at << " xor " << flip;
        }
    }
}

TEST(GetCameraInfoFrame, CorruptedStartByteFailsTheHeaderCheck) {
    Bytes frame = cameraInfoFrame();
    frame[0] = 0xA4;
    const auto message = parsedFrame(frame);
    EXPECT_FALSE(message->getHeader()->valid());
    EXPECT_FALSE(message->validate());
}

}  // namespace
