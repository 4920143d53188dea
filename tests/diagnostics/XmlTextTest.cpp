#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diagnostics/XmlText.h"

namespace {

std::string escapeOf(unsigned char c) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

// Texts are checked eight bytes at a time where they are plain: every byte value, alone amid
// printable ASCII, at every place in and across such words.
TEST(XmlText, EveryLoneByteAtEveryPlace) {
    for (int value = 0; value < 256; ++value) {
        const auto c = static_cast<unsigned char>(value);
        // No single byte from 0x80 on is UTF-8 on its own.
        const bool escaped = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c >= 0x80;
        for (std::size_t at = 0; at < 18; ++at) {
            std::string text(20, 'a');
            text[at] = static_cast<char>(c);
            std::string expected = text;
            if (escaped) expected.replace(at, 1, escapeOf(c));
            std::string scratch;
            const char* result = xmlfile::representableText(text, scratch);
            ASSERT_EQ(std::string(result), expected) << "byte " << value << " at " << at;
            ASSERT_EQ(xmlfile::firstUnrepresentable(text), escaped ? at : std::string_view::npos)
                << "byte " << value << " at " << at;
            if (!escaped) {
                EXPECT_EQ(result, text.c_str()) << "a text that needs no escape is not copied";
            }
        }
    }
}

TEST(XmlText, EscapesFollowOneAnotherAndTheScratchIsReused) {
    std::string scratch;
    const std::string first = std::string("\0\0x\xFF", 4);
    EXPECT_STREQ(xmlfile::representableText(first, scratch), R"(\x00\x00x\xFF)");
    EXPECT_STREQ(xmlfile::representableText("\x01", scratch), R"(\x01)");
    EXPECT_STREQ(xmlfile::representableText("", scratch), "");
    EXPECT_EQ(xmlfile::firstUnrepresentable("ab\x01", 3), std::string_view::npos);
}

}  // namespace
