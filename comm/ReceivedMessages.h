#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/Endpoint.h"
#include "protocol/Message.h"

namespace comm {

// The messages that received frames are parsed into: each frame gets a message of its own, so a
// context's response template is never written and two threads that take replies for one
// context (an image reading cycle and the completion of a packet re-request) never share one.
// A message goes back to the store when its dispatch has ended and takes a later frame; its
// parts are replaced only when that frame is of another type, so a stream of packets is parsed
// without allocating. A handler sees the message only for the length of its dispatch.
class ReceivedMessages {
public:
    // One message in use, with the sender endpoint that goes with it; gives both back when it goes.
    class Lease {
    public:
        Lease(ReceivedMessages& store, std::shared_ptr<ResponseMessage> message, std::shared_ptr<NetEndpoint> sender);
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease();

        ResponseMessage& message() { return *message_; }
        const std::shared_ptr<ResponseMessage>& shared() const { return message_; }
        // An endpoint for the peer at `address`:`port` carrying `sequence`, one that an earlier
        // frame of that peer had when nobody kept it.
        std::shared_ptr<NetEndpoint> sender(const char* address, std::uint16_t port, std::uint8_t sequence);

    private:
        ReceivedMessages* store_;
        std::shared_ptr<ResponseMessage> message_;
        std::shared_ptr<NetEndpoint> sender_;
    };

    // What a context's response template says of the reply it expects.
    struct Shape {
        BodyType bodyType = ErrorBodyType;
        std::uint64_t firmwareVersion = 1;  // the layout of some bodies depends on it
    };
    static Shape shapeOf(const Message* responseTemplate);

    // A message ready to parse a reply of that shape; one whose body is of that type already is
    // preferred.
    Lease lease(const Shape& shape);

private:
    // Sender endpoints kept for later frames, one per peer that sent lately.
    static constexpr std::size_t c_keptSenders = 16;

    void giveBack(std::shared_ptr<ResponseMessage> message, std::shared_ptr<NetEndpoint> sender);
    std::shared_ptr<NetEndpoint> takeSender(const char* address, std::uint16_t port);

    std::mutex mutex_;  // over the two lists
    std::vector<std::shared_ptr<ResponseMessage>> idle_;
    std::vector<std::shared_ptr<NetEndpoint>> senders_;
};

}  // namespace comm
