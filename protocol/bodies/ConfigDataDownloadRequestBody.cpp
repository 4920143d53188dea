#include "protocol/bodies/ConfigDataDownloadRequestBody.h"

#include "protocol/bodies/ConfigDataFields.h"
#include "util/FieldReader.h"

namespace qv::V1 {

static_assert(ConfigDataDownloadRequestBody::c_length == configdata::c_leadLength, "the lead is the whole body");

ConfigDataDownloadRequestBody::ConfigDataDownloadRequestBody() : BaseBody(ConfigDataDownloadType) {}

std::shared_ptr<Buffer<char>> ConfigDataDownloadRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    configdata::writeLead(buffer->data, dataLength, address);
    return buffer;
}

void ConfigDataDownloadRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    configdata::readLead(in, dataLength, address);
}

std::string ConfigDataDownloadRequestBody::getMessageDataString() const {
    return configdata::requestText(dataLength, address);
}

}  // namespace qv::V1
