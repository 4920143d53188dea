#include "protocol/bodies/GetSubframeResponseBody.h"

#include "protocol/DataText.h"

namespace qv::V1 {

GetSubframeResponseBody::GetSubframeResponseBody() : SubframeBody(GetSubframeType) {}

std::string GetSubframeResponseBody::getMessageDataString() const {
    return describeWindow() + DataText("").field(" | On Chip Binning: ", onChipBinning).str();
}

}  // namespace qv::V1
