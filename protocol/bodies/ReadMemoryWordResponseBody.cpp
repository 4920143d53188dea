#include "protocol/bodies/ReadMemoryWordResponseBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"

namespace qv::V1 {

ReadMemoryWordResponseBody::ReadMemoryWordResponseBody() : BaseBody(ReadMemoryWordType) {}

ReadMemoryWordResponseBody::ReadMemoryWordResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : ReadMemoryWordResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> ReadMemoryWordResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data, data);
    return buffer;
}

void ReadMemoryWordResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    utl::FieldReader(buffer).get(&data, 0);
}

std::string ReadMemoryWordResponseBody::getMessageDataString() const {
    return DataText("Response Data").field(" | Data: ", data).str();
}

}  // namespace qv::V1
