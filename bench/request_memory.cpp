// The memory a camera holds while the host asks it one request after another, each waited on and
// released: a status poll of a camera wired as the gateway wires one, over UDP to the camera
// emulator on loopback and over USB to the simulated bridge. The heap held after a warm-up and
// after 10,000 further requests must be the same: a released promise, its context and its reply
// leave nothing behind.
#include <cstdio>
#include <cstdlib>

#include "AllocationCounter.h"
#include "devices/Camera.h"
#include "support/DeviceRig.h"

namespace {

constexpr int c_warmUp = 1000;
constexpr int c_requests = 10000;

// Polls the camera `count` times; the number of polls that did not end in success.
int poll(Camera& camera, int count) {
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        qv::IPromise* promise = camera.queryStatus();
        if (promise->wait() != qv::IPromise::StatusDone) ++failed;
        promise->release();
    }
    return failed;
}

// The heap bytes the camera holds more after `c_requests` requests than after the warm-up.
bool measure(qvtest::Link link) {
    qvtest::DeviceRig rig(link);
    rig.answer(GetCameraStatusType, qvtest::Reply(qvtest::Bytes(12, 0)));
    int failed = poll(rig.camera(), c_warmUp);
    // What the camera side records of each request is the test double's, not the library's.
    rig.forgetRequests();
    const std::int64_t before = bench::liveBytes().load();
    failed += poll(rig.camera(), c_requests);
    rig.forgetRequests();
    const std::int64_t after = bench::liveBytes().load();
    std::printf("%-4s %6d status polls after %d: heap held %10lld bytes before, %10lld after, growth %lld bytes; "
                "failed %d\n",
                link == qvtest::Link::Udp ? "UDP" : "USB", c_requests, c_warmUp, static_cast<long long>(before),
                static_cast<long long>(after), static_cast<long long>(after - before), failed);
    return failed == 0 && after <= before;
}

}  // namespace

int main() {
    bool flat = true;
    for (const qvtest::Link link : qvtest::c_links) flat = measure(link) && flat;
    return flat ? EXIT_SUCCESS : EXIT_FAILURE;
}
