#include "protocol/bodies/WriteMemoryWordRequestBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_addressAt = 0;
constexpr std::size_t c_dataAt = 1;
}  // namespace

WriteMemoryWordRequestBody::WriteMemoryWordRequestBody() : BaseBody(WriteMemoryWordType) {}

std::shared_ptr<Buffer<char>> WriteMemoryWordRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_addressAt, address);
    utl::copy::to(buffer->data + c_dataAt, data);
    return buffer;
}

void WriteMemoryWordRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&address, c_addressAt);
    in.get(&data, c_dataAt);
}

std::string WriteMemoryWordRequestBody::getMessageDataString() const {
    return DataText("Request Data").field(" | Address: ", address).str();
}

}  // namespace qv::V1
