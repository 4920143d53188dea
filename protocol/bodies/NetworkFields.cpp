/*
 * Packs and unpacks the flags byte of the Wi-Fi settings and builds the log text from it. The text
 * is given no password at all, just the fixed mask.
 */
#include "protocol/bodies/NetworkFields.h"

#include "protocol/DataText.h"
#include "protocol/bodies/CodeTexts.h"

namespace qv::V1::network {

unsigned char withMode(unsigned char flags, qv::ENetworkMode mode) {
    // Flags 0xC3 with mode 2 become 0xC0 | 0x02 = 0xC2. Masking the mode as well keeps a value
    // above 15 out of the two flag bits.
    return static_cast<unsigned char>((flags & ~c_modeBits) | (static_cast<unsigned>(mode) & c_modeBits));
}

qv::ENetworkMode modeOf(unsigned char flags) {
    return static_cast<qv::ENetworkMode>(flags & c_modeBits);
}

bool usaCanadaModeOf(unsigned char flags) {
    return (flags & c_usaCanadaFlag) != 0;
}

bool hexPasswordOf(unsigned char flags) {
    return (flags & c_hexPasswordFlag) != 0;
}

std::string settingsText(const char* head, const std::string& ssid, unsigned char flags) {
    return DataText(head)
        .field(" | SSID: ", ssid)
        .field(" | Password: ", c_passwordMask)
        .field(" | Network Mode: ", texts::networkMode(modeOf(flags)))
        .field(" | USA/Canada Mode: ", usaCanadaModeOf(flags))
        .field(" | Hex Password: ", hexPasswordOf(flags))
        .str();
}

}  // namespace qv::V1::network
