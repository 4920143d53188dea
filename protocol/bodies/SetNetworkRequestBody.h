#pragma once

#include <cstdint>
#include <string>

#include "NetworkSettings.h"
#include "protocol/bodies/NetworkFields.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Sets the camera's Wi-Fi settings, 99 bytes: flags, the two lengths, the 32-byte SSID field and
// the 64-byte password field, each zero-filled behind its text. Parsing keeps both lengths as
// received; the getters never read past the fields.
class SetNetworkRequestBody : public TableBody, public network::FlagAccessors<SetNetworkRequestBody> {
public:
    static constexpr std::uint64_t c_ssidCapacity = 32;
    static constexpr std::uint64_t c_passwordCapacity = 64;

    SetNetworkRequestBody();

    // The password shows as its mask.
    std::string getMessageDataString() const override;

    // Texts longer than their field are cut to it.
    void setSsid(std::string ssid);
    std::string getSsid() const;
    void setPassword(std::string password);
    std::string getPassword() const;

    std::uint8_t ssidLength = 0;
    std::uint8_t passwordLength = 0;
    char ssid[c_ssidCapacity] = {};
    char password[c_passwordCapacity] = {};
    std::uint8_t flags = 0;
};

}  // namespace qv::V1
