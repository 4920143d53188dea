#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "comm/IOHandler.h"
#include "comm/comm.h"
#include "support/SimulatedBridge.h"

// Pieces that the USB transport's tests and benchmark build their exchanges from.
namespace sim {

// A device behind a transport: sends its queue's top context through the transport and records
// every response handed to it.
class RecordingHandler : public IOHandler {
public:
    explicit RecordingHandler(Comm* comm = nullptr) : comm_(comm) {}

    void setComm(Comm* comm) { comm_ = comm; }
    // Decides the handler's answer (default: true, the exchange is complete); may throw.
    void setAnswer(std::function<bool(const Message&)> answer);

    void sendMessage() override;
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override;

    std::size_t responses() const;
    // The payload of every echo response received, in order.
    std::vector<Bytes> echoes() const;
    // The id and word count of every packet response received, in order.
    std::vector<std::pair<std::uint16_t, std::size_t>> packets() const;
    // The bytes of the last response's body, as its body serialises them: the response itself
    // is the transport's and lives only for the dispatch.
    ByteBuffer lastBody() const;

private:
    Comm* comm_;
    std::function<bool(const Message&)> answer_;
    mutable std::mutex mutex_;
    std::size_t responses_ = 0;
    std::vector<Bytes> echoes_;
    std::vector<std::pair<std::uint16_t, std::size_t>> packets_;
    ByteBuffer lastBody_;
};

// An echo request carrying `payload`, stamped for `endpoint`, and an echo response template.
std::shared_ptr<Message> echoRequest(const Bytes& payload, const std::shared_ptr<Endpoint>& endpoint);
std::shared_ptr<Message> responseTemplate(BodyType type = EchoRequestType);

// The wire bytes of an echo response carrying `payload`.
Bytes echoReply(const Bytes& payload, std::uint8_t status = 0);
// The wire bytes of a packet response: packet id, then `words` pixel words counting up from id.
Bytes packetReply(std::uint16_t id, std::size_t words);

// A write hook that answers every echo request with its own payload, `delay` after the write,
// cut into pieces at the given offsets with `gap` between them.
SimulatedDevice::WriteHook echoBack(std::chrono::microseconds delay = {}, std::vector<std::size_t> cuts = {},
                                    std::chrono::microseconds gap = {});

// Opens the device directly on the bridge, for exchanges that skip discovery, and clears the log.
std::shared_ptr<Endpoint> openDirect(SimulatedBridge& bridge, SimulatedDevice& device);

}  // namespace sim
