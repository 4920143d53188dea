#include "protocol/FooterBody.h"

#include "protocol/BaseBody.h"
#include "protocol/HeaderBody.h"
#include "util/FieldReader.h"
#include "util/copy.h"
#include "util/crypto.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_sequenceAt = 0;
constexpr std::size_t c_crcAt = 1;
}  // namespace

std::shared_ptr<Buffer<char>> SeqCrc16Body::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_sequenceAt, sequenceNumber);
    utl::copy::to(buffer->data + c_crcAt, crc);
    return buffer;
}

void SeqCrc16Body::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    parse(buffer ? buffer->data : nullptr, utl::byteCount(buffer));
}

void SeqCrc16Body::parse(const char* data, std::size_t size) {
    const utl::FieldReader in(data, size);
    in.get(&sequenceNumber, c_sequenceAt);
    in.get(&crc, c_crcAt);
}

void SeqCrc16Body::update(std::shared_ptr<BaseHeaderBody> header, std::shared_ptr<BaseBody> body) {
    // The CRC covers the header bytes, the body bytes and the sequence number, never itself; it
    // runs on from one part to the next, so the parts need not be joined first.
    const ByteBuffer headerBytes = header ? header->getBuffer() : nullptr;
    const ByteBuffer bodyBytes = body ? body->getBuffer() : nullptr;
    unsigned short running = utl::crypto::crc16_ccitt(headerBytes);
    if (utl::byteCount(bodyBytes) != 0) {
        running = utl::crypto::crc16_ccitt(bodyBytes->data, utl::byteCount(bodyBytes), running);
    }
    const char sequence = static_cast<char>(sequenceNumber);
    crc = utl::crypto::crc16_ccitt(&sequence, 1, running);
}

}  // namespace qv::V1
