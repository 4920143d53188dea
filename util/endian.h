#pragma once

#include <cstring>
#include <type_traits>

// Byte-order conversion. The wire is little-endian and so is every host the library runs on, so
// the little-endian conversions are identities; the big-endian ones reverse the bytes.
namespace utl::endian {

inline bool is_big_endian() {
    const unsigned short probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

namespace detail {
template <typename T>
T reversed(T value) {
    static_assert(std::is_trivially_copyable<T>::value, "byte order of a plain value only");
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) {
        const unsigned char b = bytes[i];
        bytes[i] = bytes[sizeof(T) - 1 - i];
        bytes[sizeof(T) - 1 - i] = b;
    }
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <typename T>
using EndianScalar = std::enable_if_t<std::is_arithmetic<T>::value && !std::is_same<T, bool>::value, T>;
}  // namespace detail

template <typename T>
detail::EndianScalar<T> native_to_big(T value) {
    return is_big_endian() ? value : detail::reversed(value);
}
template <typename T>
detail::EndianScalar<T> big_to_native(T value) {
    return native_to_big(value);
}
template <typename T>
detail::EndianScalar<T> native_to_little(T value) {
    return is_big_endian() ? detail::reversed(value) : value;
}
template <typename T>
detail::EndianScalar<T> little_to_native(T value) {
    return native_to_little(value);
}

}  // namespace utl::endian
