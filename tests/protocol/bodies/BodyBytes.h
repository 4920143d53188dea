#pragma once

// Byte helpers for the body tests: build a received body from listed bytes and read back what a
// body serialises to.

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "protocol/BaseBody.h"
#include "util/Buffer.h"

namespace qv_test {

using Bytes = std::vector<unsigned char>;

inline ByteBuffer toBuffer(const Bytes& bytes) {
    if (bytes.empty()) return nullptr;
    auto buffer = std::make_shared<Buffer<char>>(bytes.size());
    std::memcpy(buffer->data, bytes.data(), bytes.size());
    return buffer;
}

inline Bytes toBytes(const ByteBuffer& buffer) {
    if (!buffer) return {};
    const auto* data = reinterpret_cast<const unsigned char*>(buffer->data);
    return Bytes(data, data + buffer->count);
}

inline Bytes serialised(const qv::V1::BaseBody& body) {
    return toBytes(body.getBuffer());
}

template <class Body>
Body parsedAs(const Bytes& bytes) {
    Body body;
    ByteBuffer buffer = toBuffer(bytes);
    body.setBuffer(buffer);
    return body;
}

// `count` bytes, each `value`.
inline Bytes repeated(std::size_t count, unsigned char value) {
    return Bytes(count, value);
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace qv_test
