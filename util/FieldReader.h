#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "util/Buffer.h"
#include "util/copy.h"

namespace utl {

// Reads the fields of a received body at their fixed offsets. The body comes from the wire and
// may be shorter or longer than its class expects: bytes past the end of what arrived read as
// zero, bytes beyond a field are never touched, and counts taken from the wire are clamped with
// `available`. Every body's setBuffer reads through this one class.
class FieldReader {
public:
    explicit FieldReader(const ByteBuffer& buffer)
        : data_(buffer ? buffer->data : nullptr), size_(byteCount(buffer)) {}
    // Reads `size` bytes at `data` in place; they must outlive the reader.
    FieldReader(const char* data, std::size_t size) : data_(size ? data : nullptr), size_(data ? size : 0) {}

    std::size_t size() const { return size_; }

    // Number of bytes present from `offset` on.
    std::size_t available(std::size_t offset) const { return offset < size_ ? size_ - offset : 0; }

    // Copies `count` bytes from `offset` to `dst`; what lies past the end reads as zero.
    void bytes(void* dst, std::size_t offset, std::size_t count) const {
        const std::size_t present = std::min(count, available(offset));
        if (present) std::memcpy(dst, data_ + offset, present);
        if (present < count) std::memset(static_cast<char*>(dst) + present, 0, count - present);
    }

    template <typename T>
    T get(std::size_t offset) const {
        static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value, "plain fields only");
        char raw[sizeof(T)];
        bytes(raw, offset, sizeof(T));
        T value;
        if constexpr (std::is_enum<T>::value) {
            std::memcpy(&value, raw, sizeof(T));
        } else {
            copy::from(&value, raw);
        }
        return value;
    }

    template <typename T>
    void get(T* dst, std::size_t offset) const {
        *dst = get<T>(offset);
    }

private:
    const char* data_;
    std::size_t size_;
};

}  // namespace utl
