#include "protocol/bodies/ShutterControlRequestBody.h"

#include "protocol/DataText.h"
#include "protocol/bodies/SensorTexts.h"
#include "util/FieldReader.h"

namespace qv::V1 {

ShutterControlRequestBody::ShutterControlRequestBody() : BaseBody(ShutterControlType) {}

std::shared_ptr<Buffer<char>> ShutterControlRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data, static_cast<std::uint8_t>(action));
    return buffer;
}

void ShutterControlRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    utl::FieldReader(buffer).get(&action, 0);
}

std::string ShutterControlRequestBody::getMessageDataString() const {
    return DataText("Request Data").field(" | Shutter Action: ", texts::shutterActionText(action)).str();
}

}  // namespace qv::V1
