/*
 * Holds a fixed block of configuration data, described to TableBody as one row without a label,
 * and replaces the table's read with its own.
 */
#include "protocol/bodies/ConfigDataDownloadResponseBody.h"

#include <algorithm>
#include <cstring>

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = ConfigDataDownloadResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::data>(0),
};
constexpr TableBody::Layout c_layout{"", B::c_length, c_rows};
}  // namespace

ConfigDataDownloadResponseBody::ConfigDataDownloadResponseBody() : TableBody(ConfigDataDownloadType, c_layout) {}

void ConfigDataDownloadResponseBody::parse(const char* bytes, std::size_t size) {
    // Not the table's read, which would zero the bytes that did not arrive.
    const utl::FieldReader in(bytes, size);
    // With 40 bytes received, the first 40 are replaced and the other 64 stay; with 200, copying
    // stops at 104.
    in.bytes(data.data(), 0, std::min<std::size_t>(in.size(), c_length));
}

void ConfigDataDownloadResponseBody::setData(const Data& bytes) {
    data = bytes;
}

void ConfigDataDownloadResponseBody::setData(unsigned char* bytes, unsigned char count) {
    if (bytes == nullptr) return;
    // The count can reach 255, more than the array holds, so it is capped: 200 copies 104. The
    // caller's memory must hold the bytes copied.
    std::memcpy(data.data(), bytes, std::min<std::size_t>(count, c_length));
}

}  // namespace qv::V1
