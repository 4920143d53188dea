#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/EthComm.h"
#include "comm/IOServicePool.h"
#include "protocol/EchoBody.h"
#include "protocol/Message.h"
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

// A response template that records every frame parsed into it.
class RecordingResponse : public ResponseMessage {
public:
    explicit RecordingResponse(BodyType type) : ResponseMessage(type, SeqCrc16FooterType) {}

    void setBuffer(std::shared_ptr<Buffer<char>>& frame) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lengths_.push_back(utl::byteCount(frame));
            if (utl::byteCount(frame) >= 12) {
                std::uint16_t id = 0;
                std::memcpy(&id, frame->data + 10, sizeof id);
                packetIds_.push_back(id);
            }
        }
        ResponseMessage::setBuffer(frame);
    }

    std::vector<std::size_t> lengths() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lengths_;
    }
    std::vector<std::uint16_t> packetIds() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return packetIds_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::size_t> lengths_;
    std::vector<std::uint16_t> packetIds_;
};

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
