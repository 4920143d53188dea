#include "diagnostics/XmlText.h"

#include <cstdint>
#include <cstring>

namespace xmlfile {

namespace {

// The well-formed UTF-8 sequences of two to four bytes, by their lead byte. The range of the
// second byte is what keeps out the overlong forms, the surrogates and everything above
// U+10FFFF; every further byte is a continuation byte, 0x80 to 0xBF.
struct Utf8Form {
    unsigned char leadFirst;
    unsigned char leadLast;
    unsigned char secondFirst;
    unsigned char secondLast;
    std::size_t length;
};

constexpr Utf8Form c_utf8Forms[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 2},
    {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3},
    {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4},
    {0xF4, 0xF4, 0x80, 0x8F, 4},
};

constexpr char c_hexDigits[] = "0123456789ABCDEF";

bool inRange(unsigned char c, unsigned char first, unsigned char last) { return c >= first && c <= last; }

unsigned char byteAt(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// The length of the character that starts at `at`, a byte of 0x80 or above: its well-formed
// UTF-8 sequence, when it is one and XML has the character; else 0.
std::size_t characterLength(std::string_view text, std::size_t at) {
    const unsigned char lead = byteAt(text, at);
    for (const Utf8Form& form : c_utf8Forms) {
        if (!inRange(lead, form.leadFirst, form.leadLast)) continue;
        if (text.size() - at < form.length || !inRange(byteAt(text, at + 1), form.secondFirst, form.secondLast)) {
            return 0;
        }
        for (std::size_t k = 2; k < form.length; ++k) {
            if (!inRange(byteAt(text, at + k), 0x80, 0xBF)) return 0;
        }
        // U+FFFE and U+FFFF, EF BF BE and EF BF BF, are no characters of XML.
        if (lead == 0xEF && byteAt(text, at + 1) == 0xBF && byteAt(text, at + 2) >= 0xBE) return 0;
        return form.length;
    }
    return 0;
}

// The first position from `at` on whose byte is not printable ASCII (0x20 to 0x7F), of which
// nearly every log text is made.
std::size_t skipPrintableAscii(std::string_view text, std::size_t at) {
    constexpr std::uint64_t c_eachByte = 0x0101010101010101ull;
    // Eight bytes at a time: when every byte of a word is 0x20 to 0x7F, neither the word nor the
    // word less 0x20 in each byte (no byte then borrows) has a high bit set in any byte. The
    // lowest byte below 0x20 borrows and so sets its high bit.
    while (text.size() - at >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, sizeof word);
        if (((word - 0x20 * c_eachByte) | word) & (0x80 * c_eachByte)) break;
        at += sizeof word;
    }
    while (at < text.size() && inRange(byteAt(text, at), 0x20, 0x7F)) ++at;
    return at;
}

void appendEscape(std::string& out, unsigned char c) {
    const char escape[] = {'\\', 'x', c_hexDigits[c >> 4], c_hexDigits[c & 0x0F]};
    out.append(escape, sizeof escape);
}

}  // namespace

std::size_t firstUnrepresentable(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while ((at = skipPrintableAscii(text, at)) < text.size()) {
        const unsigned char c = byteAt(text, at);
        if (c == '\t' || c == '\n' || c == '\r') {
            ++at;
            continue;
        }
        const std::size_t length = c < 0x80 ? 0 : characterLength(text, at);
        if (length == 0) return at;
        at += length;
    }
    return std::string_view::npos;
}

const char* representableText(const std::string& text, std::string& scratch) {
    std::size_t escaped = firstUnrepresentable(text);
    if (escaped == std::string_view::npos) return text.c_str();
    scratch.clear();
    std::size_t from = 0;
    do {
        scratch.append(text, from, escaped - from);
        appendEscape(scratch, byteAt(text, escaped));
        from = escaped + 1;
        escaped = firstUnrepresentable(text, from);
    } while (escaped != std::string_view::npos);
    scratch.append(text, from, std::string::npos);
    return scratch.c_str();
}

}  // namespace xmlfile
