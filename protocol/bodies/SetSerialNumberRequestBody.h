#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Writes the camera's serial word, 4 bytes. Its text starts with "Response Data" although this
// is a request: that is the text the log expects.
class SetSerialNumberRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 4;

    SetSerialNumberRequestBody();

    std::uint32_t serialNumber = 0;
};

}  // namespace qv::V1
