#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "IImage.h"
#include "util/Buffer.h"

// The finished picture of one download: its pixels, row after row, and their metadata. The image
// reassembler creates it; the sensor keeps it as its last image and the host reads it.
//
// Every accessor takes the image's mutex for its whole run. A copy or a move reads its source
// under the source's mutex and then fills the target under the target's, never holding both, so
// two images copied onto each other on two threads cannot deadlock.
class Image : public qv::IImage {
public:
    Image() = default;
    // A buffer of its own of width x height pixels, holding as many of the source's pixels as fit.
    Image(const Image& other);
    // A buffer of its own of the source's pixel count holding all of them.
    Image& operator=(const Image& other);
    // Takes over the buffer and the metadata; the source is left with neither.
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    ~Image() override = default;

    // The first pixel; null while the image has no buffer. The pointer stays valid while the image
    // holds that buffer.
    unsigned short* getBufferData() const override;
    // The number of pixels in the buffer (0 without one), at most the largest 32-bit count.
    std::uint32_t getBufferLength() const override;
    qv::TImageMetadata getMetadata() const override;

    std::shared_ptr<Buffer<unsigned short>> getBuffer() const;
    void setBuffer(std::shared_ptr<Buffer<unsigned short>> pixels);
    void setMetadata(qv::TImageMetadata metadata);

    // width x height, in 64-bit arithmetic so that no pair of 32-bit sizes overflows.
    static std::uint64_t pixelCount(const qv::TImageMetadata& metadata);

private:
    struct State {
        std::shared_ptr<Buffer<unsigned short>> buffer;
        qv::TImageMetadata metadata;
    };

    State snapshot() const;
    State takeAll();
    void replace(State state);

    std::shared_ptr<Buffer<unsigned short>> buffer;
    qv::TImageMetadata metadata;
    mutable std::mutex mutex;
};
