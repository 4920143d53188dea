// A host application as the library's users write one, making the checks that the README's
// "Using the library" asks for: it sees only the installed public headers and the shared library.
// Given the UDP port of a camera on 127.0.0.1, it discovers the camera, checks that it was
// initialised, reads its status, cools, moves the filter wheel and the adaptive-optics unit,
// exposes and downloads an image, checks every pixel, and gives the gateway back.
//   qvapi_host <camera port> <image width> <image height>
// Exit status 0 when every step did what it should; 1 when one did not, each failing step printed
// on the standard error as "FAILED: " and what failed, after which the host gives the gateway back
// and stops where going on would need what failed.
#include "IAO.h"
#include "ICamera.h"
#include "IFW.h"
#include "IGateway.h"
#include "IImage.h"
#include "IPromise.h"
#include "ISensor.h"
#include "ITEC.h"
#include "StatusCodes.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

namespace {

int g_failures = 0;

bool check(bool holds, const std::string& what) {
    if (holds) return true;
    std::cerr << "FAILED: " << what << std::endl;
    ++g_failures;
    return false;
}

// How one exchange ended.
struct Outcome {
    qv::IPromise::Status status = qv::IPromise::StatusError;
    qv::EStatusCode code = qv::eSuccess;  // the camera's verdict
    std::string text;                     // empty when the exchange succeeded
};

// Waits for the exchange (once: a second wait() throws), reads its outcome and gives the promise
// back; the promise is not used after release().
Outcome settle(qv::IPromise* promise) {
    Outcome outcome;
    outcome.status = promise->wait();
    outcome.code = promise->getAPIStatusCode();
    char text[256];
    unsigned long length = sizeof text;
    promise->getLastError(text, length);  // no terminating zero: `length` characters
    outcome.text.assign(text, length);
    promise->release();
    return outcome;
}

bool done(qv::IPromise* promise, const std::string& what) {
    const Outcome outcome = settle(promise);
    return check(outcome.status == qv::IPromise::StatusDone, what + ": " + outcome.text);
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

// getNetCamera(i) hands the camera out whatever its initialisation answered: a sensor that the
// camera reports and that the initialisation did not make is null.
bool everySensorIsThere(const qv::ICamera& camera) {
    const unsigned count = camera.getInfo().sensorCount;
    bool all = true;
    for (unsigned i = 0; i < count; ++i) {
        all = check(camera.getSensor(i) != nullptr,
                    "sensor " + std::to_string(i) + " of " + std::to_string(count) +
                        " is missing: the camera's initialisation failed, its LOG.xml says why") &&
              all;
    }
    return all;
}

void driveCooler(qv::ICamera& camera) {
    qv::ITEC* cooler = camera.getTEC();
    if (!check(cooler != nullptr, "cooler")) return;
    done(cooler->setState(true, -10.5f), "cooler switched on");
    check(cooler->getEnabled() && cooler->getSetpoint() == -10.5f, "cooler keeps what was set");
}

void driveWheel(qv::ICamera& camera) {
    qv::IFW* wheel = camera.getFW();
    if (!check(wheel != nullptr, "filter wheel")) return;
    done(wheel->setPosition(2), "wheel moved");
    done(wheel->queryStatus(), "wheel status");
    check(wheel->getSlots() > 0, "wheel model known");
}

void driveOptics(qv::ICamera& camera) {
    qv::IAO* unit = camera.getAO();
    if (!check(unit != nullptr, "adaptive-optics unit")) return;
    done(unit->setPosition(100, 2000), "unit moved");
    short tip = 0;
    short tilt = 0;
    unit->getPosition(tip, tilt);
    check(tip == 100 && tilt == 2000, "unit keeps the position it was sent to");
}

// The library does not follow the exposure: once its time has passed the host asks for the image,
// and asks again a little later while the camera answers that it has none ready yet.
void exposeAndDownload(qv::ISensor& sensor, unsigned width, unsigned height) {
    qv::TExposureOptions options;
    options.duration = 0.1f;
    options.lightFrame = true;
    if (!done(sensor.startExposure(options), "exposure")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Outcome download;
    for (int attempt = 0; attempt < 10; ++attempt) {
        download = settle(sensor.startDownload());
        if (download.code != qv::eNoImageReady) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!check(download.status == qv::IPromise::StatusDone, "download: " + download.text)) return;
    // The download's promise is done only once the whole image is in.
    const qv::IImage* image = sensor.getImage();
    check(image != nullptr && everyPixelIsItsIndex(*image, width, height), "every pixel of the image");
}

void driveCamera(qv::IGateway& gateway, unsigned long port, unsigned width, unsigned height) {
    gateway.queryNetCamera("127.0.0.1", port);
    if (!check(gateway.getNetCameraCount() == 1,
               "no camera answered on 127.0.0.1:" + std::to_string(port) + ", the gateway's LOG.xml says why")) {
        return;
    }
    qv::ICamera* camera = gateway.getNetCamera(0);
    if (!check(camera != nullptr, "camera fetched")) return;
    if (!everySensorIsThere(*camera)) return;
    check(camera->getConnectionType() == 1, "network camera");

    done(camera->queryStatus(), "status");
    driveCooler(*camera);
    driveWheel(*camera);
    driveOptics(*camera);
    qv::ISensor* sensor = camera->getSensor(0);
    if (check(sensor != nullptr, "the camera has a sensor")) exposeAndDownload(*sensor, width, height);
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

    qv::IGateway* gateway = nullptr;
    try {
        gateway = qv::getGateway();
    } catch (const std::exception& error) {
        check(false, std::string("gateway opened: ") + error.what());
        return 1;
    }
    check(gateway->getCommProtocolVersion() == 19, "protocol version");
    try {
        driveCamera(*gateway, port, width, height);
    } catch (const std::exception& error) {
        // A request that cannot be made at all is refused by the call itself.
        check(false, std::string("refused: ") + error.what());
    }
    qv::deleteGateway(gateway);
    if (g_failures == 0) std::cout << "host: every step passed" << std::endl;
    return g_failures == 0 ? 0 : 1;
}
