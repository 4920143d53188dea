#include "protocol/bodies/SetFanSpeedRequestBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_fanSpeedAt = 0;
}

SetFanSpeedRequestBody::SetFanSpeedRequestBody() : BaseBody(SetFanSpeedType) {}

std::shared_ptr<Buffer<char>> SetFanSpeedRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_fanSpeedAt, fanSpeed);
    return buffer;
}

void SetFanSpeedRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&fanSpeed, c_fanSpeedAt);
}

std::string SetFanSpeedRequestBody::getMessageDataString() const {
    return DataText("Request Data").field(" | Fan Speed: ", fanSpeed).str();
}

}  // namespace qv::V1
