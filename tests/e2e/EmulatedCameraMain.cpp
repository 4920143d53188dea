// A camera on 127.0.0.1 for the end-to-end host test: it answers discovery, initialisation, the
// cooler, wheel and adaptive-optics commands, an exposure and a download, whose image holds in
// each pixel its own index (cut to 16 bits). It prints the UDP port it answers on, then runs
// until its standard input closes.
//   qvapi_emulated_camera <image width> <image height>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/CameraEmulator.h"
#include "support/CameraProfile.h"


int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qvapi_emulated_camera <image width> <image height>" << std::endl;
        return 2;
    }
    const unsigned width = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const unsigned height = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));

    qvtest::CameraEmulator camera;
    qvtest::CameraProfile profile;
    profile.serial = 0x28AF4007;
    qvtest::answerAsCamera(camera, profile);
    camera.onRequest(StartExposureType, qvtest::ReplyScript{});
    camera.onRequest(StartDownloadType, qvtest::imageDownload(width, height));

    std::cout << camera.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
