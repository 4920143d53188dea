#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "util/TextStream.h"

namespace qv::V1 {

// Builds a body's log text: a head ("Request Data" or "Response Data") followed by one
// " | Label: value" item per field. Integers print in decimal (8-bit ones as numbers, never as
// characters), floats in the stream's default notation, flags as "Yes" or "No".
class DataText {
public:
    explicit DataText(const char* head) { out_ << head; }

    // `label` is the item's whole lead-in, for example " | Width: ".
    template <typename T>
    DataText& field(const char* label, const T& value) {
        out_ << label;
        if constexpr (std::is_same<T, bool>::value) {
            out_ << (value ? "Yes" : "No");
        } else if constexpr (std::is_integral<T>::value && sizeof(T) == 1) {
            out_ << static_cast<int>(value);
        } else {
            out_ << value;
        }
        return *this;
    }

    std::string str() const { return out_.str(); }

private:
    utl::TextStream out_;
};

// A 32-bit word as the log prints it where the camera's text shows it signed (a serial word or
// an address with its top bit set prints as a negative number).
inline std::int32_t asSigned(std::uint32_t word) {
    return static_cast<std::int32_t>(word);
}

}  // namespace qv::V1
