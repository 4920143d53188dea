#pragma once

#include <cstdint>

namespace qv {

// The configuration-flash commands; one byte on the wire, held as received.
enum ConfigControlCommand : std::uint32_t {
    flashReadStatus = 0,
    flashWriteStatus = 1,
    flashSectorErase = 2,
};

namespace ConfigData {

// A configuration-data download: how many bytes (only the low 8 bits are sent) from which address.
struct Query {
    std::uint32_t dataLength = 0;
    std::uint32_t address = 0;
};

}  // namespace ConfigData

}  // namespace qv
