/*
 * Maps an exposure request to its table and decides what happens to the flags byte. Parsing stores
 * the byte as it came, the setters change one flag each and copying masks it, so a parsed body and
 * its copy can serialise differently.
 */
#include "protocol/bodies/StartExposureRequestBody.h"

#include "protocol/bodies/FieldTable.h"
#include "util/bitwise.h"

namespace qv::V1 {

namespace {
// The flag is a template argument, so each instance is a plain function of the flags byte that a
// table row can name.
template <std::uint8_t Flag>
bool hasFlag(std::uint8_t flags) {
    return (flags & Flag) != 0;
}

// The flags byte is read and written whole, all eight bits, and logged flag by flag. This
// request's text begins with "Response Data", and "Expposure" is the log's spelling.
using B = StartExposureRequestBody;
// Rows stand in log order, not wire order: the channels at offset 5 are logged before the flags at
// offset 4.
constexpr TableBody::Row c_rows[] = {
    table::field<&B::exposureDuration>(0, " | Expposure Duration: "),
    table::field<&B::readoutChannels>(5, " | Readout Channels: "),
    table::field<&B::flags>(4),
    table::shown<&B::flags, hasFlag<B::c_lightFrameFlag>>(" | Light Frame: "),
    table::shown<&B::flags, hasFlag<B::c_triggerModeFlag>>(" | Trigger Mode: "),
    table::shown<&B::flags, hasFlag<B::c_rbiEnabledFlag>>(" | Rbi Enabled: "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

StartExposureRequestBody::StartExposureRequestBody() : TableBody(StartExposureType, c_layout) {}

// The base copy carries the layout over; the assignment then applies the flag mask, so both ways
// of copying follow one rule.
StartExposureRequestBody::StartExposureRequestBody(const StartExposureRequestBody& other) : TableBody(other) {
    *this = other;
}

StartExposureRequestBody& StartExposureRequestBody::operator=(const StartExposureRequestBody& other) {
    TableBody::operator=(other);
    exposureDuration = other.exposureDuration;
    // A parsed 0xF5 is copied as 0xF5 & 0x07 = 0x05. Assigning a body to itself drops the extra
    // bits too.
    flags = other.flags & c_knownFlags;
    readoutChannels = other.readoutChannels;
    return *this;
}

void StartExposureRequestBody::setIsLightFrame(bool value) {
    flags = utl::bitwise::set_flag_to(flags, c_lightFrameFlag, value);
}

void StartExposureRequestBody::setIsTriggerMode(bool value) {
    flags = utl::bitwise::set_flag_to(flags, c_triggerModeFlag, value);
}

void StartExposureRequestBody::setIsRbiEnabled(bool value) {
    flags = utl::bitwise::set_flag_to(flags, c_rbiEnabledFlag, value);
}

}  // namespace qv::V1
