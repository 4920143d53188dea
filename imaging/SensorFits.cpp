// The sensor's side of the debug-image writer: the labels and images it queues, and the writer.
#include <stdexcept>

#include "imaging/Image.h"
#include "imaging/Sensor.h"

void Sensor::setDebugSettings(std::shared_ptr<CDebugSettings> settings) {
    std::lock_guard<std::mutex> lock(mutex);
    debugSettings = std::move(settings);
}

void Sensor::queueImgType(std::string imageType, unsigned int imageId) {
    std::lock_guard<std::mutex> lock(mutex);
    imageTypeQueue.push_back(std::move(imageType));
    imageIdQueue.push_back(imageId);
}

void Sensor::queueImgForWrite(std::shared_ptr<Image> image) {
    std::lock_guard<std::mutex> lock(mutex);
    // Without debug settings no image is ever written, so none is kept.
    if (debugSettings) fitsQueue.push_back(std::move(image));
}

// The writer itself is not built yet.
void Sensor::waitForImgToWrite() { throw std::logic_error("The method or operation is not implemented."); }

void Sensor::writeFitsFile(std::shared_ptr<Image>, bool) {
    throw std::logic_error("The method or operation is not implemented.");
}
