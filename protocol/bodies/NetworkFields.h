#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "NetworkSettings.h"
#include "util/bitwise.h"

// The 99-byte Wi-Fi settings payload that the SetNetwork request and the GetNetwork response
// share, and the rules both bodies follow for its flags byte and its log text.
namespace qv::V1::network {

constexpr std::uint64_t c_length = 99;
constexpr std::size_t c_flagsAt = 0;
constexpr std::size_t c_ssidLengthAt = 1;
constexpr std::size_t c_passwordLengthAt = 2;
constexpr std::size_t c_ssidAt = 3;
constexpr std::size_t c_passwordAt = 35;
constexpr std::size_t c_ssidCapacity = 32;
constexpr std::size_t c_passwordCapacity = 64;

// Flags byte: bits 0-3 the network mode, bit 6 the USA/Canada mode, bit 7 the hex-password flag.
constexpr unsigned char c_modeBits = 0x0F;
constexpr unsigned char c_usaCanadaFlag = 0x40;
constexpr unsigned char c_hexPasswordFlag = 0x80;

// What every text shows in place of a Wi-Fi password, whatever the password is.
constexpr const char* c_passwordMask = "********";

// `flags` with its mode bits replaced by the low 4 bits of `mode`; the other bits stay.
unsigned char withMode(unsigned char flags, qv::ENetworkMode mode);
qv::ENetworkMode modeOf(unsigned char flags);
bool usaCanadaModeOf(unsigned char flags);
bool hexPasswordOf(unsigned char flags);

// The log text of either body; the password is never part of it.
std::string settingsText(const char* head, const std::string& ssid, unsigned char flags);

// The flag accessors of both bodies, over the body's `flags` byte; each leaves the other bits of
// the byte as they are.
template <class Body>
class FlagAccessors {
public:
    void setNetworkMode(qv::ENetworkMode mode) { flagsByte() = withMode(flagsByte(), mode); }
    qv::ENetworkMode getNetworkMode() const { return modeOf(flagsByte()); }
    void setUsaCanadaMode(bool on) { flagsByte() = utl::bitwise::set_flag_to(flagsByte(), c_usaCanadaFlag, on); }
    bool getUsaCanadaMode() const { return usaCanadaModeOf(flagsByte()); }
    void setHexPassword(bool on) { flagsByte() = utl::bitwise::set_flag_to(flagsByte(), c_hexPasswordFlag, on); }
    bool getHexPassword() const { return hexPasswordOf(flagsByte()); }

private:
    std::uint8_t& flagsByte() { return static_cast<Body&>(*this).flags; }
    std::uint8_t flagsByte() const { return static_cast<const Body&>(*this).flags; }
};

}  // namespace qv::V1::network
