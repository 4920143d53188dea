#include "protocol/bodies/FWGotoRequestBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_positionAt = 0;
}

FWGotoRequestBody::FWGotoRequestBody() : BaseBody(FWGotoType) {}

std::shared_ptr<Buffer<char>> FWGotoRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_positionAt, position);
    return buffer;
}

void FWGotoRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&position, c_positionAt);
}

std::string FWGotoRequestBody::getMessageDataString() const {
    return DataText("Request Data").field(" | New FW Position: ", position).str();
}

}  // namespace qv::V1
