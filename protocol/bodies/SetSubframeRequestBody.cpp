#include "protocol/bodies/SetSubframeRequestBody.h"

namespace qv::V1 {

SetSubframeRequestBody::SetSubframeRequestBody() : SubframeBody(SetSubframeType) {}

}  // namespace qv::V1
