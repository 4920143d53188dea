/*
 * Selects the request side of the shared readout-window layout.
 */
#include "protocol/bodies/SetSubframeRequestBody.h"

namespace qv::V1 {

SetSubframeRequestBody::SetSubframeRequestBody() : SubframeBody(SetSubframeType, RequestHeaderType) {}

}  // namespace qv::V1
