/*
 * Lets dispatch logic be tested without sockets. A test queues a context on a StubDevice, the
 * device passes its top context to the StubTransport, and the onSend callback sees the hand-off;
 * the test then plays the reply itself by calling into the transport. The callbacks and counters
 * are plain members without a lock, so they suit tests that stay on one thread.
 */
#pragma once

#include <functional>
#include <memory>

#include "comm/comm.h"
#include "protocol/Message.h"

namespace commtest {

// A transport that does nothing on its own; `onSend` decides what a hand-off does.
class StubTransport : public Comm {
public:
    using Comm::Comm;
    void openDevice(std::shared_ptr<Endpoint>) override {}
    void queryDevices(std::shared_ptr<Message>, std::shared_ptr<Message>, std::shared_ptr<Endpoint>,
                      IOHandler*) override {}
    void closeDevice(Endpoint&) override {}
    void receiveMessage(std::shared_ptr<MessageContext>) override {}
    unsigned long availablePackets() override { return 0; }
    void sendMessage(std::shared_ptr<MessageContext> context) override {
        // Without a callback the hand-off is accepted silently and the context stays as it was.
        if (onSend) onSend(context);
    }
    // A resend goes through the same callback, so onSend cannot tell it from a first send.
    void resendMessage(std::shared_ptr<MessageContext> context) override { sendMessage(context); }
    bool isBusy() const override { return false; }
    FooterType getFooterType() const override { return SeqCrc16FooterType; }

    std::function<void(std::shared_ptr<MessageContext>)> onSend;
};

// A device that passes its top context to a transport and answers responses as told.
class StubDevice : public IOHandler {
public:
    explicit StubDevice(Comm* comm = nullptr) : comm_(comm) {}
    void sendMessage() override {
        // Counts the call even when the queue is empty or the device has no transport.
        ++sends;
        if (auto top = topMessage(); top && comm_) comm_->sendMessage(top);
    }
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override {
        ++received;
        // Without a callback the reply is reported as the one awaited; false means that the
        // exchange goes on waiting.
        return onReceive ? onReceive(response, sender, context) : true;
    }
    using IOHandler::queuedContexts;

    std::function<bool(Message const&, std::shared_ptr<Endpoint>, std::shared_ptr<MessageContext>)> onReceive;
    int sends = 0;
    int received = 0;

private:
    // Not owned: the transport must outlive the device's last send. Null makes the device count
    // sends and do nothing else.
    Comm* comm_;
};

// Request and response get the same type and footer, the footer being the one StubTransport
// reports. The endpoint is never contacted, because StubTransport opens no socket.
inline std::shared_ptr<MessageContext> makeContext(MessagePriority priority, IOHandler* handler,
                                                   BodyType type = EchoRequestType) {
    return std::make_shared<MessageContext>(std::make_shared<RequestMessage>(type, SeqCrc16FooterType),
                                            std::make_shared<ResponseMessage>(type, SeqCrc16FooterType),
                                            std::make_shared<NetEndpoint>("127.0.0.1", 9), priority, handler);
}

}  // namespace commtest
