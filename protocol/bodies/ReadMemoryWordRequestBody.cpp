#include "protocol/bodies/ReadMemoryWordRequestBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"

namespace qv::V1 {

ReadMemoryWordRequestBody::ReadMemoryWordRequestBody() : BaseBody(ReadMemoryWordType) {}

std::shared_ptr<Buffer<char>> ReadMemoryWordRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data, address);
    return buffer;
}

void ReadMemoryWordRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    utl::FieldReader(buffer).get(&address, 0);
}

std::string ReadMemoryWordRequestBody::getMessageDataString() const {
    return DataText("Request Data").field(" | Address: ", address).str();
}

}  // namespace qv::V1
