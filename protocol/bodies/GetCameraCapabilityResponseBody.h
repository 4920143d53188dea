#pragma once

#include <cstdint>

#include "ICamera.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Whether the camera supports one capability, 3 bytes: the capability code, then a 16-bit value
// that counts as enabled when it is not 0. `enabled` is written as the value 0 or 1.
class GetCameraCapabilityResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 3;

    GetCameraCapabilityResponseBody();
    explicit GetCameraCapabilityResponseBody(ByteBuffer buffer) : GetCameraCapabilityResponseBody() {
        setBuffer(buffer);
    }

    qv::ICamera::Capability capability = qv::ICamera::InvalidCameraCapability;
    bool enabled = false;
};

}  // namespace qv::V1
