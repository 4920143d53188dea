#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Asks for configuration data, 5 bytes: the data length, then the flash address.
class ConfigDataDownloadRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 5;

    ConfigDataDownloadRequestBody();

    std::uint8_t dataLength = 0;
    std::uint32_t address = 0;
};

}  // namespace qv::V1
