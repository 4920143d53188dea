#include "protocol/bodies/SetSerialNumberRequestBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_serialNumberAt = 0;
}

SetSerialNumberRequestBody::SetSerialNumberRequestBody() : BaseBody(SetSerialNumberType) {}

std::shared_ptr<Buffer<char>> SetSerialNumberRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_serialNumberAt, serialNumber);
    return buffer;
}

void SetSerialNumberRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&serialNumber, c_serialNumberAt);
}

std::string SetSerialNumberRequestBody::getMessageDataString() const {
    return DataText("Response Data")
        .field(" | Sensor Serial Number: ", static_cast<std::int32_t>(serialNumber))
        .str();
}

}  // namespace qv::V1
