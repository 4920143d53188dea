#pragma once

#include <cstdint>

namespace qv {

// The configuration-flash commands; one byte on the wire, held as received.
enum ConfigControlCommand : std::uint32_t {
    flashReadStatus = 0,
    flashWriteStatus = 1,
    flashSectorErase = 2,
};

}  // namespace qv
