#include "devices/Request.h"

#include "comm/comm.h"

namespace {

std::shared_ptr<Message> responseTemplate(BodyType type, FooterType footer, bool expectsResponse) {
    // An empty template marks a command without answer; makeContext() tests for it later.
    if (!expectsResponse) return nullptr;
    return std::make_shared<ResponseMessage>(type, footer);
}

}  // namespace

Request::Request(const Comm& comm, BodyType type, bool expectsResponse)
    : request(std::make_shared<RequestMessage>(type, comm.getFooterType())),
      response(responseTemplate(type, comm.getFooterType(), expectsResponse)) {}

void Request::setSensorId(std::uint8_t sensorId) {
    if (const auto header = request->getHeader()) header->sensorId = sensorId;
}

std::shared_ptr<MessageContext> Request::makeContext(std::shared_ptr<Endpoint> endpoint, MessagePriority priority,
                                                     IOHandler& handler, std::string name) const {
    // The last argument is derived from the template, so the context's flag and its template
    // cannot disagree.
    return std::make_shared<MessageContext>(request, response, std::move(endpoint), priority, &handler,
                                            std::move(name), response != nullptr);
}

qv::IPromise* Request::queue(IOHandler& device, std::shared_ptr<Endpoint> endpoint, MessagePriority priority,
                             std::string name) const {
    auto context = makeContext(std::move(endpoint), priority, device, std::move(name));
    const std::shared_ptr<Promise> promise = context->promise;
    device.queueMessage(std::move(context));
    // Only once it reaches the host: a refused queueing hands out nothing that would be kept.
    return promise->handOut();
}
