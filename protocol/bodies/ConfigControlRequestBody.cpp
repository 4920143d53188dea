#include "protocol/bodies/ConfigControlRequestBody.h"

#include "protocol/DataText.h"
#include "protocol/bodies/CodeTexts.h"
#include "util/FieldReader.h"
#include "util/convert.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_commandAt = 0;
constexpr std::size_t c_parameterAt = 1;
}  // namespace

ConfigControlRequestBody::ConfigControlRequestBody() : BaseBody(ConfigControlType) {}

ConfigControlRequestBody::ConfigControlRequestBody(std::shared_ptr<Buffer<char>> buffer)
    : ConfigControlRequestBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> ConfigControlRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_commandAt, static_cast<std::uint8_t>(command));
    utl::copy::to(buffer->data + c_parameterAt, parameter);
    return buffer;
}

void ConfigControlRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    command = static_cast<qv::ConfigControlCommand>(in.get<std::uint8_t>(c_commandAt));
    in.get(&parameter, c_parameterAt);
}

std::string ConfigControlRequestBody::getMessageDataString() const {
    return DataText("Request Data")
        .field(" | Command: ", texts::configCommand(utl::convert::asWireByte(command)))
        .field(" | Parameter: ", parameter)
        .str();
}

}  // namespace qv::V1
