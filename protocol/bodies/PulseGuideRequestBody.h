#pragma once

#include <cstdint>

#include "Guiding.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// A guide pulse, 6 bytes: direction, duration (in the camera's unit, passed through) and the abort flag.
class PulseGuideRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 6;

    PulseGuideRequestBody();

    qv::EPulseGuideDirection direction = qv::eNorth;  // one byte on the wire
    std::uint32_t duration = 0;
    bool abort = false;
};

}  // namespace qv::V1
