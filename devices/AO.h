#pragma once

#include <memory>
#include <mutex>

#include "IAO.h"
#include "comm/IOHandler.h"
#include "devices/Peripheral.h"

class Camera;
class Endpoint;
class Message;

// The camera's adaptive-optics (tip/tilt) unit. The unit reports no position: the object keeps the
// last one the host commanded.
//
// Locks: `mutex` guards tip, tilt, model and status and is held only for single reads and stores,
// never while queueing: over USB queueing spans the whole exchange, whose response handlers take
// `mutex` on the exchange thread. `moveMutex` keeps two moves of different host threads one after
// the other, the remembered position being that of the move queued last; no response handler
// takes it. Order: moveMutex, then the unit's queue mutex, then the camera's mutex, then `mutex`.
class AO : public qv::IAO, public IOHandler, public Peripheral {
public:
    static constexpr unsigned long c_lowest = 0;
    static constexpr unsigned long c_highest = 4095;

    explicit AO(Camera& camera);
    ~AO() override;

    // qv::IAO, in its slot order.
    qv::IPromise* initialize() override;
    qv::IPromise* queryStatus() override;
    // No check against the limits: the unit's business.
    qv::IPromise* setPosition(short tip, short tilt) override;
    Status getStatus() const override;
    void getPosition(short& tip, short& tilt) const override;
    void getLimits(unsigned long& tipMin, unsigned long& tipMax, unsigned long& tiltMin,
                   unsigned long& tiltMax) const override;
    Model getModel() const override;

    // IOHandler. A transport failure is logged at ERROR and swallowed: the promise times out.
    void sendMessage() override;
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override;

    bool isThisAo(Message const& response, std::shared_ptr<Endpoint> sender) const;
    bool onInitResponse(Message const& response, std::shared_ptr<Endpoint> sender);
    bool onGetStatusResponse(Message const& response, std::shared_ptr<Endpoint> sender);
    // The move's acknowledgement: taken when it comes from the camera; it stores nothing.
    bool onEmptyResponse(Message const& response, std::shared_ptr<Endpoint> sender) const;
    void setModel(Model newModel);
    void setStatus(Status newStatus);

private:
    qv::IPromise* queueRequest(const Request& request, MessagePriority priority, const char* name);

    short tip = 0;
    short tilt = 0;
    Model model = InvalidAOModel;
    Status status = InvalidAOStatus;
    mutable std::mutex mutex;
    std::mutex moveMutex;
};
