#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "NetworkSettings.h"
#include "protocol/bodies/NetworkFields.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The camera's Wi-Fi settings, 99 bytes in the SetNetwork layout; the SSID and password are
// held as texts.
class GetNetworkResponseBody : public TableBody, public network::FlagAccessors<GetNetworkResponseBody> {
public:
    GetNetworkResponseBody();
    explicit GetNetworkResponseBody(ByteBuffer buffer) : GetNetworkResponseBody() { setBuffer(buffer); }

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    // The two lengths come from the camera: each is clamped to its field (32 and 64 bytes) and
    // to the bytes that arrived, so the SSID never takes in bytes of the password field.
    void parse(const char* data, std::size_t size) override;
    std::string getMessageDataString() const override;

    // Refuse texts longer than their field with a std::runtime_error and keep the stored one;
    // the password's error shows the mask, never the password.
    void setSsid(std::string ssid);
    void setPassword(std::string password);

    std::uint8_t flags = 0;
    std::string ssid;
    std::string password;
};

}  // namespace qv::V1
