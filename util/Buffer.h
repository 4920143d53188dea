#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// An owned, zero-initialised array with its element count. Wire bytes travel as Buffer<char>,
// pixels as Buffer<unsigned short>; both are always held through a shared pointer. A short array
// (a header, a footer, most requests) lives inside the object itself, so that the one allocation
// that makes the shared object makes the array too.
template <typename T>
class Buffer {
public:
    static constexpr std::uint64_t c_inlineCount = 64 / sizeof(T);

    explicit Buffer(std::uint64_t elementCount)
        : data(elementCount == 0 ? nullptr : elementCount <= c_inlineCount ? inline_ : new T[elementCount]()),
          count(elementCount) {}

    ~Buffer() {
        if (data != inline_) delete[] data;
        data = nullptr;
        count = 0;
    }

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    T* data;
    std::uint64_t count;

private:
    T inline_[c_inlineCount] = {};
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
