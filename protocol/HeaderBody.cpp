/*
 * Converts the two frame headers between fields and fixed-layout bytes. The four leading bytes are
 * laid out alike in both, so one pair of helpers writes and reads them, and each class adds its
 * own tail at the offsets named below. A read and its matching write must use the same offset, and
 * a changed offset must stay within c_length, the size getBuffer allocates.
 */
#include "protocol/HeaderBody.h"

#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
// Byte offsets. The body type stands before the header type in both headers.
constexpr std::size_t c_sohAt = 0;
constexpr std::size_t c_bodyTypeAt = 1;
constexpr std::size_t c_headerTypeAt = 2;
constexpr std::size_t c_footerTypeAt = 3;
constexpr std::size_t c_requestSensorIdAt = 4;
constexpr std::size_t c_requestBodyLengthAt = 5;
// The status byte pushes the later response fields back by one: the four length bytes fill 5 to 8
// in a 9-byte request header and 6 to 9 in a 10-byte response header.
constexpr std::size_t c_responseStatusAt = 4;
constexpr std::size_t c_responseSensorIdAt = 5;
constexpr std::size_t c_responseBodyLengthAt = 6;

void writeTypeBytes(char* bytes, const BaseHeaderBody& header) {
    utl::copy::to(bytes + c_sohAt, header.soh);
    utl::copy::to(bytes + c_bodyTypeAt, header.bodyType);
    utl::copy::to(bytes + c_headerTypeAt, header.headerType);
    utl::copy::to(bytes + c_footerTypeAt, header.footerType);
}

void readTypeBytes(const utl::FieldReader& in, BaseHeaderBody& header) {
    in.get(&header.soh, c_sohAt);
    in.get(&header.bodyType, c_bodyTypeAt);
    in.get(&header.headerType, c_headerTypeAt);
    in.get(&header.footerType, c_footerTypeAt);
}
}  // namespace

std::shared_ptr<Buffer<char>> RequestHeaderBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    writeTypeBytes(buffer->data, *this);
    utl::copy::to(buffer->data + c_requestSensorIdAt, sensorId);
    utl::copy::to(buffer->data + c_requestBodyLengthAt, bodyLength);
    return buffer;
}

void RequestHeaderBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    parse(buffer ? buffer->data : nullptr, utl::byteCount(buffer));
}

void RequestHeaderBody::parse(const char* data, std::size_t size) {
    const utl::FieldReader in(data, size);
    readTypeBytes(in, *this);
    in.get(&sensorId, c_requestSensorIdAt);
    in.get(&bodyLength, c_requestBodyLengthAt);
}

std::shared_ptr<Buffer<char>> ResponseHeaderBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    writeTypeBytes(buffer->data, *this);
    utl::copy::to(buffer->data + c_responseStatusAt, static_cast<std::uint8_t>(statusCode));
    utl::copy::to(buffer->data + c_responseSensorIdAt, sensorId);
    utl::copy::to(buffer->data + c_responseBodyLengthAt, bodyLength);
    return buffer;
}

void ResponseHeaderBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    parse(buffer ? buffer->data : nullptr, utl::byteCount(buffer));
}

void ResponseHeaderBody::parse(const char* data, std::size_t size) {
    const utl::FieldReader in(data, size);
    readTypeBytes(in, *this);
    // Read as one byte and then cast, so that only byte 4 is consumed whatever the enum's own size
    // is.
    statusCode = static_cast<qv::EStatusCode>(in.get<std::uint8_t>(c_responseStatusAt));
    in.get(&sensorId, c_responseSensorIdAt);
    in.get(&bodyLength, c_responseBodyLengthAt);
}

bool ResponseHeaderBody::valid() const {
    // Codes 37 to 80 and those from 160 up are refused, so 36 and 81 pass while 40 does not. The
    // body length is not judged here; whoever holds the frame compares it with the bytes present.
    const bool knownBodyType = bodyType <= 36 || (bodyType >= 81 && bodyType <= 159);
    return soh == StartOfHeader && headerType < 3 && footerType < 3 && knownBodyType;
}

}  // namespace qv::V1
