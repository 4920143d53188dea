/*
 * Turns an override text into a vendor and product pair, falling back to the default pair when the
 * variable is unset or does not parse.
 */
#include "comm/FtdiBridgeId.h"

#include <cctype>
#include <cstdlib>

namespace ftdi {

namespace {

// One to four hexadecimal digits, nothing else.
std::optional<std::uint16_t> parseHexWord(const std::string& text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    std::uint16_t value = 0;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        // Each digit moves the earlier ones up four bits: 6014 goes through 0x6, 0x60 and 0x601 to
        // 0x6014.
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

}  // namespace

std::optional<BridgeId> parseBridgeId(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto vendor = parseHexWord(text.substr(0, colon));
    // A second colon lands in this part and is refused there: 1:2:3 leaves 2:3.
    const auto product = parseHexWord(text.substr(colon + 1));
    if (!vendor || !product) return std::nullopt;
    return BridgeId{*vendor, *product};
}

BridgeId configuredBridgeId() {
    const char* text = std::getenv(c_bridgeIdVariable);
    if (!text) return c_defaultBridgeId;
    return parseBridgeId(text).value_or(c_defaultBridgeId);
}

}  // namespace ftdi
