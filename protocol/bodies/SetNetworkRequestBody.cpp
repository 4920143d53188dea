/*
 * Maps the Wi-Fi settings request onto its 99 bytes and converts between strings and fixed-width
 * fields. Each setter updates a field and its length together, the table carries the two as
 * separate rows, and the getters join them again. The log text bypasses the table, so the raw
 * password field stays out of it.
 */
#include "protocol/bodies/SetNetworkRequestBody.h"

#include <algorithm>
#include <cstring>

#include "protocol/bodies/FieldTable.h"
#include "protocol/bodies/NetworkFields.h"

namespace qv::V1 {

namespace {

// The arrays use the class's capacities but the rows use the namespace's offsets, so a difference
// between them would make fields overlap or leave gaps.
static_assert(SetNetworkRequestBody::c_ssidCapacity == network::c_ssidCapacity, "one SSID field width");
static_assert(SetNetworkRequestBody::c_passwordCapacity == network::c_passwordCapacity,
              "one password field width");

// Zeroes the whole field, then copies as much of `text` as fits; answers the bytes copied.
std::uint8_t fillField(char* field, std::size_t capacity, const std::string& text) {
    // A 40-character SSID is cut to 32 bytes and leaves no terminator; one of 5 characters is
    // followed by 27 zeros.
    const std::size_t used = std::min(text.size(), capacity);
    // Clearing first removes the end of a longer earlier text.
    std::memset(field, 0, capacity);
    std::memcpy(field, text.data(), used);
    return static_cast<std::uint8_t>(used);
}

std::string fieldText(const char* field, std::size_t capacity, std::uint8_t length) {
    // The length may come from the wire, so it is capped: 200 for the SSID reads 32 bytes.
    return std::string(field, std::min<std::size_t>(length, capacity));
}

// The texts travel in their whole fields; the log text is the one both network bodies share.
using B = SetNetworkRequestBody;
// The SSID spans bytes 3-34 and the password 35-98, which completes the 99 bytes.
constexpr TableBody::Row c_rows[] = {
    table::field<&B::flags>(network::c_flagsAt),
    table::field<&B::ssidLength>(network::c_ssidLengthAt),
    table::field<&B::passwordLength>(network::c_passwordLengthAt),
    table::field<&B::ssid>(network::c_ssidAt),
    table::field<&B::password>(network::c_passwordAt),
};
constexpr TableBody::Layout c_layout{"Request Data", network::c_length, c_rows};

}  // namespace

SetNetworkRequestBody::SetNetworkRequestBody() : TableBody(SetNetworkType, c_layout) {}

std::string SetNetworkRequestBody::getMessageDataString() const {
    return network::settingsText(layout().head(), getSsid(), flags);
}

void SetNetworkRequestBody::setSsid(std::string text) {
    ssidLength = fillField(ssid, c_ssidCapacity, text);
}

std::string SetNetworkRequestBody::getSsid() const {
    return fieldText(ssid, c_ssidCapacity, ssidLength);
}

void SetNetworkRequestBody::setPassword(std::string text) {
    passwordLength = fillField(password, c_passwordCapacity, text);
}

std::string SetNetworkRequestBody::getPassword() const {
    return fieldText(password, c_passwordCapacity, passwordLength);
}

}  // namespace qv::V1
