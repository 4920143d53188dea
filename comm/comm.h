#pragma once

// Threads, waits and locks of the communication layer: the one place that says which thread may
// block on what, and in which order locks are taken.
//
// Who blocks on what
// - A host thread blocks in Promise::wait (on the promise's own condition, slice by slice, until
//   the outcome or the inactivity limit), in a USB send (until the device's channel thread has run
//   the whole exchange), in removeHandler/clearHandlers (until a dispatch to the handler on another
//   thread has ended) and in close() (until the transport's threads and dispatches have ended).
//   Sending over UDP does not block: the datagram goes out on the calling thread.
// - A UDP listen thread blocks only in poll() on its socket and the transport's wake descriptor.
//   It runs the handlers of the replies that exchanges take. When such a handler is about to block
//   in a library wait (a receive, a promise's wait, removeHandler), the listening passes to
//   another thread of the transport first (Blocking.h); a handler must not block on it otherwise.
// - A reader (any thread in EthComm::receiveMessage or awaitResponse; the image reassembly) blocks
//   on the transport's arrival condition: up to 10 s while an exchange of its context waits for
//   its first reply, about 150 ms otherwise, or as long as awaitResponse is told. A USB receive
//   polls the device for about 31 ms.
// - A USB device's channel thread runs one exchange after another; inside one it may read on
//   (an image download) and start nested exchanges, which run at once on the same thread.
// - No thread waits on behalf of an exchange: one that gets no reply just ends (its wait of 10 s
//   passes or its promise is settled). The I/O pool's threads run nothing of the transports.
//
// Lock order (a thread that holds one lock takes only locks further down the list)
//   1. IOHandler's queue mutex (queueMessage), held over the hand-off to the transport; over USB
//      that is the whole exchange. The failure path never takes it.
//   2. ftdi::DeviceChannel's hold of a device (per thread, nesting), held over an exchange or a
//      receive on that device.
//   3. A device's own mutex: never held while calling into a transport or waiting on a promise.
//   4. EthComm's mutex, over its datagrams, exchanges and listen threads; never held while
//      sending, dispatching or polling.
//   5. Comm's handler mutex (the handler list, the dispatches in progress and the closing error);
//      a transport takes it under its own lock when it claims a dispatch, so that removeHandler
//      cannot slip between.
//   6. The leaves, under which nothing else is taken: a Promise's mutex (also taken under
//      EthComm's, to see whether an exchange's promise is settled), IOHandler's short queue guard,
//      the ReceivedMessages store, DeviceChannel's own state mutex, the FTDI backends' mutexes.
//
// What is borrowed, and for how long
// - MessageContext::handler is not owned: it must outlive every context that names it until
//   removeHandler (or clearHandlers) for it has returned; after that the transport never calls it
//   through what it still keeps.
// - While an exchange is open, transport threads read its context's handler and promise; what
//   else a reply needs of the context (the template's body type, the endpoint's sequence number)
//   is copied when the request goes out, so that the owner may prepare the context's next
//   request meanwhile. A reader reads the context on its own thread.
// - The message handed to a handler is the transport's and lives for the dispatch only; a handler
//   that keeps parts of it takes them over (a packet's words) or copies them. The sender endpoint
//   is the handler's to keep.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/IOHandler.h"
#include "comm/types.h"
#include "protocol/Types.h"
#include "util/Buffer.h"

class Message;

// What a transport dropped, by kind, counted from its creation. The devices read it to say, when
// an exchange fails, what did arrive.
struct DropCounts {
    std::uint64_t shortFrames = 0;      // shorter than a response header, or cut off midway
    std::uint64_t oversized = 0;        // longer than the largest frame the transport takes
    std::uint64_t malformed = 0;        // a header that is none, or parts that do not fill it
    std::uint64_t badCrc = 0;           // the footer's CRC does not match the bytes
    std::uint64_t unmatched = 0;        // no exchange and no reader took it: late, repeated, stray
    std::uint64_t stale = 0;            // an image packet of an ended download, or of another request
    std::uint64_t overflowed = 0;       // lost because a receive queue was full
    std::uint64_t handlerFailures = 0;  // a response handler raised an error

    // For example "2 with a bad CRC, 1 unmatched"; empty when nothing was dropped.
    std::string describe() const;
    // The counts of `later` that came after this snapshot.
    DropCounts since(const DropCounts& earlier) const;
};

enum class Drop : std::size_t { Short, Oversized, Malformed, BadCrc, Unmatched, Stale, Overflowed, HandlerFailure, Count };

