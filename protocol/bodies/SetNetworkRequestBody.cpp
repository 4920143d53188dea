#include "protocol/bodies/SetNetworkRequestBody.h"

#include <algorithm>
#include <cstring>

#include "protocol/bodies/NetworkFields.h"
#include "util/FieldReader.h"
#include "util/bitwise.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {

static_assert(SetNetworkRequestBody::c_ssidCapacity == network::c_ssidCapacity, "one SSID field width");
static_assert(SetNetworkRequestBody::c_passwordCapacity == network::c_passwordCapacity,
              "one password field width");

// Zeroes the whole field, then copies as much of `text` as fits; answers the bytes copied.
std::uint8_t fillField(char* field, std::size_t capacity, const std::string& text) {
    const std::size_t used = std::min(text.size(), capacity);
    std::memset(field, 0, capacity);
    std::memcpy(field, text.data(), used);
    return static_cast<std::uint8_t>(used);
}

std::string fieldText(const char* field, std::size_t capacity, std::uint8_t length) {
    return std::string(field, std::min<std::size_t>(length, capacity));
}

}  // namespace

SetNetworkRequestBody::SetNetworkRequestBody() : BaseBody(SetNetworkType) {}

std::uint64_t SetNetworkRequestBody::getBufferLength() const {
    return network::c_length;
}

std::shared_ptr<Buffer<char>> SetNetworkRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(network::c_length);
    char* out = buffer->data;
    utl::copy::to(out + network::c_flagsAt, flags);
    utl::copy::to(out + network::c_ssidLengthAt, ssidLength);
    utl::copy::to(out + network::c_passwordLengthAt, passwordLength);
    utl::copy::to(out + network::c_ssidAt, ssid, c_ssidCapacity);
    utl::copy::to(out + network::c_passwordAt, password, c_passwordCapacity);
    return buffer;
}

void SetNetworkRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&flags, network::c_flagsAt);
    in.get(&ssidLength, network::c_ssidLengthAt);
    in.get(&passwordLength, network::c_passwordLengthAt);
    in.bytes(ssid, network::c_ssidAt, c_ssidCapacity);
    in.bytes(password, network::c_passwordAt, c_passwordCapacity);
}

std::string SetNetworkRequestBody::getMessageDataString() const {
    return network::settingsText("Request Data", getSsid(), flags);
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

void SetNetworkRequestBody::setNetworkMode(qv::ENetworkMode mode) {
    flags = network::withMode(flags, mode);
}

qv::ENetworkMode SetNetworkRequestBody::getNetworkMode() const {
    return network::modeOf(flags);
}

void SetNetworkRequestBody::setUsaCanadaMode(bool on) {
    flags = utl::bitwise::set_flag_to(flags, network::c_usaCanadaFlag, on);
}

bool SetNetworkRequestBody::getUsaCanadaMode() const {
    return network::usaCanadaModeOf(flags);
}

void SetNetworkRequestBody::setHexPassword(bool on) {
    flags = utl::bitwise::set_flag_to(flags, network::c_hexPasswordFlag, on);
}

bool SetNetworkRequestBody::getHexPassword() const {
    return network::hexPasswordOf(flags);
}

}  // namespace qv::V1
