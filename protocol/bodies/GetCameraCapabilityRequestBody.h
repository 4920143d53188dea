#pragma once

#include <memory>

#include "ICamera.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Asks whether the camera supports one capability, 1 byte: the capability code.
class GetCameraCapabilityRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    GetCameraCapabilityRequestBody();
    explicit GetCameraCapabilityRequestBody(std::shared_ptr<Buffer<char>> buffer);

    // The low 8 bits go on the wire.
    qv::ICamera::Capability capability = qv::ICamera::InvalidCameraCapability;
};

}  // namespace qv::V1
