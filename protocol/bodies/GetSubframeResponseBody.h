#pragma once

#include "protocol/bodies/SubframeBody.h"

namespace qv::V1 {

// The readout window the camera uses. The on-chip-binning flag is not on the wire; only its
// accessors and the log text use it.
class GetSubframeResponseBody : public SubframeBody {
public:
    GetSubframeResponseBody() : SubframeBody(GetSubframeType, ResponseHeaderType) {}

    bool getOnChipBinning() const { return onChipBinning; }
    void setOnChipBinning(bool value) { onChipBinning = value; }

    bool onChipBinning = false;
};

}  // namespace qv::V1
