#include "protocol/bodies/AOInitResponseBody.h"

#include "protocol/DataText.h"
#include "protocol/bodies/CodeTexts.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_modelAt = 0;
}

AOInitResponseBody::AOInitResponseBody() : BaseBody(AOInitType) {}

AOInitResponseBody::AOInitResponseBody(std::shared_ptr<Buffer<char>> buffer) : AOInitResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> AOInitResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_modelAt, static_cast<std::uint8_t>(model));
    return buffer;
}

void AOInitResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    model = static_cast<qv::IAO::Model>(in.get<std::uint8_t>(c_modelAt));
}

std::string AOInitResponseBody::getMessageDataString() const {
    return DataText("Response Data").field(" | AO Model: ", texts::adaptiveOpticsModel(model)).str();
}

}  // namespace qv::V1
