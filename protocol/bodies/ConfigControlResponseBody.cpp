#include "protocol/bodies/ConfigControlResponseBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_statusAt = 0;
}

ConfigControlResponseBody::ConfigControlResponseBody() : BaseBody(ConfigControlType) {}

ConfigControlResponseBody::ConfigControlResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : ConfigControlResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> ConfigControlResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_statusAt, status);
    return buffer;
}

void ConfigControlResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&status, c_statusAt);
}

std::string ConfigControlResponseBody::getMessageDataString() const {
    return DataText("Response Data").field(" | Status Request: ", status).str();
}

}  // namespace qv::V1
