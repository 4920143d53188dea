#pragma once

#include <cstdint>

#include "ISensor.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Tells the mechanical shutter what to do.
class ShutterControlRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    ShutterControlRequestBody();

    qv::ShutterActions action = qv::InitializeShutter;
};

}  // namespace qv::V1
