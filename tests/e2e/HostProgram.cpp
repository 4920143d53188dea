// A host application as the library's users write one: it sees only the installed public headers
// and the shared library. Given the UDP port of a camera on 127.0.0.1, it discovers the camera,
// initialises it, reads its status, cools, moves the filter wheel and the adaptive-optics unit,
// exposes and downloads an image, checks every pixel, and gives the gateway back.
//   qvapi_host <camera port> <image width> <image height>
// Exit status 0 when every step did what it should; otherwise the failing step is printed.
#include "IAO.h"
#include "ICamera.h"
#include "IFW.h"
#include "IGateway.h"
#include "IImage.h"
#include "IPromise.h"
#include "ISensor.h"
#include "ITEC.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

int g_failures = 0;

void check(bool holds, const std::string& what) {
    if (holds) return;
    std::cerr << "FAILED: " << what << std::endl;
    ++g_failures;
}

// Waits for the exchange, reads its error text and gives the promise back.
bool done(qv::IPromise* promise, const std::string& what) {
    if (promise == nullptr) {
        check(false, what + ": no promise");
        return false;
    }
    const qv::IPromise::Status status = promise->wait();
    char text[256];
    unsigned long length = sizeof text;
    promise->getLastError(text, length);
    promise->release();
    check(status == qv::IPromise::StatusDone, what + ": " + std::string(text, length));
    return status == qv::IPromise::StatusDone;
}

// The camera's pixel rule: each pixel holds its own index, cut to 16 bits.
bool everyPixelIsItsIndex(const qv::IImage& image, unsigned width, unsigned height) {
    const qv::TImageMetadata metadata = image.getMetadata();
    if (metadata.width != width || metadata.height != height) return false;
    if (image.getBufferLength() != width * height) return false;
    const unsigned short* pixels = image.getBufferData();
    for (unsigned i = 0; i < width * height; ++i) {
        if (pixels[i] != static_cast<unsigned short>(i)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: qvapi_host <camera port> <image width> <image height>" << std::endl;
        return 2;
    }
    const unsigned long port = std::strtoul(argv[1], nullptr, 10);
    const unsigned width = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const unsigned height = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));

    qv::IGateway* gateway = qv::getGateway();
    check(gateway->getCommProtocolVersion() == 19, "protocol version");
    gateway->queryNetCamera("127.0.0.1", port);
    check(gateway->getNetCameraCount() == 1, "one camera found");
    qv::ICamera* camera = gateway->getNetCamera(0);
    if (camera == nullptr) {
        check(false, "camera fetched");
        qv::deleteGateway(gateway);
        return 1;
    }
    check(camera->getConnectionType() == 1, "network camera");

    done(camera->queryStatus(), "status");
    qv::ITEC* cooler = camera->getTEC();
    check(cooler != nullptr, "cooler");
    if (cooler != nullptr) {
        done(cooler->setState(true, -10.5f), "cooler switched on");
        check(cooler->getEnabled() && cooler->getSetpoint() == -10.5f, "cooler keeps what was set");
    }
    qv::IFW* wheel = camera->getFW();
    check(wheel != nullptr, "filter wheel");
    if (wheel != nullptr) {
        done(wheel->setPosition(2), "wheel moved");
        done(wheel->queryStatus(), "wheel status");
        check(wheel->getSlots() > 0, "wheel model known");
    }
    qv::IAO* unit = camera->getAO();
    check(unit != nullptr, "adaptive-optics unit");
    if (unit != nullptr) {
        done(unit->setPosition(100, 2000), "unit moved");
        short tip = 0;
        short tilt = 0;
        unit->getPosition(tip, tilt);
        check(tip == 100 && tilt == 2000, "unit keeps the position it was sent to");
    }

    qv::ISensor* sensor = camera->getSensor(0);
    check(sensor != nullptr, "sensor");
    if (sensor != nullptr) {
        qv::TExposureOptions options;
        options.duration = 0.5f;
        options.lightFrame = true;
        done(sensor->startExposure(options), "exposure");
        done(sensor->startDownload(), "download");
        const qv::IImage* image = sensor->getImage();
        check(image != nullptr && everyPixelIsItsIndex(*image, width, height), "every pixel of the image");
    }

    qv::deleteGateway(gateway);
    if (g_failures == 0) std::cout << "host: every step passed" << std::endl;
    return g_failures == 0 ? 0 : 1;
}
