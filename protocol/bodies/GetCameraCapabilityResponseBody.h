#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ICamera.h"
#include "protocol/BaseBody.h"

namespace qv::V1 {

// Whether the camera supports one capability, 3 bytes: the capability code, then a 16-bit value
// that counts as enabled when it is not 0.
class GetCameraCapabilityResponseBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 3;

    GetCameraCapabilityResponseBody();
    explicit GetCameraCapabilityResponseBody(std::shared_ptr<Buffer<char>> buffer);

    // Writes `enabled` as the 16-bit value 0 or 1.
    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    qv::ICamera::Capability capability = qv::ICamera::InvalidCameraCapability;
    bool enabled = false;
};

}  // namespace qv::V1
