/*
 * Recycles response messages and sender endpoints from one received frame to the next. lease()
 * takes an idle message or makes one and prepares it for the expected shape; the lease then
 * supplies an endpoint for the frame's peer, and its destructor hands both back. A leased object
 * is in neither list, so the lock covers only the list operations. Leases point to the store
 * without owning it, so the store must outlive them.
 */
#include "comm/ReceivedMessages.h"

#include <algorithm>
#include <cstring>

namespace comm {

ReceivedMessages::Lease::Lease(ReceivedMessages& store, std::shared_ptr<ResponseMessage> message,
                               std::shared_ptr<NetEndpoint> sender)
    : store_(&store), message_(std::move(message)), sender_(std::move(sender)) {}

ReceivedMessages::Lease::Lease(Lease&& other) noexcept
    : store_(other.store_), message_(std::move(other.message_)), sender_(std::move(other.sender_)) {
    // A null store_ marks the moved-from lease, whose destructor then gives nothing back.
    other.store_ = nullptr;
}

ReceivedMessages::Lease::~Lease() {
    if (store_) store_->giveBack(std::move(message_), std::move(sender_));
}

std::shared_ptr<NetEndpoint> ReceivedMessages::Lease::sender(const char* address, std::uint16_t port,
                                                             std::uint8_t sequence) {
    if (!sender_ || sender_->port != port || sender_->ip != address) {
        if (sender_) store_->giveBack(nullptr, std::move(sender_));
        sender_ = store_->takeSender(address, port);
    }
    // Set on every path, because a reused endpoint still carries the number of an earlier frame.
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
    std::shared_ptr<ResponseMessage> message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            // Searched from the back, so the message returned last is tried first; when no body
            // type fits, the newest idle one is converted by expectBody() below.
            auto found = std::find_if(idle_.rbegin(), idle_.rend(),
                                      [&](const auto& idle) { return idle->getBodyType() == shape.bodyType; });
            if (found == idle_.rend()) found = idle_.rbegin();
            message = std::move(*found);
            // erase() needs a forward iterator to the same element. With three idle messages and
            // found at rbegin(), std::next(found).base() is begin() + 2, the last one.
            idle_.erase(std::next(found).base());
        }
    }
    if (!message) message = std::make_shared<ResponseMessage>(shape.bodyType, SeqCrc16FooterType);
    message->expectBody(shape.bodyType, shape.firmwareVersion);
    return Lease(*this, std::move(message), nullptr);
}

std::shared_ptr<NetEndpoint> ReceivedMessages::takeSender(const char* address, std::uint16_t port) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = std::find_if(senders_.begin(), senders_.end(), [&](const auto& kept) {
            return kept->port == port && kept->ip == address;
        });
        if (found != senders_.end()) {
            auto sender = std::move(*found);
            senders_.erase(found);
            return sender;
        }
    }
    return std::make_shared<NetEndpoint>(address, port);
}

void ReceivedMessages::giveBack(std::shared_ptr<ResponseMessage> message, std::shared_ptr<NetEndpoint> sender) {
    // What somebody still holds is theirs: the store lets it go.
    const bool keepMessage = message && message.use_count() == 1;
    // A count of 1 means that this parameter is the last reference, which holds only because the
    // callers move their pointers in.
    const bool keepSender = sender && sender.use_count() == 1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (keepMessage) idle_.push_back(std::move(message));
    if (keepSender) {
        // At 16 kept endpoints the one given back longest ago makes room.
        if (senders_.size() == c_keptSenders) senders_.erase(senders_.begin());
        senders_.push_back(std::move(sender));
    }
}
}  // namespace comm
