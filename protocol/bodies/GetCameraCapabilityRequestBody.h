#pragma once

#include <cstdint>

#include "ICamera.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Asks whether the camera supports one capability, 1 byte: the capability code.
class GetCameraCapabilityRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    GetCameraCapabilityRequestBody();
    explicit GetCameraCapabilityRequestBody(ByteBuffer buffer) : GetCameraCapabilityRequestBody() { setBuffer(buffer); }

    // The low 8 bits go on the wire.
    qv::ICamera::Capability capability = qv::ICamera::InvalidCameraCapability;
};

}  // namespace qv::V1
