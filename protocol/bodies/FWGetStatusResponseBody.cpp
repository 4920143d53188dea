#include "protocol/bodies/FWGetStatusResponseBody.h"

#include "protocol/DataText.h"
#include "protocol/bodies/CodeTexts.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_statusAt = 0;
}

FWGetStatusResponseBody::FWGetStatusResponseBody() : BaseBody(FWGetStatusType) {}

FWGetStatusResponseBody::FWGetStatusResponseBody(std::shared_ptr<Buffer<char>> buffer) : FWGetStatusResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> FWGetStatusResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_statusAt, static_cast<std::uint8_t>(status));
    return buffer;
}

void FWGetStatusResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    status = static_cast<qv::IFW::Status>(in.get<std::uint8_t>(c_statusAt));
}

std::string FWGetStatusResponseBody::getMessageDataString() const {
    return DataText("Response Data").field(" | Filter Wheel Status: ", texts::filterWheelStatus(status)).str();
}

}  // namespace qv::V1
