#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ICamera.h"
#include "protocol/BaseBody.h"

namespace qv::V1 {

// Asks whether the camera supports one capability, 1 byte: the capability code.
class GetCameraCapabilityRequestBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 1;

    GetCameraCapabilityRequestBody();
    explicit GetCameraCapabilityRequestBody(std::shared_ptr<Buffer<char>> buffer);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    // The low 8 bits go on the wire.
    qv::ICamera::Capability capability = qv::ICamera::InvalidCameraCapability;
};

}  // namespace qv::V1
