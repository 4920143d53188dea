/*
 * Drives camera discovery through the network transport against emulated cameras. discover() sends
 * one information request with queryDevices(), counts the replies that reach a gateway handler,
 * checks how many stay queued and then shows that a further send clears them. The broadcast
 * variant is disabled by default and needs a private network namespace.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "NetFixtures.h"
#include "support/PrivateNetns.h"

namespace {

using namespace std::chrono_literals;
using commtest::NetRig;

// The gateway's side of discovery: every reply reaches it with its sender.
class DiscoveryHandler : public IOHandler {
public:
    // Discovery gives its request to the transport directly, so this handler has nothing to send.
    void sendMessage() override {}
    bool receiveMessage(Message const&, std::shared_ptr<Endpoint> sender, std::shared_ptr<MessageContext>) override {
        // The set keeps each sender once while replies counts every call, so equal numbers mean
        // that no camera was reported twice.
        senders.insert(sender->toString());
        ++replies;
        return true;
    }
    std::set<std::string> senders;
    std::size_t replies = 0;
};

qvtest::ReplyScript answerFrom(std::size_t cameras) {
    qvtest::ReplyScript script;
    script.body = qvtest::Bytes(10, 0);  // a camera information body
    // Each index names one camera socket: cameras = 3 gives senders 0, 1 and 2, and one request
    // draws three replies.
    for (std::size_t i = 0; i < cameras; ++i) script.senders.push_back(i);
    return script;
}

std::shared_ptr<Message> infoRequest(const std::shared_ptr<Endpoint>& to) {
    auto request = std::make_shared<RequestMessage>(GetCameraInfoType, SeqCrc16FooterType);
    request->updateEndpoint(to, -1);
    return request;
}

// The replies come from `cameras` sockets; each pass of the discovery takes one of them.
void discover(std::size_t cameras, std::size_t expectedTaken, std::size_t expectedLeft) {
    NetRig rig(1, cameras);
    rig.camera.onRequest(GetCameraInfoType, answerFrom(cameras));
    auto response = std::make_shared<ResponseMessage>(GetCameraInfoType, SeqCrc16FooterType);
    DiscoveryHandler gateway;
    rig.transport->queryDevices(infoRequest(rig.camera.endpoint()), response, rig.camera.endpoint(), &gateway);
    EXPECT_EQ(gateway.replies, expectedTaken);
    EXPECT_EQ(gateway.senders.size(), expectedTaken) << "each reply from another camera reached the gateway";
    EXPECT_EQ(rig.transport->queuedResponses(), expectedLeft);
    // One request has to be enough: the passes that follow only collect replies.
    EXPECT_EQ(rig.camera.requestCount(GetCameraInfoType), 1u);

    // The next send of the same request drops the replies left over.
    rig.camera.clearScripts();
    // Same request type and same handler as before, so a reply left in the queue could be mistaken
    // for the answer to this send.
    auto again = std::make_shared<MessageContext>(infoRequest(rig.camera.endpoint()), response, rig.camera.endpoint(), PriorityNormal, &gateway,
                                                  "again", false);
    rig.transport->sendMessage(again);
    EXPECT_EQ(rig.transport->queuedResponses(), 0u);
}

TEST(Discovery, ThreeCamerasAnswer) { discover(3, 3, 0); }

// Eleven replies are the most one discovery takes here, so 15 - 11 = 4 stay in the queue.
TEST(Discovery, FifteenAnswersOnlyElevenAreTaken) { discover(15, 11, 4); }

TEST(PrivateNetns, DISABLED_BroadcastDiscovery) {
    // The request goes to every host on the local network, so outside such a namespace the test
    // must skip itself before it sends.
    if (!qvtest::insidePrivateLoopbackNamespace()) GTEST_SKIP() << "not inside a private loopback-only network namespace";
    NetRig rig(1, 3);
    ASSERT_TRUE(rig.camera.listenForBroadcasts());
    rig.camera.onRequest(GetCameraInfoType, answerFrom(3));
    auto response = std::make_shared<ResponseMessage>(GetCameraInfoType, SeqCrc16FooterType);
    DiscoveryHandler gateway;
    auto broadcast = std::make_shared<NetEndpoint>("255.255.255.255", rig.camera.port());
    rig.transport->queryDevices(infoRequest(broadcast), response, broadcast, &gateway);
    const auto requests = rig.camera.requests();
    // Has to be an ASSERT, because requests[0] is read next.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].broadcast) << "went to the limited broadcast address";
    EXPECT_EQ(gateway.replies, 3u);
    EXPECT_EQ(gateway.senders.size(), 3u);
    EXPECT_EQ(rig.transport->queuedResponses(), 0u);
}

}  // namespace
