/*
 * Carries the flags through the table and the two texts by hand, because a row has a fixed width
 * while each text has its length in a separate byte. Both directions run the table first and then
 * handle the texts: getBuffer() adds them to the buffer the base made, parse() takes them from the
 * same bytes. The setters refuse long texts, but the text members are public, so writing clamps
 * once more.
 */
#include "protocol/bodies/GetNetworkResponseBody.h"

#include <algorithm>
#include <stdexcept>

#include "protocol/bodies/FieldTable.h"
#include "protocol/bodies/NetworkFields.h"

namespace qv::V1 {

namespace {

// The text of a length-prefixed field, its length clamped to the field and to what arrived. The
// text's own storage is reused: a field never holds more than 64 bytes.
void readText(const utl::FieldReader& in, std::size_t lengthAt, std::size_t textAt, std::size_t capacity,
              std::string& text) {
    // For the SSID, a length byte of 200 with only 10 bytes present from textAt gives min(200, 32,
    // 10) = 10.
    const std::size_t length = std::min({std::size_t{in.get<std::uint8_t>(lengthAt)}, capacity, in.available(textAt)});
    text.resize(length);
    in.bytes(text.data(), textAt, length);
}

void writeText(char* out, std::size_t lengthAt, std::size_t textAt, std::size_t capacity, const std::string& text) {
    // A 40-byte SSID assigned directly to the member goes out as length 32 with its first 32
    // bytes. Capacities are at most 64, so the cast to one byte loses nothing.
    const std::size_t length = std::min(text.size(), capacity);
    utl::copy::to(out + lengthAt, static_cast<std::uint8_t>(length));
    utl::copy::to(out + textAt, text.data(), length);
}

// The flags byte is the table's; the two texts follow their length fields.
using B = GetNetworkResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::flags>(network::c_flagsAt),
};
constexpr TableBody::Layout c_layout{"Response Data", network::c_length, c_rows};

}  // namespace

GetNetworkResponseBody::GetNetworkResponseBody() : TableBody(GetNetworkType, c_layout) {}

std::shared_ptr<Buffer<char>> GetNetworkResponseBody::getBuffer() const {
    auto buffer = TableBody::getBuffer();
    writeText(buffer->data, network::c_ssidLengthAt, network::c_ssidAt, network::c_ssidCapacity, ssid);
    writeText(buffer->data, network::c_passwordLengthAt, network::c_passwordAt, network::c_passwordCapacity,
              password);
    return buffer;
}

void GetNetworkResponseBody::parse(const char* data, std::size_t size) {
    TableBody::parse(data, size);
    const utl::FieldReader in(data, size);
    readText(in, network::c_ssidLengthAt, network::c_ssidAt, network::c_ssidCapacity, ssid);
    readText(in, network::c_passwordLengthAt, network::c_passwordAt, network::c_passwordCapacity, password);
}

std::string GetNetworkResponseBody::getMessageDataString() const {
    // The password is not passed on, so the log text cannot contain it.
    return network::settingsText(layout().head(), ssid, flags);
}

void GetNetworkResponseBody::setSsid(std::string text) {
    // The size counts bytes: 20 letters of two UTF-8 bytes each make 40 and are refused.
    if (text.size() > network::c_ssidCapacity) {
        throw std::runtime_error("Invalid SSID length: '" + text + "' uses " + std::to_string(text.size()) +
                                 "/32 available characters.");
    }
    ssid = std::move(text);
}

void GetNetworkResponseBody::setPassword(std::string text) {
    if (text.size() > network::c_passwordCapacity) {
        throw std::runtime_error(std::string("Invalid password length: '") + network::c_passwordMask + "' uses " +
                                 std::to_string(text.size()) + "/64 available characters.");
    }
    password = std::move(text);
}

}  // namespace qv::V1
