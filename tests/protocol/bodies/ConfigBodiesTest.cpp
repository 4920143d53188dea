/*
 * Checks the configuration bodies, which carry flash commands, blocks of data moved up and down,
 * and a serial number. Fields are set and the serialised bytes compared, or bytes are parsed and
 * the fields compared, with the log text checked alongside. Words are little-endian on the wire.
 * The recurring concern is length: upload data has a length byte that may disagree with both its
 * 64-byte array and the bytes received, and download data is capped at 104 bytes. Each test builds
 * its own bodies, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "protocol/bodies/BodyBytes.h"
#include "protocol/bodies/ConfigControlRequestBody.h"
#include "protocol/bodies/ConfigControlResponseBody.h"
#include "protocol/bodies/ConfigDataDownloadRequestBody.h"
#include "protocol/bodies/ConfigDataDownloadResponseBody.h"
#include "protocol/bodies/ConfigDataUploadRequestBody.h"
#include "protocol/bodies/SetSerialNumberRequestBody.h"

namespace {

using namespace qv_test;
using qv::V1::ConfigControlRequestBody;
using qv::V1::ConfigDataDownloadRequestBody;
using qv::V1::ConfigDataDownloadResponseBody;
using qv::V1::ConfigDataUploadRequestBody;

// The command is byte 0 and the parameter byte 1, so 240 goes out as 0xF0. Both print as text or
// decimal number, never as a raw character.
TEST(ConfigControlRequestBody, SerialisesCommandAndParameter) {
    ConfigControlRequestBody body;
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Command: flashReadStatus | Parameter: 0");
    body.command = qv::flashWriteStatus;
    body.parameter = 240;
    EXPECT_EQ(serialised(body), (Bytes{0x01, 0xF0}));
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Command: flashWriteStatus | Parameter: 240");

    const ConfigControlRequestBody parsed(toBuffer({0x02, 0x07}));
    EXPECT_EQ(parsed.command, qv::flashSectorErase);
    EXPECT_EQ(parsed.parameter, 7);
    EXPECT_EQ(parsed.getMessageDataString(), "Request Data | Command: flashSectorErase | Parameter: 7");
}

// A code without a name is kept, not replaced: it prints as an empty name, which leaves two spaces
// before the separator, and it serialises back to the same byte.
TEST(ConfigControlRequestBody, UnknownCommandPrintsAnEmptyName) {
    const auto body = parsedAs<ConfigControlRequestBody>({0x07, 0x00});
    EXPECT_EQ(body.command, 7u);
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Command:  | Parameter: 0");
    EXPECT_EQ(serialised(body), (Bytes{0x07, 0x00}));
}

// The enum can hold more than the single byte sent: 257 is 0x101, and its low byte is 1. The log
// has to narrow the value in the same way, or it would show an empty name for a command that is in
// fact sent as flashWriteStatus.
TEST(ConfigControlRequestBody, LogNamesTheCommandThatGoesOnTheWire) {
    ConfigControlRequestBody body;
    body.command = static_cast<qv::ConfigControlCommand>(257);  // one byte on the wire: 1
    EXPECT_EQ(serialised(body)[0], 0x01);
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Command: flashWriteStatus | Parameter: 0");
}

// The status byte must print as the number 28 (0x1C), not as the control character with that code.
TEST(ConfigControlResponseBody, ParsesAndPrintsTheStatusByte) {
    const qv::V1::ConfigControlResponseBody body(toBuffer({0x1C}));
    EXPECT_EQ(body.status, 28);
    EXPECT_EQ(body.getMessageDataString(), "Response Data | Status Request: 28");
    EXPECT_EQ(serialised(body), Bytes{0x1C});
}

TEST(ConfigDataUploadRequestBody, SerialisesLengthAddressAndData) {
    ConfigDataUploadRequestBody body;
    // With data length 0 the body is still 5 bytes long: one length byte and a four-byte address.
    EXPECT_EQ(serialised(body), repeated(5, 0));
    body.address = 65536;
    body.data[0] = 0xAA;
    body.data[1] = 0xBB;
    body.data[2] = 0xCC;
    body.data[3] = 0xDD;  // beyond the length: not sent
    // The length decides both byte 0 and the size of the body: 5 + 3 = 8. Filling data does not
    // change it, so it has to be set before serialising or no data is sent.
    body.setDataLength(3);
    EXPECT_EQ(body.getBufferLength(), 8u);
    // Address 65536 is 0x00010000, so its 1 lands in the third address byte.
    EXPECT_EQ(serialised(body), (Bytes{0x03, 0x00, 0x00, 0x01, 0x00, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Address: 65536 | Data Length: 3");
}

// A length of 70 exceeds the 64-byte array. The body keeps the announced size, 5 + 70 = 75, and
// fills the last 6 bytes with zeros rather than reading past the array.
TEST(ConfigDataUploadRequestBody, LengthBeyondTheDataSendsZeros) {
    ConfigDataUploadRequestBody body;
    body.data.fill(0x5A);
    body.setDataLength(70);
    const Bytes out = serialised(body);
    // Fatal because the ranges below would run past the end of a shorter result.
    ASSERT_EQ(out.size(), 75u);
    EXPECT_EQ(Bytes(out.begin() + 5, out.begin() + 69), repeated(64, 0x5A));
    EXPECT_EQ(Bytes(out.begin() + 69, out.end()), repeated(6, 0));
}

// The length byte comes from the wire: the copy takes min(length, 64, bytes present) and leaves
// the rest of the data as it was.
TEST(ConfigDataUploadRequestBody, ParseCopiesNoMoreThanLengthFieldAndBytesPresent) {
    struct Case {
        unsigned char dataLength;
        std::size_t dataPresent;
        std::size_t copied;
    };
    // Each limit wins in turn: the length field in {3, 10}, the bytes present in {200, 5}, the
    // array size in {200, 100}. The last two rows cover an exact fit and a zero length with data
    // following it.
    const Case cases[] = {{3, 10, 3}, {200, 5, 5}, {200, 100, 64}, {64, 64, 64}, {0, 20, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.dataLength});
        Bytes payload = {c.dataLength, 0x00, 0x01, 0x00, 0x00};
        // Values start at 1 and reach at most 100, so a copied byte can be mistaken neither for a
        // zero nor for the 0xEE filler.
        for (std::size_t i = 0; i < c.dataPresent; ++i) payload.push_back(static_cast<unsigned char>(i + 1));
        ConfigDataUploadRequestBody body;
        body.data.fill(0xEE);
        ByteBuffer bytes = toBuffer(payload);
        body.setBuffer(bytes);
        // The field keeps the received length even when fewer bytes were copied, so it does not
        // tell how much of data is new.
        EXPECT_EQ(body.dataLength, c.dataLength);
        EXPECT_EQ(body.address, 256u);
        for (std::size_t i = 0; i < body.data.size(); ++i) {
            EXPECT_EQ(body.data[i], i < c.copied ? i + 1 : 0xEE) << "data byte " << i;
        }
    }
}

TEST(ConfigDataDownloadRequestBody, SerialisesAndPrintsLikeTheUpload) {
    ConfigDataDownloadRequestBody body;
    body.dataLength = 104;
    body.address = 256;
    EXPECT_EQ(serialised(body), (Bytes{0x68, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Address: 256 | Data Length: 104");
    // The address is printed as a signed 32-bit number, so values from 0x80000000 upwards appear
    // negative although the field is unsigned.
    body.address = 2147483648u;
    EXPECT_EQ(body.getMessageDataString(), "Request Data | Address: -2147483648 | Data Length: 104");

    ConfigDataUploadRequestBody upload;
    upload.address = 2147483648u;
    upload.setDataLength(104);
    // The two texts are compared with each other, so a change of format in one class alone fails
    // here. Both print the address first, though the length comes first on the wire.
    EXPECT_EQ(upload.getMessageDataString(), body.getMessageDataString());

    const auto parsed = parsedAs<ConfigDataDownloadRequestBody>({0x10, 0x78, 0x56, 0x34, 0x12});
    EXPECT_EQ(parsed.dataLength, 16);
    EXPECT_EQ(parsed.address, 0x12345678u);
}

// Each byte equals its index, so a shifted or misplaced byte shows up in a comparison. That holds
// up to 256 bytes, after which the values would repeat.
Bytes counting(std::size_t count) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

TEST(ConfigDataDownloadResponseBody, TakesAtMost104BytesIntoTheStartOfData) {
    const Bytes full = counting(104);
    EXPECT_EQ(serialised(ConfigDataDownloadResponseBody(toBuffer(full))), full);

    const Bytes head = counting(10);
    // A short body fills the front of data and leaves zeros behind it: 10 received and 94 zero
    // bytes make up the 104.
    const auto shortBody = parsedAs<ConfigDataDownloadResponseBody>(head);
    EXPECT_EQ(Bytes(shortBody.data.begin(), shortBody.data.begin() + 10), head);
    EXPECT_EQ(Bytes(shortBody.data.begin() + 10, shortBody.data.end()), repeated(94, 0));

    // The 16 bytes beyond the array are dropped, and the body still serialises to 104.
    const Bytes longer = counting(120);
    EXPECT_EQ(serialised(parsedAs<ConfigDataDownloadResponseBody>(longer)), counting(104));
    EXPECT_EQ(ConfigDataDownloadResponseBody().getMessageDataString(), "");
}

TEST(ConfigDataDownloadResponseBody, SetDataCopiesAtMost104Bytes) {
    ConfigDataDownloadResponseBody body;
    ConfigDataDownloadResponseBody::Data all{};
    all.fill(0x11);
    body.setData(all);
    EXPECT_EQ(body.data, all);

    // As long as the largest count passed below, so the source itself is fully readable and the
    // cap of 104 is the only limit being tested.
    unsigned char source[255];
    for (unsigned i = 0; i < 255; ++i) source[i] = static_cast<unsigned char>(i);
    body.setData(source, 4);
    // The byte at index 4 still holds 0x11: a short copy overwrites only the front and does not
    // clear what follows.
    EXPECT_EQ(Bytes(body.data.begin(), body.data.begin() + 5), (Bytes{0, 1, 2, 3, 0x11}));
    body.setData(source, 255);
    EXPECT_EQ(Bytes(body.data.begin(), body.data.end()), counting(104));
}

// 305419896 is 0x12345678, sent lowest byte first. The log prints the unsigned field as signed, so
// 0xFFFFFFFF reads as -1, and the expected prefix is the response one although this is a request.
TEST(SetSerialNumberRequestBody, SerialisesTheWordAndPrintsAsAResponse) {
    qv::V1::SetSerialNumberRequestBody body;
    body.serialNumber = 305419896;
    EXPECT_EQ(serialised(body), (Bytes{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(body.getMessageDataString(), "Response Data | Sensor Serial Number: 305419896");
    body.serialNumber = 0xFFFFFFFFu;
    EXPECT_EQ(body.getMessageDataString(), "Response Data | Sensor Serial Number: -1");
    EXPECT_EQ(parsedAs<qv::V1::SetSerialNumberRequestBody>({0x01, 0x02, 0x03, 0x04}).serialNumber, 0x04030201u);
}

}  // namespace
