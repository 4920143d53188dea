#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "comm/IOHandler.h"
#include "comm/types.h"
#include "protocol/Types.h"
#include "util/Buffer.h"

class Message;

// The transport as the devices, the gateway and the image reassembly see it (UDP and USB), and
// the response dispatch that both transports share.
//
// Shut-down: close() ends the transport's own threads and waits, where a transport dispatches on
// threads of its own, for a dispatch in progress on another thread to end. From then on no
// handler is called. A device calls it before its parts go away, and never while it holds a lock
// that its response handler takes.
class Comm {
public:
    // Microseconds since the epoch of the system clock.
    using Timestamp = std::int64_t;

    explicit Comm(IOHandler* handler = nullptr);
    Comm(const Comm& other);
    Comm& operator=(const Comm& other);

    virtual ~Comm();
    virtual void openDevice(std::shared_ptr<Endpoint> endpoint) = 0;
    virtual void queryDevices(std::shared_ptr<Message> request, std::shared_ptr<Message> response,
                              std::shared_ptr<Endpoint> endpoint, IOHandler* handler) = 0;
    virtual void closeDevice(Endpoint& endpoint) = 0;
    // Takes one response for the context and dispatches it.
    virtual void receiveMessage(std::shared_ptr<MessageContext> context) = 0;
    virtual unsigned long receiveMessages(std::shared_ptr<MessageContext> context, unsigned long count,
                                          unsigned long unused);
    virtual unsigned long availablePackets() = 0;
    virtual void setRxBufferSize(unsigned long size);
    // Hands the context to the transport. A transport sends a context at most once per claim
    // (MessageContext::claimForSending) and gives the claim back when it throws before sending.
    virtual void sendMessage(std::shared_ptr<MessageContext> context) = 0;
    virtual void resendMessage(std::shared_ptr<MessageContext> context) = 0;
    virtual bool isBusy() const = 0;
    virtual FooterType getFooterType() const = 0;
    virtual Timestamp lastResponse() const;
    virtual bool processingResponses() const;
    virtual std::uint64_t processedResponses() const;
    virtual std::uint64_t queuedResponses() const;
    // Sets `closing`; transports also stop their threads and wake their waiters.
    virtual void close();

    // The response dispatch: validates the response, turns a camera status code into an error,
    // hands the response to the context's handler and settles the context's promise. `error` is
    // non-zero for a transport failure (1 for a failed network send). Never throws.
    void updateHandlers(int error, std::shared_ptr<Message> response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context);

    // The registered handlers. They only decide whether a failed exchange frees the handler's
    // queue and sends its next request.
    void addHandler(IOHandler* handler);
    void removeHandler(IOHandler* handler);
    void clearHandlers();
    bool hasHandlers() const;

    bool isClosing() const { return closing; }

    // Two-digit lower-case hexadecimal bytes, each followed by a blank; "Empty Message" for none.
    static std::string PrintBuffer(const ByteBuffer& bytes);

protected:
    // Logging hook for every request sent ("out") and response dispatched ("in"); does nothing.
    void log(const std::string& direction, const std::shared_ptr<Message>& message);

    std::atomic<bool> closing{false};

private:
    void failExchange(const std::exception_ptr& error, const std::shared_ptr<MessageContext>& context);

    std::list<IOHandler*> ioHandlers;
    mutable std::mutex handlersMutex_;
};
