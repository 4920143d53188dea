#include "protocol/bodies/MemoryConfigBody.h"

#include "util/FieldReader.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_leadWordAt = 0;
constexpr std::size_t c_wordsAAt = 2;
constexpr std::size_t c_floatAAt = 12;
constexpr std::size_t c_wordB0At = 16;
constexpr std::size_t c_wordB1At = 18;
constexpr std::size_t c_floatBAt = 20;
constexpr std::size_t c_wordsCAt = 24;
constexpr std::size_t c_tailWordAt = 32;
constexpr std::size_t c_wordSize = sizeof(std::uint16_t);
}  // namespace

MemoryConfigBody::MemoryConfigBody(BodyType type, std::uint64_t lengthBeforeTailWord)
    : BaseBody(type), lengthBeforeTailWord_(lengthBeforeTailWord) {}

std::uint64_t MemoryConfigBody::getBufferLength() const {
    return carriesTailWord() ? c_tailWordLength : lengthBeforeTailWord_;
}

std::shared_ptr<Buffer<char>> MemoryConfigBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(getBufferLength());
    char* out = buffer->data;
    utl::copy::to(out + c_leadWordAt, record.leadWord);
    utl::copy::to(out + c_wordsAAt, record.wordsA.data(), record.wordsA.size());
    utl::copy::to(out + c_floatAAt, record.floatA);
    utl::copy::to(out + c_wordB0At, record.wordB0);
    utl::copy::to(out + c_wordB1At, record.wordB1);
    utl::copy::to(out + c_floatBAt, record.floatB);
    utl::copy::to(out + c_wordsCAt, record.wordsC.data(), record.wordsC.size());
    if (carriesTailWord()) {
        utl::copy::to(out + c_tailWordAt, record.tailWord);
    }
    return buffer;
}

void MemoryConfigBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&record.leadWord, c_leadWordAt);
    for (std::size_t i = 0; i < record.wordsA.size(); ++i) {
        in.get(&record.wordsA[i], c_wordsAAt + i * c_wordSize);
    }
    in.get(&record.floatA, c_floatAAt);
    in.get(&record.wordB0, c_wordB0At);
    in.get(&record.wordB1, c_wordB1At);
    in.get(&record.floatB, c_floatBAt);
    for (std::size_t i = 0; i < record.wordsC.size(); ++i) {
        in.get(&record.wordsC[i], c_wordsCAt + i * c_wordSize);
    }
    // A short answer leaves the tail word as it was rather than reading it as zero.
    if (carriesTailWord() && in.available(c_tailWordAt) >= c_wordSize) {
        in.get(&record.tailWord, c_tailWordAt);
    }
}

}  // namespace qv::V1
