#pragma once

#include <cstdint>

namespace qv {

// The camera's Wi-Fi mode; four bits on the wire, held as received (5 to 15 have no name).
enum ENetworkMode : std::uint32_t {
    eAdHoc = 0,
    eOpen = 1,
    eWEP = 2,
    eWPA = 3,
    eWPA2 = 4,
};

// The camera's Wi-Fi settings.
struct TNetworkSettings {
    std::uint32_t ssidLength = 0;      // bytes of `ssid` in use, at most 32
    std::uint32_t passwordLength = 0;  // bytes of `password` in use, at most 64
    ENetworkMode mode = eAdHoc;
    char ssid[32] = {};      // not zero-terminated when all 32 bytes are in use
    char password[64] = {};  // not zero-terminated when all 64 bytes are in use
    bool usaCanadaMode = false;
    bool hexPassword = false;
};

}  // namespace qv
