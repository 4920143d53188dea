#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

// Float-to-integer conversions for values that come from the wire or the host. A plain cast of
// NaN, an infinity or an out-of-range value is undefined behaviour; these give 0 instead.
namespace utl::convert {

// Truncates toward zero when the result fits Int; 0 for NaN, infinities and values out of range.
template <typename Int>
Int truncateOrZero(double value) {
    static_assert(std::is_integral<Int>::value, "integer targets only");
    if (!std::isfinite(value)) return 0;
    const double truncated = std::trunc(value);
    // Both bounds are powers of two, so they are exact in double precision.
    const double lowest = std::is_signed<Int>::value
                              ? -std::ldexp(1.0, std::numeric_limits<Int>::digits)
                              : 0.0;
    const double beyond = std::ldexp(1.0, std::numeric_limits<Int>::digits);
    if (truncated < lowest || truncated >= beyond) return 0;
    return static_cast<Int>(truncated);
}

// Truncates toward zero to a 64-bit integer (0 when that is impossible) and keeps the low bits
// of Narrow, the wrap-around a wire field of that width gives (40000 as int16 is -25536).
template <typename Narrow>
Narrow truncateAndWrap(double value) {
    static_assert(std::is_integral<Narrow>::value, "integer targets only");
    const auto wide = static_cast<unsigned long long>(truncateOrZero<long long>(value));
    return static_cast<Narrow>(wide);
}

}  // namespace utl::convert

namespace utl::convert {

// An enumeration value as it survives a one-byte wire field: the low byte, read back as the
// enumeration. Log texts name this value, the one the camera receives.
template <typename Enum>
Enum asWireByte(Enum value) {
    static_assert(std::is_enum<Enum>::value, "enumerations only");
    return static_cast<Enum>(static_cast<std::uint8_t>(value));
}

}  // namespace utl::convert
