#pragma once

#include <cstdint>

namespace qv {

// The direction of a guide pulse; one byte on the wire, held as received.
enum EPulseGuideDirection : std::uint32_t {
    eNorth = 0,
    eSouth = 1,
    eEast = 2,
    eWest = 3,
};

}  // namespace qv
