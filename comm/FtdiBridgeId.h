#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ftdi {

// The USB vendor and product identifiers of the camera bridge.
struct BridgeId {
    std::uint16_t vendor;
    std::uint16_t product;
};

// FTDI's identifiers of its single-channel high-speed FIFO bridge.
constexpr BridgeId c_defaultBridgeId{0x0403, 0x6014};

// Environment variable that overrides the identifiers, written "VVVV:PPPP" in hexadecimal
// (for example 0403:6014).
constexpr const char* c_bridgeIdVariable = "QVAPI_USB_VID_PID";

// Reads "VVVV:PPPP"; anything else gives nothing.
std::optional<BridgeId> parseBridgeId(const std::string& text);

// The identifiers from the environment variable when it holds a valid pair, otherwise the default.
BridgeId configuredBridgeId();

}  // namespace ftdi
