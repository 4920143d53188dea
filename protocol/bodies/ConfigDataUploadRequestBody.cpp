/*
 * Extends the shared five-byte lead with a data block whose size depends on the length field;
 * TableBody handles the lead, and the overrides here add the data.
 */
#include "protocol/bodies/ConfigDataUploadRequestBody.h"

#include <algorithm>

#include "protocol/bodies/ConfigDataFields.h"

namespace qv::V1 {

namespace {
// The data follow the lead; how many is the length field's rule, not the table's.
constexpr std::size_t c_dataAt = configdata::c_leadLength;
}  // namespace

ConfigDataUploadRequestBody::ConfigDataUploadRequestBody()
    : TableBody(ConfigDataUploadType, configdata::c_leadLayout<ConfigDataUploadRequestBody>) {}

std::uint64_t ConfigDataUploadRequestBody::getBufferLength() const {
    // The claimed length counts in full, even beyond the 64 bytes held: 200 gives 205.
    return std::uint64_t{dataLength} + configdata::c_leadLength;
}

std::shared_ptr<Buffer<char>> ConfigDataUploadRequestBody::getBuffer() const {
    auto buffer = TableBody::getBuffer();
    // For a length of 200, 64 bytes are copied and the remaining 136 stay zero from the new
    // buffer.
    utl::copy::to(buffer->data + c_dataAt, data.data(), std::min<std::size_t>(dataLength, c_maxData));
    return buffer;
}

void ConfigDataUploadRequestBody::parse(const char* bytes, std::size_t size) {
    // The lead must be read first, because it sets the dataLength that limits the copy below.
    TableBody::parse(bytes, size);
    const utl::FieldReader in(bytes, size);
    // A length of 100 with 40 bytes after the lead copies 40; with 90 there, it copies 64.
    const std::size_t count = std::min({std::size_t{dataLength}, c_maxData, in.available(c_dataAt)});
    in.bytes(data.data(), c_dataAt, count);
}

}  // namespace qv::V1
