// The sensor's exposures and downloads: not built yet.
#include <stdexcept>

#include "imaging/Sensor.h"

namespace {

[[noreturn]] void notBuiltYet() { throw std::logic_error("The method or operation is not implemented."); }

}  // namespace

qv::IPromise* Sensor::startExposure(qv::TExposureOptions const&) { notBuiltYet(); }

qv::IPromise* Sensor::DebugStartExposure(unsigned int, char const*, qv::TExposureOptions const&) { notBuiltYet(); }

qv::IPromise* Sensor::startDownload() { notBuiltYet(); }

qv::IPromise* Sensor::abortExposure() { notBuiltYet(); }

bool Sensor::onStartDownload(Message const&, std::shared_ptr<Endpoint>, std::shared_ptr<MessageContext>) {
    notBuiltYet();
}

void Sensor::cancelDownload() {}
