/*
 * Bytes enter the body through assign alone, whether from a constructor, an assignment or a parse,
 * so the 255-byte cap and the single allocation live in one place.
 */
#include "protocol/EchoBody.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qv::V1 {

EchoBody::EchoBody() : BaseBody(EchoRequestType) {}

EchoBody::EchoBody(const char* bytes, unsigned char length) : BaseBody(EchoRequestType) {
    if (bytes == nullptr && length != 0) {
        throw std::invalid_argument("Echo body bytes missing");
    }
    assign(bytes, length);
}

EchoBody::EchoBody(const EchoBody& other) : BaseBody(other) {
    assign(other.bytes_.get(), other.length_);
}

EchoBody& EchoBody::operator=(const EchoBody& other) {
    if (this != &other) {
        BaseBody::operator=(other);
        assign(other.bytes_.get(), other.length_);
    }
    return *this;
}

void EchoBody::assign(const char* bytes, std::size_t length) {
    length = std::min(length, c_maxLength);
    if (length && !bytes_) bytes_ = std::make_unique<char[]>(c_maxLength);
    // memmove rather than memcpy, because the source may lie inside this body's own array, as when
    // a caller parses from data().
    if (length) std::memmove(bytes_.get(), bytes, length);
    // Length 0 leaves the array and its old bytes in place, so data() can be non-null for an empty
    // body; go by length().
    length_ = static_cast<unsigned char>(length);
}

std::shared_ptr<Buffer<char>> EchoBody::getBuffer() const {
    if (length_ == 0) return nullptr;
    auto buffer = std::make_shared<Buffer<char>>(length_);
    std::memcpy(buffer->data, bytes_.get(), length_);
    return buffer;
}

void EchoBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    parse(buffer ? buffer->data : nullptr, utl::byteCount(buffer));
}

void EchoBody::parse(const char* data, std::size_t size) {
    assign(data, size);
}

}  // namespace qv::V1
