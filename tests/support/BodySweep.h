#pragma once

// Runs a message body's parse over received bodies of every length, the way a truncated or
// padded frame delivers them, and checks that nothing reads outside what arrived (the asan build
// catches that) and that each result serialises and prints. Each body is read both ways a
// receiver reads it: from a buffer of its own (setBuffer) and in place from bytes the caller
// owns (parse), which must agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "protocol/BaseBody.h"
#include "util/Buffer.h"

namespace qv_test {

using BodyMaker = std::function<std::shared_ptr<qv::V1::BaseBody>()>;

// What the sweep may expect of a body cut short.
enum class ShortBodyRule {
    // A short body reads as if the missing bytes were zero, and bytes beyond the class's length
    // are ignored.
    ReadsAsZeroFilled,
    // The body holds length fields clamped to the bytes present, so a cut body may read
    // differently from a zero-filled one; only safety and consistency are checked.
    LengthsClampedToPresent,
};

// `length` bytes of a pattern that does not depend on `length`, so that shorter sweeps are
// prefixes of longer ones. A fill of 0 gives counting bytes, any other fill that byte throughout
// (0xFF drives every length and count field to its maximum).
inline ByteBuffer sweepBytes(std::size_t length, unsigned char fill) {
    auto bytes = std::make_shared<Buffer<char>>(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes->data[i] = static_cast<char>(fill ? fill : static_cast<unsigned char>(i * 37 + 11));
    }
    return length ? bytes : nullptr;
}

// The bytes of `source`, cut or zero-padded to `length`.
inline ByteBuffer resized(const ByteBuffer& source, std::size_t length) {
    auto bytes = std::make_shared<Buffer<char>>(length);
    const std::size_t kept = std::min(length, utl::byteCount(source));
    if (kept) std::memcpy(bytes->data, source->data, kept);
    return length ? bytes : nullptr;
}

inline std::string bytesOf(const qv::V1::BaseBody& body) {
    const ByteBuffer bytes = body.getBuffer();
    return bytes ? std::string(bytes->data, utl::byteCount(bytes)) : std::string();
}

inline std::shared_ptr<qv::V1::BaseBody> parsed(const BodyMaker& make, ByteBuffer bytes) {
    auto body = make();
    body->setBuffer(bytes);
    return body;
}

// Parses a heap copy of exactly the received bytes in place, so that the asan build sees any read
// beyond them.
inline std::shared_ptr<qv::V1::BaseBody> parsedInPlace(const BodyMaker& make, const ByteBuffer& bytes) {
    const std::size_t size = utl::byteCount(bytes);
    std::unique_ptr<char[]> own(size ? new char[size] : nullptr);
    if (size) std::memcpy(own.get(), bytes->data, size);
    auto body = make();
    body->parse(own.get(), size);
    return body;
}

// Parses received bodies of every length from 0 to classLength + 8, and an absent buffer, each
// into a fresh body, for a counting pattern and for all-0xFF bytes. Every result must serialise
// to exactly getBufferLength() bytes and give its log text.
inline void sweepBodyLengths(const BodyMaker& make, std::size_t classLength,
                             ShortBodyRule rule = ShortBodyRule::ReadsAsZeroFilled) {
    for (unsigned char fill : {static_cast<unsigned char>(0), static_cast<unsigned char>(0xFF)}) {
        for (std::size_t length = 0; length <= classLength + 8; ++length) {
            SCOPED_TRACE("fill " + std::to_string(fill) + ", length " + std::to_string(length));
            const ByteBuffer received = sweepBytes(length, fill);
            const auto body = parsed(make, received);
            const ByteBuffer out = body->getBuffer();
            EXPECT_EQ(utl::byteCount(out), body->getBufferLength());
            const std::string text = body->getMessageDataString();
            const auto inPlace = parsedInPlace(make, received);
            EXPECT_EQ(bytesOf(*inPlace), bytesOf(*body));
            EXPECT_EQ(inPlace->getMessageDataString(), text);

            if (rule != ShortBodyRule::ReadsAsZeroFilled) continue;
            // What a complete body of these bytes would read: zero-filled when short, cut at the
            // class's length when long.
            const auto reference = parsed(make, resized(received, classLength));
            EXPECT_EQ(bytesOf(*body), bytesOf(*reference));
            EXPECT_EQ(text, reference->getMessageDataString());
        }
    }
    ByteBuffer absent;
    const auto body = parsed(make, absent);
    EXPECT_EQ(utl::byteCount(body->getBuffer()), body->getBufferLength());
    if (rule == ShortBodyRule::ReadsAsZeroFilled) {
        EXPECT_EQ(bytesOf(*body), bytesOf(*parsed(make, resized(nullptr, classLength))));
    }
}

}  // namespace qv_test
