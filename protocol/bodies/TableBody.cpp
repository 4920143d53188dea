/*
 * Forwards writing, reading, length and text to the layout that the body was constructed with.
 */
#include "protocol/bodies/TableBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

std::shared_ptr<Buffer<char>> TableBody::getBuffer() const {
    // The size comes from the virtual getBufferLength(), so an override must still leave room for
    // what the layout writes.
    auto buffer = std::make_shared<Buffer<char>>(getBufferLength());
    layout_->write(*this, buffer->data);
    return buffer;
}

void TableBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    // A null buffer is parsed as null data. The call is virtual, so an overridden parse() also
    // sees buffers set here.
    parse(buffer ? buffer->data : nullptr, utl::byteCount(buffer));
}

void TableBody::parse(const char* data, std::size_t size) {
    layout_->read(*this, utl::FieldReader(data, size));
}

std::uint64_t TableBody::getBufferLength() const {
    return layout_->length();
}

std::string TableBody::getMessageDataString() const {
    return layout_->text(*this);
}

}  // namespace qv::V1
