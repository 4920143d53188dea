#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xmlfile {

// Texts that reach an XML file from outside (a camera's answer, a host's string) may hold bytes
// that no XML 1.0 document can hold, and one such byte makes the whole file unreadable for a
// standard XML reader. Each such byte is written as the four visible characters "\xNN" (two
// upper-case hex digits), one escape per byte:
// - the control bytes 0x00 to 0x1F other than tab, line feed and carriage return;
// - every byte that is not part of a well-formed UTF-8 sequence: stray continuation bytes, lead
//   bytes without their continuation, overlong forms, surrogates (U+D800 to U+DFFF) and
//   anything above U+10FFFF;
// - the three bytes of each of the characters U+FFFE and U+FFFF.
// Everything else stays as it is, backslashes included: the escape is made to be seen, not to be
// undone.

// The position of the first byte from `from` (at most the text's size) on that must be escaped;
// npos when there is none.
std::size_t firstUnrepresentable(std::string_view text, std::size_t from = 0);

// `text` as XML can hold it, zero-terminated: `text` itself when it needs no escape, else its
// escaped form, built in `scratch` (whose room is kept for the next call). No zero byte is left
// inside, so the whole text survives an interface that takes a C string. Valid until `text` or
// `scratch` changes.
const char* representableText(const std::string& text, std::string& scratch);

}  // namespace xmlfile
