#include <gtest/gtest.h>

#include <vector>

#include "util/copy.h"

// An empty container hands out a null data(); copying none of its elements is defined and
// leaves the destination alone (the asan build's UBSan flags a null pointer given to memmove).
TEST(CopyHelpers, ArrayCopyOfNoElementsTouchesNothing) {
    const std::vector<unsigned short> none;
    char out[2] = {7, 7};
    utl::copy::to(out, none.data(), none.size());
    unsigned short* nowhere = nullptr;
    utl::copy::from(nowhere, out, 0);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 7);
}
