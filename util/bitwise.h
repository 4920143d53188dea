#pragma once

// Single-bit flags in a flags byte. The flags byte is passed by value and the new value returned.
namespace utl::bitwise {

// Position of the lowest bit set in `flag` (0x01 gives 0, 0x80 gives 7); 8 when no bit is set.
inline unsigned char get_bit_number(unsigned char flag) {
    for (unsigned char bit = 0; bit < 8; ++bit) {
        if (flag & (1u << bit)) {
            return bit;
        }
    }
    return 8;
}

inline unsigned char set_flag(unsigned char flags, unsigned char flag) {
    if (get_bit_number(flag) >= 8) return flags;
    return static_cast<unsigned char>(flags | flag);
}

inline unsigned char clear_flag(unsigned char flags, unsigned char flag) {
    if (get_bit_number(flag) >= 8) return flags;
    return static_cast<unsigned char>(flags & ~flag);
}

inline unsigned char set_flag_to(unsigned char flags, unsigned char flag, bool value) {
    return value ? set_flag(flags, flag) : clear_flag(flags, flag);
}

}  // namespace utl::bitwise
