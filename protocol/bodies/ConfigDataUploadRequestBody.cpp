#include "protocol/bodies/ConfigDataUploadRequestBody.h"

#include <algorithm>

#include "protocol/bodies/ConfigDataFields.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_dataAt = configdata::c_leadLength;
}

ConfigDataUploadRequestBody::ConfigDataUploadRequestBody() : BaseBody(ConfigDataUploadType) {}

std::uint64_t ConfigDataUploadRequestBody::getBufferLength() const {
    return std::uint64_t{dataLength} + configdata::c_leadLength;
}

std::shared_ptr<Buffer<char>> ConfigDataUploadRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(getBufferLength());
    configdata::writeLead(buffer->data, dataLength, address);
    utl::copy::to(buffer->data + c_dataAt, data.data(), std::min<std::size_t>(dataLength, c_maxData));
    return buffer;
}

void ConfigDataUploadRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    configdata::readLead(in, dataLength, address);
    const std::size_t count = std::min({std::size_t{dataLength}, c_maxData, in.available(c_dataAt)});
    in.bytes(data.data(), c_dataAt, count);
}

std::string ConfigDataUploadRequestBody::getMessageDataString() const {
    return configdata::requestText(dataLength, address);
}

}  // namespace qv::V1
