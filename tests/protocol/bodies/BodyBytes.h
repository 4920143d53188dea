#pragma once

// Byte helpers for the body tests, on top of the shared wire-byte helpers: parse a body from
// listed bytes and read back what a body serialises to.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "protocol/BaseBody.h"
#include "support/Bytes.h"

namespace qv_test {

using Bytes = std::vector<unsigned char>;

// A received body; no bytes give an absent buffer, as a frame without body bytes does.
inline ByteBuffer toBuffer(const Bytes& bytes) {
    return bytes.empty() ? nullptr : testbytes::make(bytes);
}

inline Bytes serialised(const qv::V1::BaseBody& body) {
    return testbytes::vec(body.getBuffer());
}

template <class Body>
Body parsedAs(const Bytes& bytes) {
    Body body;
    ByteBuffer buffer = toBuffer(bytes);
    body.setBuffer(buffer);
    return body;
}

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
