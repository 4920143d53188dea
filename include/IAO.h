#pragma once

#include <cstdint>

#include "Export.h"

namespace qv {

// The camera's adaptive-optics (tip/tilt) unit as the host sees it. This header holds its
// enumerations.
class QV_API IAO {
public:
    // The unit model; held as received.
    enum Model : std::uint32_t {
        UnknownAOModel = 0,
        AOM_1 = 1,
        AOM_2 = 2,
        InvalidAOModel = 255,  // no model received yet
    };

    // The unit's state; held as received.
    enum Status : std::uint32_t {
        AOIdle = 0,
        AOBusy = 1,
        AOError = 2,
        InvalidAOStatus = 255,  // no status received yet
    };
};

}  // namespace qv
