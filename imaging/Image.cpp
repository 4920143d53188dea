#include "imaging/Image.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A new buffer of `count` pixels holding the first min(count, source's count) pixels of `source`
// and zeros after them; empty for a count of 0.
std::shared_ptr<Buffer<unsigned short>> copyPixels(const Buffer<unsigned short>* source, std::uint64_t count) {
    if (count == 0) return nullptr;
    auto pixels = std::make_shared<Buffer<unsigned short>>(count);
    const std::uint64_t copied = source ? std::min(count, source->count) : 0;
    if (copied != 0) std::memcpy(pixels->data, source->data, copied * sizeof(unsigned short));
    return pixels;
}

}  // namespace

std::uint64_t Image::pixelCount(const qv::TImageMetadata& metadata) {
    return static_cast<std::uint64_t>(metadata.width) * metadata.height;
}

Image::Image(const Image& other) {
    const State source = other.snapshot();
    buffer = copyPixels(source.buffer.get(), pixelCount(source.metadata));
    metadata = source.metadata;
}

Image& Image::operator=(const Image& other) {
    if (this == &other) return *this;
    State source = other.snapshot();
    source.buffer = copyPixels(source.buffer.get(), source.buffer ? source.buffer->count : 0);
    replace(std::move(source));
    return *this;
}

Image::Image(Image&& other) noexcept {
    State source = other.takeAll();
    buffer = std::move(source.buffer);
    metadata = source.metadata;
}

Image& Image::operator=(Image&& other) noexcept {
    if (this == &other) return *this;
    replace(other.takeAll());
    return *this;
}

Image::State Image::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    return State{buffer, metadata};
}

Image::State Image::takeAll() {
    std::lock_guard<std::mutex> lock(mutex);
    State taken{std::move(buffer), metadata};
    buffer = nullptr;
    metadata = qv::TImageMetadata{};
    return taken;
}

void Image::replace(State state) {
    // Declared before the lock, so the old pixels are freed after it is released.
    std::shared_ptr<Buffer<unsigned short>> previous;
    std::lock_guard<std::mutex> lock(mutex);
    previous = std::move(buffer);
    buffer = std::move(state.buffer);
    metadata = state.metadata;
}

unsigned short* Image::getBufferData() const {
    std::lock_guard<std::mutex> lock(mutex);
    return buffer ? buffer->data : nullptr;
}

std::uint32_t Image::getBufferLength() const {
    std::lock_guard<std::mutex> lock(mutex);
    if (!buffer) return 0;
    // Reporting fewer pixels than there are is safe for a reader; more never is.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer->count, std::numeric_limits<std::uint32_t>::max()));
}

qv::TImageMetadata Image::getMetadata() const {
    std::lock_guard<std::mutex> lock(mutex);
    return metadata;
}

std::shared_ptr<Buffer<unsigned short>> Image::getBuffer() const {
    std::lock_guard<std::mutex> lock(mutex);
    return buffer;
}

void Image::setBuffer(std::shared_ptr<Buffer<unsigned short>> pixels) {
    std::shared_ptr<Buffer<unsigned short>> previous;  // freed after the lock is released
    std::lock_guard<std::mutex> lock(mutex);
    previous = std::move(buffer);
    buffer = std::move(pixels);
}

void Image::setMetadata(qv::TImageMetadata newMetadata) {
    std::lock_guard<std::mutex> lock(mutex);
    metadata = newMetadata;
}
