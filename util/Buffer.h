#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// An owned, zero-initialised array with its element count. Wire bytes travel as Buffer<char>,
// pixels as Buffer<unsigned short>; both are always held through a shared pointer.
template <typename T>
class Buffer {
public:
    explicit Buffer(std::uint64_t elementCount)
        : data(elementCount ? new T[elementCount]() : nullptr), count(elementCount) {}

    ~Buffer() {
        delete[] data;
        data = nullptr;
        count = 0;
    }

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    T* data;
    std::uint64_t count;
};

using ByteBuffer = std::shared_ptr<Buffer<char>>;

namespace utl {

inline std::size_t byteCount(const ByteBuffer& buffer) {
    return buffer ? static_cast<std::size_t>(buffer->count) : 0;
}

// A new buffer holding `count` bytes of `source` from `offset` on, or an empty pointer when the
// range is empty or does not lie wholly inside `source`.
inline ByteBuffer slice(const ByteBuffer& source, std::size_t offset, std::size_t count) {
    const std::size_t size = byteCount(source);
    if (count == 0 || offset > size || count > size - offset) {
        return nullptr;
    }
    auto part = std::make_shared<Buffer<char>>(count);
    std::memcpy(part->data, source->data + offset, count);
    return part;
}

// The bytes of `first` followed by those of `second`; an absent or empty side adds nothing, and
// the result is an empty pointer when both are empty.
inline ByteBuffer join(const ByteBuffer& first, const ByteBuffer& second) {
    const std::size_t a = byteCount(first);
    const std::size_t b = byteCount(second);
    if (a + b == 0) {
        return nullptr;
    }
    auto joined = std::make_shared<Buffer<char>>(a + b);
    if (a) std::memcpy(joined->data, first->data, a);
    if (b) std::memcpy(joined->data + a, second->data, b);
    return joined;
}

}  // namespace utl
