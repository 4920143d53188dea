#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Waiting.h"
#include "comm/EthComm.h"
#include "comm/IOServicePool.h"
#include "protocol/EchoBody.h"
#include "protocol/Message.h"
#include "protocol/bodies/GetPacketsResponseBody.h"
#include "support/CameraEmulator.h"

namespace commtest {

// A device that talks to one camera with echo requests and checks replies as the devices do: the
// sender must be its camera, the body type its request's and the echoed bytes its own.
class EchoDevice : public IOHandler {
public:
    EchoDevice(std::shared_ptr<Comm> comm, std::shared_ptr<NetEndpoint> camera)
        : comm_(std::move(comm)), camera_(std::move(camera)) {}

    void sendMessage() override {
        if (auto top = topMessage()) comm_->sendMessage(top);
    }

    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override {
        if (!camera_->compare(sender) || response.getBodyType() != EchoRequestType) return false;
        auto* body = dynamic_cast<qv::V1::EchoBody*>(response.getBody().get());
        auto* asked = dynamic_cast<qv::V1::EchoBody*>(context->request->getBody().get());
        if (!body || !asked) return false;
        const std::string got(body->data(), body->length());
        if (got != std::string(asked->data(), asked->length())) return false;  // not our reply
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(got);
        return true;
    }

    // Builds, stamps and queues an echo request of `text` for sensor `sensorId`.
    std::shared_ptr<MessageContext> echo(const std::string& text, unsigned sensorId = 0,
                                         std::shared_ptr<Promise> promise = nullptr) {
        auto context = prepare(text, sensorId, std::move(promise));
        queueMessage(context);
        return context;
    }

    std::shared_ptr<MessageContext> prepare(const std::string& text, unsigned sensorId = 0,
                                            std::shared_ptr<Promise> promise = nullptr) {
        auto request = std::make_shared<RequestMessage>(EchoRequestType, SeqCrc16FooterType);
        request->setBody(std::make_shared<qv::V1::EchoBody>(text.data(), static_cast<unsigned char>(text.size())));
        request->getHeader()->sensorId = static_cast<std::uint8_t>(sensorId);
        request->updateEndpoint(camera_, -1);
        auto response = std::make_shared<ResponseMessage>(EchoRequestType, SeqCrc16FooterType);
        auto context = std::make_shared<MessageContext>(request, response, camera_, PriorityNormal, this, "echo");
        if (promise) context->promise = std::move(promise);
        return context;
    }

    std::vector<std::string> answers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_;
    }

private:
    std::shared_ptr<Comm> comm_;
    std::shared_ptr<NetEndpoint> camera_;
    mutable std::mutex mutex_;
    std::vector<std::string> answers_;
};

// A device that records what the transport dispatches to it: the length of each response, its
// sender and, for image packets, the packet id. `completes` is its answer: whether the exchange is
// complete.
class ResponseRecorder : public IOHandler {
public:
    explicit ResponseRecorder(bool completes = true) : completes_(completes) {}

    void sendMessage() override {}
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext>) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lengths_.push_back(response.getBufferLength());
        senders_.push_back(sender ? sender->toString() : std::string());
        if (const auto* packet = dynamic_cast<const qv::V1::GetPacketsResponseBody*>(response.getBody().get())) {
            packetIds_.push_back(packet->getPacketId());
        }
        return completes_;
    }

    std::vector<std::size_t> lengths() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lengths_;
    }
    std::vector<std::string> senders() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return senders_;
    }
    std::vector<std::uint16_t> packetIds() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return packetIds_;
    }
    std::size_t packetCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return packetIds_.size();
    }

private:
    const bool completes_;
    mutable std::mutex mutex_;
    std::vector<std::size_t> lengths_;
    std::vector<std::string> senders_;
    std::vector<std::uint16_t> packetIds_;
};

// A context that reads replies of `type` for `handler`, as the image reassembly's download
// context does.
inline std::shared_ptr<MessageContext> readerContext(BodyType type, const std::shared_ptr<NetEndpoint>& camera,
                                                     IOHandler* handler, unsigned sensorId = 0) {
    auto request = std::make_shared<RequestMessage>(type, SeqCrc16FooterType);
    request->getHeader()->sensorId = static_cast<std::uint8_t>(sensorId);
    return std::make_shared<MessageContext>(request, std::make_shared<ResponseMessage>(type, SeqCrc16FooterType),
                                            camera, PriorityNormal, handler, "reader");
}

// A pool with `threads` threads and a transport on an ephemeral port.
struct NetRig {
    explicit NetRig(std::size_t threads = 1, std::size_t cameraSockets = 1) : camera(cameraSockets) {
        pool = std::make_shared<IOServicePool>();
        for (std::size_t i = 1; i < threads; ++i) pool->newThread();
        transport = std::make_shared<EthComm>(0, pool);
    }

    qvtest::CameraEmulator camera;
    std::shared_ptr<IOServicePool> pool;
    std::shared_ptr<EthComm> transport;
};

inline qvtest::ReplyScript echoReply() {
    qvtest::ReplyScript script;
    script.echoRequestBody = true;
    return script;
}

}  // namespace commtest
