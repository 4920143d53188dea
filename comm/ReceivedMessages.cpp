#include "comm/ReceivedMessages.h"

#include <algorithm>
#include <cstring>

namespace comm {

ReceivedMessages::Lease::Lease(ReceivedMessages& store, std::shared_ptr<ResponseMessage> message,
                               std::shared_ptr<NetEndpoint> sender)
    : store_(&store), message_(std::move(message)), sender_(std::move(sender)) {}

ReceivedMessages::Lease::Lease(Lease&& other) noexcept
    : store_(other.store_), message_(std::move(other.message_)), sender_(std::move(other.sender_)) {
    other.store_ = nullptr;
}

ReceivedMessages::Lease::~Lease() {
    if (store_ && message_) store_->giveBack(std::move(message_), std::move(sender_));
}

std::shared_ptr<NetEndpoint> ReceivedMessages::Lease::sender(const char* address, std::uint16_t port,
                                                             std::uint8_t sequence) {
    // An endpoint that a handler kept stays as the handler got it.
    const bool reusable = sender_ && sender_.use_count() == 1 && sender_->port == port && sender_->ip == address;
    if (!reusable) sender_ = std::make_shared<NetEndpoint>(address, port);
    sender_->sequenceNumber = sequence;
    return sender_;
}

ReceivedMessages::Shape ReceivedMessages::shapeOf(const Message* responseTemplate) {
    Shape shape;
    if (!responseTemplate) return shape;
    shape.bodyType = responseTemplate->getBodyType();
    if (const auto body = responseTemplate->getBody()) shape.firmwareVersion = body->firmwareVersion;
    return shape;
}

ReceivedMessages::Lease ReceivedMessages::lease(const Shape& shape) {
    const BodyType type = shape.bodyType;
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            auto found = std::find_if(idle_.rbegin(), idle_.rend(),
                                      [type](const Entry& idle) { return idle.message->getBodyType() == type; });
            if (found == idle_.rend()) found = idle_.rbegin();
            entry = std::move(*found);
            idle_.erase(std::next(found).base());
        }
    }
    if (!entry.message) entry.message = std::make_shared<ResponseMessage>(type, SeqCrc16FooterType);
    entry.message->expectBody(type, shape.firmwareVersion);
    return Lease(*this, std::move(entry.message), std::move(entry.sender));
}

void ReceivedMessages::giveBack(std::shared_ptr<ResponseMessage> message, std::shared_ptr<NetEndpoint> sender) {
    // A message that somebody still holds is theirs: the store lets it go.
    if (message.use_count() != 1) return;
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back({std::move(message), std::move(sender)});
}

}  // namespace comm
