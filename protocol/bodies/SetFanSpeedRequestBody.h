#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Sets the fan speed, 1 byte. The library passes the value through; no operation sends it.
class SetFanSpeedRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    SetFanSpeedRequestBody();

    std::uint8_t fanSpeed = 0;
};

}  // namespace qv::V1
