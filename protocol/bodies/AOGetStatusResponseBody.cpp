#include "protocol/bodies/AOGetStatusResponseBody.h"

#include "protocol/DataText.h"
#include "protocol/bodies/CodeTexts.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_statusAt = 0;
}

AOGetStatusResponseBody::AOGetStatusResponseBody() : BaseBody(AOGetStatusType) {}

AOGetStatusResponseBody::AOGetStatusResponseBody(std::shared_ptr<Buffer<char>> buffer) : AOGetStatusResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> AOGetStatusResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_statusAt, static_cast<std::uint8_t>(status));
    return buffer;
}

void AOGetStatusResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    status = static_cast<qv::IAO::Status>(in.get<std::uint8_t>(c_statusAt));
}

std::string AOGetStatusResponseBody::getMessageDataString() const {
    return DataText("Response Data").field(" | AO Status: ", texts::adaptiveOpticsStatus(status)).str();
}

}  // namespace qv::V1
