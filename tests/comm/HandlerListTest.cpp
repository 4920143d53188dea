// Whether a handler is in a transport's list: what a long dispatch (an image download) asks to
// learn that its handler has been taken out.
#include <gtest/gtest.h>

#include "CommStubs.h"

namespace {

TEST(HandlerList, TellsWhichHandlersAreRegistered) {
    commtest::StubDevice first, second;
    commtest::StubTransport transport(&first);
    EXPECT_TRUE(transport.hasHandler(&first));
    EXPECT_FALSE(transport.hasHandler(&second));
    EXPECT_FALSE(transport.hasHandler(nullptr));
    transport.addHandler(&second);
    EXPECT_TRUE(transport.hasHandler(&second));
    transport.removeHandler(&first);
    EXPECT_FALSE(transport.hasHandler(&first));
    EXPECT_TRUE(transport.hasHandler(&second));
    transport.clearHandlers();
    EXPECT_FALSE(transport.hasHandler(&second));
}

}  // namespace
