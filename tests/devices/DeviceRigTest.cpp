// The device test rig itself: one script answers alike over UDP and USB.
#include <gtest/gtest.h>

#include "comm/comm.h"
#include "devices/Request.h"
#include "protocol/bodies/GetCameraInfoResponseBody.h"
#include "support/DeviceRig.h"
#include "support/UsbTestKit.h"

namespace {

using qvtest::DeviceRig;
using qvtest::Link;
using qvtest::Reply;

// Sends one GetCameraInfo request for sensor 1 through the rig's transport and waits for it.
struct Exchange {
    explicit Exchange(DeviceRig& rig)
        : transport(rig.transport()), device(transport.get()), request(*transport, GetCameraInfoType) {
        request.setSensorId(1);
        request.request->updateEndpoint(rig.cameraEndpoint(), -1);
        promise = request.queue(device, rig.cameraEndpoint(), PriorityNormal, "rig");
        status = promise->wait();
    }
    // The device goes first: it waits for a dispatch to it still running on a transport thread
    // (a failed exchange's failure path runs on after the promise has woken this thread).
    ~Exchange() {
        promise->release();
        transport->removeHandler(&device);
    }

    std::shared_ptr<Comm> transport;
    sim::RecordingHandler device;
    Request request;
    qv::IPromise* promise = nullptr;
    qv::IPromise::Status status = qv::IPromise::StatusCreated;
};

TEST(DeviceRig, AnswersTheSameScriptOverBothLinksAndRecordsTheRequest) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        DeviceRig rig(link);
        rig.answer(GetCameraInfoType, Reply({3, 1, 2, 3, 4, 5, 0, 6, 0, 2}));
        Exchange exchange(rig);

        ASSERT_EQ(exchange.status, qv::IPromise::StatusDone);
        EXPECT_EQ(exchange.device.responses(), 1u);
        // The answer as the handler got it (the transport never writes the response template).
        auto answered = exchange.device.lastBody();
        qv::V1::GetCameraInfoResponseBody info;
        info.setBuffer(answered);
        EXPECT_EQ(info.model, 3);
        EXPECT_EQ(info.serial, 0x04030201u);
        EXPECT_EQ(info.sensorCount, 2);

        const auto requests = rig.requests(GetCameraInfoType);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].sensorId, 1u);
        EXPECT_EQ(requests[0].footerType, link == Link::Udp ? 1u : 0u);
        EXPECT_TRUE(requests[0].body.empty());
    }
}

TEST(DeviceRig, AScriptedStatusByteReachesThePromise) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        DeviceRig rig(link);
        Reply reply({3, 1, 2, 3, 4, 5, 0, 6, 0, 2});
        reply.status = 130;
        rig.answer(GetCameraInfoType, reply);
        Exchange exchange(rig);

        EXPECT_EQ(exchange.status, qv::IPromise::StatusError);
        EXPECT_EQ(exchange.promise->getAPIStatusCode(), static_cast<qv::EStatusCode>(130));
        EXPECT_EQ(exchange.device.responses(), 0u);
    }
}

}  // namespace