// The transport as the devices, the gateway and the image reassembly see it (UDP and USB), and
// the response dispatch that both transports share.
//
// Shut-down: close() ends the transport's own threads and waits, where a transport dispatches on
// threads of its own, for a dispatch in progress on another thread to end. From then on no
// handler is called, and every exchange the transport had in flight, and every one handed to it
// afterwards, fails at once with the closing error: the reason given to shutDown(), or
// c_closedText. A device calls it before its parts go away, and never while it holds a lock that
// its response handler takes. reopen() puts a closed transport back into service.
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
    // Waits up to `wait` until a response of the kind `context` reads (its body type and sensor
    // id) is queued for the readers, or has arrived and waits to be queued; whether one has. A
    // transport without a queue of its own (USB) answers at once whether anything is available.
    virtual bool awaitResponse(const MessageContext& context, std::chrono::microseconds wait);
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
    // Sets `closing`; transports also stop their threads and wake their waiters, and fail what
    // they had in flight with the closing error.
    virtual void close();
    // The download that read the image stream of sensor `sensorId` from `peer` has ended: what of
    // that stream the transport still holds, or receives from now on, is stale and dropped, until
    // the sensor's next StartDownload request begins a new one. Over USB nothing is held: the
    // input left on the device is drained before the next request is written.
    virtual void endPacketStream(const Endpoint& peer, std::uint8_t sensorId);
    // Opens a closed transport again (a UDP transport binds its port anew), without a closing
    // error; call it once no thread uses the transport for the exchanges of its closed time.
    virtual void reopen();

    // The closing error of a transport closed without a reason of its own.
    static constexpr const char* c_closedText = "The connection to the camera has been closed.";
    // close(), with `reason` as the text of the closing error.
    void shutDown(const std::string& reason);
    // The error that the exchanges of the closed transport end with.
    std::exception_ptr closingError() const;

    // The response dispatch: validates the response, turns a camera status code into an error,
    // hands the response to the context's handler and settles the context's promise. `error` is
    // non-zero for a transport failure (1 for a failed network send). Never throws.
    void updateHandlers(int error, std::shared_ptr<Message> response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context);
    // updateHandlers, telling whether the response settled the exchange: the handler took it
    // (answered true), or the exchange failed. A response that fails validation, that finds no
    // handler or that the handler leaves (answers false) did not.
    bool dispatchResponse(int error, std::shared_ptr<Message> response, std::shared_ptr<Endpoint> sender,
                          std::shared_ptr<MessageContext> context);

    // The registered handlers. They only decide whether a failed exchange frees the handler's
    // queue and sends its next request.
    void addHandler(IOHandler* handler);
    // Takes the handler out of the list, ends whatever the transport still keeps for it (an
    // exchange waiting for a reply, a reply about to be handed over) and waits until a dispatch
    // to it in progress on another thread has ended: once it returns the transport never calls
    // the handler again, except through a context that a caller hands it afterwards. Never call
    // it while holding a lock that a dispatch to that handler may take.
    void removeHandler(IOHandler* handler);
    // removeHandler for every registered handler.
    void clearHandlers();
    bool hasHandlers() const;
    // Whether `handler` is in the list: a long dispatch to it (an image download) asks, so that it
    // ends once its handler has been taken out.
    bool hasHandler(const IOHandler* handler) const;

    bool isClosing() const { return closing; }

    // What the transport has dropped so far.
    DropCounts drops() const;
    // Counts a frame as dropped: the transport's own drops, and a frame that a handler threw away
    // although the transport handed it over (an image packet of the wrong length, say).
    void countDrop(Drop kind) const { addDrops(kind, 1); }

    // Two-digit lower-case hexadecimal bytes, each followed by a blank; "Empty Message" for none.
    static std::string PrintBuffer(const ByteBuffer& bytes);

protected:
    // A dispatch to a handler, in progress on the thread that made the claim; removeHandler waits
    // for it. A transport that decides under its own lock to hand a reply over claims the
    // dispatch before it lets go of that lock, so that a removal never falls between the two.
    class DispatchClaim {
    public:
        DispatchClaim(Comm& comm, IOHandler* handler);
        ~DispatchClaim();
        DispatchClaim(const DispatchClaim&) = delete;
        DispatchClaim& operator=(const DispatchClaim&) = delete;

    private:
        Comm& comm_;
        IOHandler* handler_;
    };

    // dispatchResponse for a transport that has claimed the dispatch to the context's handler.
    // `fromPeer` tells whether the sender is the exchange's peer. A frame from anyone else may be
    // looked at by the handler (which judges whose it is, and traces it), but it never settles the
    // exchange: neither its status code nor the handler's answer or error counts.
    bool dispatchClaimed(int error, const std::shared_ptr<Message>& response, const std::shared_ptr<Endpoint>& sender,
                         const std::shared_ptr<MessageContext>& context, bool fromPeer = true);

    // Logging hook for every request sent ("out") and response dispatched ("in"); does nothing.
    void log(const std::string& direction, const std::shared_ptr<Message>& message);
    // Fails the context's exchange with the closing error, without a word to its handler.
    void failClosed(const std::shared_ptr<MessageContext>& context) const;
    // A dispatch on a closing transport: failClosed() for an exchange the transport was handed;
    // a reader's own context, never sent, is left to its reader.
    void endOnClose(const std::shared_ptr<MessageContext>& context) const;
    void addDrops(Drop kind, std::uint64_t count) const {
        drops_[static_cast<std::size_t>(kind)].fetch_add(count, std::memory_order_relaxed);
    }
    // Brings in what the system counted on the transport's behalf (the datagrams a socket had no
    // room for); drops() calls it first.
    virtual void countKernelDrops() const {}
    // Ends what the transport keeps for the handler; called by removeHandler, without any lock of
    // the Comm held, before it waits for the dispatches in progress.
    virtual void forgetHandler(IOHandler* handler);

    std::atomic<bool> closing{false};

private:
    struct Dispatch {
        IOHandler* handler;
        std::thread::id thread;
    };

    void failExchange(const std::exception_ptr& error, const std::shared_ptr<MessageContext>& context);
    // A frame from someone other than the exchange's peer, shown to the handler and nothing more.
    void showStranger(const std::shared_ptr<Message>& response, const std::shared_ptr<Endpoint>& sender,
                      const std::shared_ptr<MessageContext>& context);
    void awaitDispatchesTo(IOHandler* handler);

    std::list<IOHandler*> ioHandlers;
    mutable std::mutex handlersMutex_;  // over ioHandlers, dispatching_ and closingError_
    std::exception_ptr closingError_;   // made when the reason is given: failing allocates nothing
    std::vector<Dispatch> dispatching_;
    std::condition_variable dispatchEnded_;
    // Counters, which drops() reads even through a const transport.
    mutable std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(Drop::Count)> drops_{};
};
