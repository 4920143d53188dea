#include "protocol/bodies/PulseGuideRequestBody.h"

#include "protocol/DataText.h"
#include "protocol/bodies/CodeTexts.h"
#include "util/FieldReader.h"
#include "util/convert.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_directionAt = 0;
constexpr std::size_t c_durationAt = 1;
constexpr std::size_t c_abortAt = 5;
}  // namespace

PulseGuideRequestBody::PulseGuideRequestBody() : BaseBody(PulseGuideType) {}

std::shared_ptr<Buffer<char>> PulseGuideRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_directionAt, static_cast<std::uint8_t>(direction));
    utl::copy::to(buffer->data + c_durationAt, duration);
    utl::copy::to(buffer->data + c_abortAt, abort);
    return buffer;
}

void PulseGuideRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    direction = static_cast<qv::EPulseGuideDirection>(in.get<std::uint8_t>(c_directionAt));
    in.get(&duration, c_durationAt);
    in.get(&abort, c_abortAt);
}

std::string PulseGuideRequestBody::getMessageDataString() const {
    return DataText("Request Data")
        .field(" | Direction: ", texts::pulseGuideDirection(utl::convert::asWireByte(direction)))
        .field(" | Duration: ", static_cast<std::int32_t>(duration))
        .field(" | Abort: ", abort)
        .str();
}

}  // namespace qv::V1
