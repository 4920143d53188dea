/*
 * Checks how an Image holds its pixel buffer and metadata through default construction, copies,
 * moves, self-assignment and assignments from two threads at once. The sources come from
 * numberedImage, whose pixel values start at 1, so a pixel that a copy filled with zero can be
 * told from one it copied. The helper pixelsOf turns an image back into a vector, which lets a
 * test compare length and content in one step. The basic copy and move tests run once through the
 * constructor and once through the assignment operator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "imaging/Image.h"

namespace {

// The gain and exposure are non-zero so that isZero notices metadata a move failed to clear.
qv::TImageMetadata metadataOf(std::uint32_t width, std::uint32_t height) {
    qv::TImageMetadata metadata;
    metadata.width = width;
    metadata.height = height;
    metadata.eGain = 1.5f;
    metadata.exposureDuration = 2.0f;
    return metadata;
}

// An image of `pixels` pixels numbered 1, 2, 3, ... under `metadata`, which need not fit them.
std::unique_ptr<Image> numberedImage(std::uint64_t pixels, qv::TImageMetadata metadata) {
    auto image = std::make_unique<Image>();
    auto buffer = std::make_shared<Buffer<unsigned short>>(pixels);
    // Pixels are 16 bits wide, so the numbering would wrap to 0 at pixel 65536; the largest image
    // here has 5000.
    for (std::uint64_t i = 0; i < pixels; ++i) buffer->data[i] = static_cast<unsigned short>(i + 1);
    image->setBuffer(buffer);
    image->setMetadata(metadata);
    return image;
}

// An image without a buffer gives an empty vector, just like a buffer of no pixels. Tests that
// must tell the two apart compare getBufferData with nullptr.
std::vector<unsigned short> pixelsOf(const Image& image) {
    const unsigned short* data = image.getBufferData();
    return data ? std::vector<unsigned short>(data, data + image.getBufferLength()) : std::vector<unsigned short>{};
}

bool isZero(const qv::TImageMetadata& m) {
    return m.width == 0 && m.height == 0 && m.offsetX == 0 && m.offsetY == 0 && m.binX == 0 && m.binY == 0 &&
           m.eGain == 0 && m.exposureDuration == 0;
}

TEST(Image, ADefaultImageHasNoBufferAndZeroMetadata) {
    const Image image;
    EXPECT_EQ(image.getBufferData(), nullptr);
    EXPECT_EQ(image.getBufferLength(), 0u);
    EXPECT_EQ(image.getBuffer(), nullptr);
    EXPECT_TRUE(isZero(image.getMetadata()));
}

TEST(Image, CountsPixelsNotBytes) {
    const auto image = numberedImage(100 * 50, metadataOf(100, 50));
    // 100 x 50 pixels count as 5000 although they fill 10000 bytes; a length in bytes would send
    // pixelsOf past the end of the buffer.
    EXPECT_EQ(image->getBufferLength(), 5000u);
    EXPECT_EQ(image->getBuffer()->count * sizeof(unsigned short), 10000u);
    const auto metadata = image->getMetadata();
    EXPECT_EQ(metadata.width, 100u);
    EXPECT_EQ(metadata.height, 50u);
    EXPECT_FLOAT_EQ(metadata.eGain, 1.5f);
    EXPECT_FLOAT_EQ(metadata.exposureDuration, 2.0f);
}

TEST(Image, ACopyHoldsThePixelsInABufferOfItsOwn) {
    const auto source = numberedImage(8, metadataOf(4, 2));
    for (const bool assign : {false, true}) {
        SCOPED_TRACE(assign ? "copy assignment" : "copy construction");
        std::unique_ptr<Image> made;
        if (assign) {
            made = std::make_unique<Image>();
            *made = *source;
        } else {
            made = std::make_unique<Image>(*source);
        }
        Image& copy = *made;
        EXPECT_EQ(pixelsOf(copy), (std::vector<unsigned short>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(copy.getMetadata().width, 4u);
        EXPECT_EQ(copy.getMetadata().height, 2u);
        EXPECT_NE(copy.getBufferData(), source->getBufferData());
        // Writing through the copy and finding the source's first pixel still 1 shows that the two
        // share no storage.
        copy.getBufferData()[0] = 99;
        EXPECT_EQ(source->getBufferData()[0], 1);
    }
}

TEST(Image, ACopyNeverReadsPastTheSourcesBuffer) {
    // A copy construction sizes its buffer from the metadata and copies what fits; a copy
    // assignment takes the source's pixel count. Where the metadata promises more pixels than
    // the source holds, the rest is zero.
    struct Case {
        const char* name;
        std::uint64_t sourcePixels;
        std::uint32_t width, height;
        std::vector<unsigned short> constructed;
    };
    // In the first case 3 x 2 promises 6 pixels and the source holds 4, so two zeros follow; in
    // the second 2 x 2 takes 4 of 6 and drops the values 5 and 6.
    const Case cases[] = {
        {"metadata larger than the buffer", 4, 3, 2, {1, 2, 3, 4, 0, 0}},
        {"metadata smaller than the buffer", 6, 2, 2, {1, 2, 3, 4}},
        {"no buffer at all", 0, 2, 1, {0, 0}},
        {"a buffer with zero width", 3, 0, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = numberedImage(c.sourcePixels, metadataOf(c.width, c.height));
        // Replaces the buffer of zero pixels with none, so the copies meet a null pointer.
        if (c.sourcePixels == 0) source->setBuffer(nullptr);

        const Image constructed(*source);
        EXPECT_EQ(pixelsOf(constructed), c.constructed);

        Image assigned;
        assigned = *source;
        // Compared with the source, not with the constructed column: in the first case the
        // assigned image has 4 pixels where the constructed one has 6.
        EXPECT_EQ(pixelsOf(assigned), pixelsOf(*source));
    }
}

TEST(Image, AMoveTakesTheBufferAndLeavesTheSourceEmpty) {
    for (const bool assign : {false, true}) {
        SCOPED_TRACE(assign ? "move assignment" : "move construction");
        auto source = numberedImage(8, metadataOf(4, 2));
        // Read before the move, since the source answers null afterwards. The same address in the
        // target shows that the pixels were handed over, not copied.
        const unsigned short* pixels = source->getBufferData();
        std::unique_ptr<Image> made;
        if (assign) {
            made = std::make_unique<Image>();
            *made = std::move(*source);
        } else {
            made = std::make_unique<Image>(std::move(*source));
        }
        const Image& target = *made;
        EXPECT_EQ(target.getBufferData(), pixels);
        EXPECT_EQ(target.getBufferLength(), 8u);
        EXPECT_EQ(target.getMetadata().width, 4u);
        EXPECT_EQ(source->getBufferData(), nullptr);
        EXPECT_EQ(source->getBufferLength(), 0u);
        EXPECT_TRUE(isZero(source->getMetadata()));
    }
}

TEST(Image, AssigningAnImageToItselfChangesNothing) {
    auto image = numberedImage(8, metadataOf(4, 2));
    const unsigned short* pixels = image->getBufferData();
    // The move is the harder half: it empties its source, which here is also the target, so
    // without a check for self-assignment the pixels would be lost.
    Image& same = *image;
    *image = same;
    EXPECT_EQ(image->getBufferData(), pixels);
    *image = std::move(same);
    EXPECT_EQ(image->getBufferData(), pixels);
    EXPECT_EQ(pixelsOf(*image), (std::vector<unsigned short>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(image->getMetadata().width, 4u);
}

TEST(Image, TwoImagesCopiedOntoEachOtherAtOnceDoNotDeadlock) {
    auto first = numberedImage(64, metadataOf(8, 8));
    auto second = numberedImage(64, metadataOf(8, 8));
    // The threads pass the two images in opposite roles. If each locked its target and then its
    // source, both could end up waiting for the other; that would show as a join that never
    // returns, not as a failed expectation.
    auto copyOnto = [](Image& target, const Image& source) {
        for (int i = 0; i < 2000; ++i) target = source;
    };
    std::thread a(copyOnto, std::ref(*first), std::cref(*second));
    std::thread b(copyOnto, std::ref(*second), std::cref(*first));
    a.join();
    b.join();
    EXPECT_EQ(pixelsOf(*first), pixelsOf(*second));
}

}  // namespace
