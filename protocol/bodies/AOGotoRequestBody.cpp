#include "protocol/bodies/AOGotoRequestBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_tipAt = 0;
constexpr std::size_t c_tiltAt = 2;
}  // namespace

AOGotoRequestBody::AOGotoRequestBody() : BaseBody(AOGotoType) {}

AOGotoRequestBody::AOGotoRequestBody(std::shared_ptr<Buffer<char>> buffer) : AOGotoRequestBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> AOGotoRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_tipAt, tip);
    utl::copy::to(buffer->data + c_tiltAt, tilt);
    return buffer;
}

void AOGotoRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&tip, c_tipAt);
    in.get(&tilt, c_tiltAt);
}

std::string AOGotoRequestBody::getMessageDataString() const {
    return DataText("Request Data").field(" | Tip: ", tip).field(" | Tilt: ", tilt).str();
}

}  // namespace qv::V1
