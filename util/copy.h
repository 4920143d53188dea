#pragma once

#include <cstring>
#include <type_traits>

// Field copies into and out of byte buffers, destination first, in host byte order (which is
// the wire's little-endian order on every supported host). Destinations need not be aligned.
namespace utl::copy {

namespace detail {
template <typename T>
using Scalar = std::enable_if_t<std::is_arithmetic<T>::value, void>;
}

inline void to(char* dst, bool value) {
    *dst = value ? 1 : 0;
}
template <typename T>
detail::Scalar<T> to(char* dst, T value) {
    std::memcpy(dst, &value, sizeof(T));
}

inline void from(bool* dst, const char* src) {
    *dst = *src != 0;
}
template <typename T>
detail::Scalar<T> from(T* dst, const char* src) {
    std::memcpy(dst, src, sizeof(T));
}

// Element-wise array copies: `count` elements, that is count * sizeof(T) bytes. The two areas may
// overlap. A count of 0 touches nothing, so an empty container's null data() is fine.
template <typename T>
detail::Scalar<T> to(char* dst, const T* src, unsigned long count) {
    if (count) std::memmove(dst, src, count * sizeof(T));
}
template <typename T>
detail::Scalar<T> from(T* dst, const char* src, unsigned long count) {
    if (count) std::memmove(dst, src, count * sizeof(T));
}

}  // namespace utl::copy
