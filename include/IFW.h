#pragma once

#include <cstdint>

#include "Export.h"

namespace qv {

// The camera's filter wheel as the host sees it. This header holds its enumerations.
class QV_API IFW {
public:
    // The wheel model. Every value from 19 on, 255 (no model reported yet) included, is invalid.
    enum Model : std::uint32_t {
        UnknownFWModel = 0,
        FWM_01 = 1,
        FWM_02 = 2,
        FWM_03 = 3,
        FWM_04 = 4,
        FWM_05 = 5,
        FWM_06 = 6,
        FWM_07 = 7,
        FWM_08 = 8,
        FWM_09 = 9,
        FWM_10 = 10,
        FWM_11 = 11,
        FWM_12 = 12,
        FWM_13 = 13,
        FWM_14 = 14,
        FWM_15 = 15,
        FWM_16 = 16,
        FWM_17 = 17,
        FWM_18 = 18,
    };

    // The wheel's state; held as received.
    enum Status : std::uint32_t {
        FWIdle = 0,
        FWBusy = 1,
        FWError = 2,
        InvalidFWStatus = 255,  // no status received yet
    };
};

}  // namespace qv
