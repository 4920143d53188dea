#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IPromise.h"
#include "comm/IOHandler.h"
#include "protocol/Message.h"

class Comm;

// The one recipe by which the camera and every part of it build, stamp and queue a request:
//   Request request(comm, type);                  // request and response template
//   auto* body = request.body<SomeRequestBody>();  // fill the body (null: none of that class)
//   auto endpoint = camera.stampRequest(*request.request, refusal);
//   return request.queue(device, endpoint, priority, "Device::operation");
// Stamping goes through the camera, which holds its endpoint and advances the endpoint's
// sequence number under its own lock; the refusals ("Message had no body", "Camera has no valid
// endpoint.") are the caller's, since each device words and logs them in its own way.
class Request {
public:
    // A request of `type` with the transport's footer type and, for a command that the camera
    // answers, a response template of the same type and footer type.
    Request(const Comm& comm, BodyType type, bool expectsResponse = true);

    // The request's body as `Body`; null when the request has no body of that class.
    template <class Body>
    Body* body() const {
        return dynamic_cast<Body*>(request->getBody().get());
    }

    // The sensor-id byte of the request header.
    void setSensorId(std::uint8_t sensorId);

    // Wraps the stamped request in a context with `handler` as response handler, or without
    // queueing it (for a context that a device sends itself).
    std::shared_ptr<MessageContext> makeContext(std::shared_ptr<Endpoint> endpoint, MessagePriority priority,
                                                IOHandler& handler, std::string name) const;
    // makeContext(), then queues the context on `device`'s own queue (which sends it when it is
    // the first unsent one; over USB the call returns once the exchange has ended), and hands its
    // promise out (Promise::handOut), which then lives until the host releases it. The queue
    // keeps the context until the promise is handled and released.
    qv::IPromise* queue(IOHandler& device, std::shared_ptr<Endpoint> endpoint, MessagePriority priority,
                        std::string name) const;

    const std::shared_ptr<Message> request;
    const std::shared_ptr<Message> response;  // empty for a command without answer
};
