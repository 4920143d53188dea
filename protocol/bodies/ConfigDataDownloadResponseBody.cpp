#include "protocol/bodies/ConfigDataDownloadResponseBody.h"

#include <algorithm>
#include <cstring>

#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

ConfigDataDownloadResponseBody::ConfigDataDownloadResponseBody() : BaseBody(ConfigDataDownloadType) {}

ConfigDataDownloadResponseBody::ConfigDataDownloadResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : ConfigDataDownloadResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> ConfigDataDownloadResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data, data.data(), data.size());
    return buffer;
}

void ConfigDataDownloadResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.bytes(data.data(), 0, std::min<std::size_t>(in.size(), c_length));
}

std::string ConfigDataDownloadResponseBody::getMessageDataString() const {
    return "";
}

void ConfigDataDownloadResponseBody::setData(const Data& bytes) {
    data = bytes;
}

void ConfigDataDownloadResponseBody::setData(unsigned char* bytes, unsigned char count) {
    if (bytes == nullptr) return;
    std::memcpy(data.data(), bytes, std::min<std::size_t>(count, c_length));
}

}  // namespace qv::V1
