/*
 * Passes the subframe body type and the response direction to the shared base.
 */
#include "protocol/bodies/GetSubframeResponseBody.h"

namespace qv::V1 {

GetSubframeResponseBody::GetSubframeResponseBody() : SubframeBody(GetSubframeType, ResponseHeaderType) {}

}  // namespace qv::V1
