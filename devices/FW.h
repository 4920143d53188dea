#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "IFW.h"
#include "comm/IOHandler.h"
#include "devices/Peripheral.h"

class Camera;
class Endpoint;
class Message;

// The camera's filter wheel. The wheel reports no position: the position follows the last move
// the camera acknowledged, once the wheel's status goes from busy to idle.
//
// Locks: `mutex` guards the four values; each getter and each response handler takes it only
// for its own reads and writes, never while queueing.
class FW : public qv::IFW, public IOHandler, public Peripheral {
public:
    explicit FW(Camera& camera);
    ~FW() override;

    // qv::IFW, in its slot order.
    qv::IPromise* initialize() override;
    qv::IPromise* queryStatus() override;
    std::int32_t getPosition() const override;
    Status getStatus() const override;
    Model getModel() const override;
    std::int32_t getSlots() const override;
    // `position` counts from 0; the wire counts from 1. No range check: the wheel's business.
    qv::IPromise* setPosition(int position) override;

    // IOHandler. A transport failure is logged at ERROR and swallowed: the promise times out.
    void sendMessage() override;
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override;

    // The number of slots of a wheel model; 0 for a model without slots or an invalid one.
    static std::int32_t slotsOf(Model model);

    bool isThisFW(Message const& response, std::shared_ptr<Endpoint> sender) const;
    bool onInitResponse(Message const& response, std::shared_ptr<Endpoint> sender);
    bool onGetStatusResponse(Message const& response, std::shared_ptr<Endpoint> sender);
    bool onGotoResponse(Message const& response, std::shared_ptr<Endpoint> sender,
                        const std::shared_ptr<MessageContext>& context);
    void setModel(Model newModel);
    void setStatus(Status newStatus);
    void setPositionInternal(std::int32_t newPosition);

private:
    qv::IPromise* queueRequest(const Request& request, const char* name);

    std::int32_t target = 0;    // the last acknowledged move as sent (counted from 1)
    std::int32_t position = 0;  // as the host counts (from 0)
    Model model = static_cast<Model>(255);
    Status status = InvalidFWStatus;
    mutable std::mutex mutex;
};
