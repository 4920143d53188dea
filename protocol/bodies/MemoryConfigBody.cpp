/*
 * Reads and writes the memory-configuration record through one of two field tables. The length,
 * the writer and the parser each consult firmwareVersion at the time of the call, so it must be
 * set first and stay the same between sizing a buffer and using it.
 */
#include "protocol/bodies/MemoryConfigBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using Record = qv::MemoryConfig::Payload;
constexpr table::Row<Record> c_fields[] = {
    table::field<&Record::leadWord>(0),
    table::field<&Record::wordsA>(2),
    table::field<&Record::floatA>(12),
    table::field<&Record::wordB0>(16),
    table::field<&Record::wordB1>(18),
    table::field<&Record::floatB>(20),
    table::field<&Record::wordsC>(24),
};
constexpr std::uint64_t c_recordLength = 32;  // up to the tail word
constexpr table::Row<Record> c_tail[] = {
    table::field<&Record::tailWord>(c_recordLength),
};
constexpr table::Layout<Record> c_record{"", c_recordLength, c_fields};
// Declares 64 bytes although its last row ends at byte 33; bytes 34-63 have no field.
constexpr table::Layout<Record> c_recordWithTail{"", MemoryConfigBody::c_tailWordLength, c_fields, c_tail};
}  // namespace

MemoryConfigBody::MemoryConfigBody(BodyType type, std::uint64_t lengthBeforeTailWord)
    : BaseBody(type), lengthBeforeTailWord_(lengthBeforeTailWord) {}

// Below revision 13 the derived class decides the length, for example 32 for the read answer.
std::uint64_t MemoryConfigBody::getBufferLength() const {
    return carriesTailWord() ? c_tailWordLength : lengthBeforeTailWord_;
}

std::shared_ptr<Buffer<char>> MemoryConfigBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(getBufferLength());
    (carriesTailWord() ? c_recordWithTail : c_record).write(record, buffer->data);
    return buffer;
}

void MemoryConfigBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    // A missing buffer is handed on as a null pointer instead of being dereferenced.
    parse(buffer ? buffer->data : nullptr, utl::byteCount(buffer));
}

void MemoryConfigBody::parse(const char* data, std::size_t size) {
    // Even from revision 13 on, the tail word is read only if both its bytes arrived: 34 received
    // bytes select the longer table, 33 the shorter.
    const utl::FieldReader in(data, size);
    // A short answer leaves the tail word as it was rather than reading it as zero.
    const bool tailArrived = carriesTailWord() && in.available(c_tail[0].at) >= c_tail[0].width;
    (tailArrived ? c_recordWithTail : c_record).read(record, in);
}

}  // namespace qv::V1
