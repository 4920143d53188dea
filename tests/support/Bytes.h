/*
 * Converts between byte values and the ByteBuffer that bodies read and write, copying in both
 * directions.
 */
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "util/Buffer.h"

// Small helpers for writing wire bytes in tests.
namespace testbytes {

inline ByteBuffer make(std::initializer_list<int> values) {
    auto buffer = std::make_shared<Buffer<char>>(values.size());
    std::size_t i = 0;
    for (int v : values) buffer->data[i++] = static_cast<char>(v);
    return buffer;
}

inline ByteBuffer make(const std::vector<unsigned char>& values) {
    auto buffer = std::make_shared<Buffer<char>>(values.size());
    // An empty vector's data() may be null, which memcpy must not be given.
    if (!values.empty()) std::memcpy(buffer->data, values.data(), values.size());
    return buffer;
}

inline std::vector<unsigned char> vec(const ByteBuffer& buffer) {
    if (!buffer) return {};
    // Reads the bytes as unsigned, so 0xFF compares as 255.
    const auto* p = reinterpret_cast<const unsigned char*>(buffer->data);
    return std::vector<unsigned char>(p, p + buffer->count);
}

}  // namespace testbytes
