/*
 * Keeps one shared slot for the bridge interface behind a mutex; a caller's shared_ptr keeps its
 * interface alive after another is installed.
 */
#include "comm/FtdiApi.h"

#include <mutex>

#include "comm/FtdiLibBackend.h"

namespace ftdi {

namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Api>& installed() {
    static std::shared_ptr<Api> api;
    return api;
}

std::shared_ptr<Api> defaultApi() {
    static const std::shared_ptr<Api> api = std::make_shared<LibFtdiBackend>();
    return api;
}

}  // namespace

std::shared_ptr<Api> currentApi() {
    std::lock_guard<std::mutex> lock(registryMutex());
    if (!installed()) installed() = defaultApi();
    return installed();
}

std::shared_ptr<Api> installApi(std::shared_ptr<Api> api) {
    std::lock_guard<std::mutex> lock(registryMutex());
    // An empty slot reports the default backend as the previous one, so passing the result back
    // restores it.
    auto previous = installed() ? installed() : defaultApi();
    installed() = api ? std::move(api) : defaultApi();
    return previous;
}

}  // namespace ftdi
