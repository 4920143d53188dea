// Runs every test with HOME pointing at a fresh folder of its own, so that nothing a test does
// (log files, debug settings) lands in the real home of whoever runs the suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    std::string home = "/tmp/qvapi-test-home-XXXXXX";
    if (mkdtemp(home.data()) != nullptr) {
        setenv("HOME", home.c_str(), 1);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
