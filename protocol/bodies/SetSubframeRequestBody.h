#pragma once

#include "protocol/bodies/SubframeBody.h"

namespace qv::V1 {

// Changes the readout window. Its log text, too, begins with "Response Data".
class SetSubframeRequestBody : public SubframeBody {
public:
    SetSubframeRequestBody() : SubframeBody(SetSubframeType, RequestHeaderType) {}
};

}  // namespace qv::V1
