#include "protocol/bodies/SubframeBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_xOffsetAt = 0;
constexpr std::size_t c_yOffsetAt = 2;
constexpr std::size_t c_xSizeAt = 4;
constexpr std::size_t c_ySizeAt = 6;
constexpr std::size_t c_binXAt = 8;
constexpr std::size_t c_binYAt = 9;
}  // namespace

std::shared_ptr<Buffer<char>> SubframeBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    char* out = buffer->data;
    utl::copy::to(out + c_xOffsetAt, xOffset);
    utl::copy::to(out + c_yOffsetAt, yOffset);
    utl::copy::to(out + c_xSizeAt, xSize);
    utl::copy::to(out + c_ySizeAt, ySize);
    utl::copy::to(out + c_binXAt, binX);
    utl::copy::to(out + c_binYAt, binY);
    return buffer;
}

void SubframeBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&xOffset, c_xOffsetAt);
    in.get(&yOffset, c_yOffsetAt);
    in.get(&xSize, c_xSizeAt);
    in.get(&ySize, c_ySizeAt);
    in.get(&binX, c_binXAt);
    in.get(&binY, c_binYAt);
}

std::string SubframeBody::describeWindow() const {
    return DataText("Response Data")
        .field(" | X Offset: ", xOffset)
        .field(" | Y Offset: ", yOffset)
        .field(" | Width: ", xSize)
        .field(" | Height: ", ySize)
        .field(" | X Binning: ", binX)
        .field(" | Y Binning: ", binY)
        .str();
}

}  // namespace qv::V1
