/*
 * Exchanges requests and replies with USB devices in blocking calls. sendMessage() enters the
 * device's channel, then sendTask() clears old input, writes the request and lets
 * readAndDispatch() read header, body and footer in that order, with the later lengths taken from
 * the header. receiveMessage() does the reading part alone. Failures in these steps go to the
 * context's promise rather than to the caller. mutex_ guards the list of opened devices, the
 * bridge id, the sleeper and the last error text, and is not held during device calls.
 */
#include "comm/UsbComm.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

#include "comm/IOHandler.h"
#include "comm/Promise.h"
#include "protocol/HeaderBody.h"
#include "protocol/Message.h"
#include "protocol/bodies/GetPacketsResponseBody.h"
#include "util/TextStream.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

UsbEndpoint* usbEndpointOf(const std::shared_ptr<Endpoint>& endpoint) {
    if (!endpoint || endpoint->type != Endpoint::Usb) return nullptr;
    return dynamic_cast<UsbEndpoint*>(endpoint.get());
}

UsbEndpoint& requireUsbEndpoint(const std::shared_ptr<Endpoint>& endpoint) {
    auto* usb = usbEndpointOf(endpoint);
    if (!usb) throw std::runtime_error("Supplied invalid endpoint type (expected USB).");
    return *usb;
}

std::int64_t ticksNow() { return SteadyClock::now().time_since_epoch().count(); }

// The longest body a response parsed into `expected` may have. The packets of a download are as
// long as its template says (a USB camera's packets have no datagram to fit); anything else is no
// longer than the protocol's largest body.
std::uint64_t bodyLimitOf(const Message& expected) {
    // The template can raise the limit but not lower it: a packet buffer shorter than
    // c_maxBodyLength leaves c_maxBodyLength in force.
    const auto* packet = dynamic_cast<const qv::V1::GetPacketsResponseBody*>(expected.getBody().get());
    return std::max<std::uint64_t>(UsbComm::c_maxBodyLength, packet ? packet->getBufferLength() : 0);
}

}  // namespace

UsbComm::UsbComm(IOHandler* handler)
    : Comm(handler),
      api_(ftdi::currentApi()),
      bridgeId_(ftdi::configuredBridgeId()),
      sleeper_([](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }) {}

// The handles are copied first because closeDevice() takes mutex_ itself and removes entries from
// openedDevices, so it can run neither under the lock nor inside a loop over that list. `closing`
// is set before that, so a send that starts from then on fails its promise instead of using a
// device.
UsbComm::~UsbComm() {
    closing = true;
    std::vector<ftdi::Handle> handles;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& device : openedDevices) handles.push_back(device.handle);
    }
    for (const auto handle : handles) {
        UsbEndpoint device(handle, 0);
        closeDevice(device);
    }
}

ftdi::BridgeId UsbComm::bridgeId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bridgeId_;
}

void UsbComm::setBridgeId(ftdi::BridgeId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    bridgeId_ = id;
}

void UsbComm::setSleeper(Sleeper sleeper) {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeper_ = std::move(sleeper);
}

std::string UsbComm::lastErrorText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

// The backend's text is fetched before mutex_ is taken, so the lock does not cover a backend call.
// Pass false where the backend reported success, since its text would then not explain the
// failure.
void UsbComm::keepError(const std::string& text, bool withBackendDetail) {
    const std::string detail = withBackendDetail ? api_->lastErrorText() : std::string();
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_ = detail.empty() ? text : text + ": " + detail;
}

void UsbComm::sleep(std::chrono::milliseconds duration) const {
    Sleeper sleeper;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sleeper = sleeper_;
    }
    if (sleeper) sleeper(duration);
}

void UsbComm::noteInput(ftdi::Handle handle) {
    lastHandle_ = handle;
    lastInputAt_ = ticksNow();
}

void UsbComm::openDevice(std::shared_ptr<Endpoint>) {
    throw std::logic_error("The method or operation is not implemented.");
}

std::uint32_t UsbComm::getDeviceList(std::unique_ptr<ftdi::DeviceListInfoNode[]>& list, std::uint32_t& count) {
    const auto id = bridgeId();
    list.reset();
    count = 0;
    bool backendFailed = true;
    try {
        api_->FT_SetVIDPID(id.vendor, id.product);
        std::uint32_t listed = 0;
        if (api_->FT_CreateDeviceInfoList(&listed) != ftdi::StatusOk) {
            throw std::runtime_error("Could not populate USB device info list");
        }
        if (listed == 0) {
            backendFailed = false;
            throw std::runtime_error("No USB devices found");
        }
        auto records = std::make_unique<ftdi::DeviceListInfoNode[]>(listed);
        std::uint32_t filled = listed;
        if (api_->FT_GetDeviceInfoList(records.get(), &filled) != ftdi::StatusOk) {
            throw std::runtime_error("Could not obtain USB device info list.");
        }
        list = std::move(records);
        count = std::min(filled, listed);
    } catch (const std::runtime_error& error) {
        keepError(error.what(), backendFailed);
    }
    return count;
}

bool UsbComm::initializeDevice(int index, ftdi::Handle& handle) {
    if (api_->FT_Open(index, &handle) != ftdi::StatusOk) {
        keepError("Could not open USB device " + std::to_string(index));
        return false;
    }
    // The mode is reset before synchronous FIFO is selected, with a pause in between. The read
    // time-out of 200 ms set below is what ends a read in ReceiveSegment() when the device falls
    // silent.
    api_->FT_SetBitMode(handle, ftdi::c_bitMaskAll, ftdi::c_bitModeReset);
    sleep(std::chrono::milliseconds(50));
    api_->FT_SetBitMode(handle, ftdi::c_bitMaskAll, ftdi::c_bitModeSyncFifo);
    api_->FT_SetLatencyTimer(handle, 2);
    api_->FT_SetTimeouts(handle, 200, 150);
    api_->FT_SetUSBParameters(handle, 65536, 65536);
    api_->FT_SetFlowControl(handle, ftdi::c_flowRtsCts, 0, 0);
    sleep(std::chrono::milliseconds(100));
    drainInput(handle, false);
    api_->FT_Purge(handle, ftdi::c_purgeRx | ftdi::c_purgeTx);
    sleep(std::chrono::milliseconds(20));
    return true;
}

void UsbComm::queryDevices(std::shared_ptr<Message> request, std::shared_ptr<Message> response,
                           std::shared_ptr<Endpoint> endpoint, IOHandler* handler) {
    const auto& discovery = requireUsbEndpoint(endpoint);
    std::unique_ptr<ftdi::DeviceListInfoNode[]> records;
    std::uint32_t count = 0;
    getDeviceList(records, count);
    const auto id = bridgeId();
    // The position in the list is also the index given to FT_Open, so skipped records still count:
    // with a foreign device at 0 and a matching one at 1, the loop opens index 1.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (records[i].ID != ftdi::deviceId(id.vendor, id.product)) continue;
        ftdi::Handle handle = nullptr;
        if (!initializeDevice(static_cast<int>(i), handle)) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            openedDevices.emplace_back(handle, 0);
        }
        auto deviceEndpoint = std::make_shared<UsbEndpoint>(handle, discovery.length.load());
        auto context = std::make_shared<MessageContext>(request, response, deviceEndpoint, PriorityNormal, handler,
                                                        "QueryCameras", true);
        // The request is sent and its reply read before this returns, so the status can be read
        // next without wait().
        sendMessage(context);
        const bool answered = context->promise->getStatus() == qv::IPromise::StatusDone;
        context->promise->release();
        // A device that did not answer is let go again: held open, it could not be opened by the
        // next discovery once it answers.
        if (!answered) closeDevice(*deviceEndpoint);
    }
}

// Throws away queued input until a status call reports none. With stopAfterFullRead it also stops
// once a single read has taken everything the last status reported, which saves a status call but
// leaves bytes that arrived during the read. The deadline ends the loop for a device that keeps
// sending; it is tested after the empty check, so a queue found empty past the deadline still
// counts as Empty.
UsbComm::Drain UsbComm::drainInput(ftdi::Handle handle, bool stopAfterFullRead) {
    const auto deadline = SteadyClock::now() + c_drainLimit;
    std::vector<char> scratch;
    for (;;) {
        std::uint32_t queued = 0, outgoing = 0, events = 0;
        if (api_->FT_GetStatus(handle, &queued, &outgoing, &events) != ftdi::StatusOk) return Drain::StatusFailed;
        if (queued == 0) return Drain::Empty;
        if (SteadyClock::now() >= deadline) return Drain::TimedOut;
        const std::uint32_t wanted = std::min(queued, c_readChunk);
        scratch.resize(wanted);
        std::uint32_t read = 0;
        if (api_->FT_Read(handle, scratch.data(), wanted, &read) != ftdi::StatusOk) return Drain::ReadFailed;
        if (stopAfterFullRead && read == queued) return Drain::Empty;
    }
}

void UsbComm::clearUsbBuffer(ftdi::Handle handle) { drainInput(handle, true); }

template <class Task>
void UsbComm::onDevice(ftdi::Handle handle, bool asExchange, Task&& task) {
    // A handle without a channel gets a buffer that lives for this one call. Otherwise the
    // channel's own frame buffer is used, and it is fetched inside the callable so that it is
    // touched only while the channel runs the task.
    const auto channel = api_->channel(handle);
    if (!channel) {
        std::vector<char> frame;
        task(frame);
        return;
    }
    const auto withFrame = [&] { task(channel->frame()); };
    if (asExchange) {
        channel->exchange(withFrame);
    } else {
        channel->exclusive(withFrame);
    }
}

// An endpoint of another type, or one without a handle, is ignored. mutex_ is taken only after the
// device work, because keepError() locks it too and a std::mutex must not be locked twice by one
// thread.
void UsbComm::closeDevice(Endpoint& endpoint) {
    auto* usb = endpoint.type == Endpoint::Usb ? dynamic_cast<UsbEndpoint*>(&endpoint) : nullptr;
    if (!usb || !usb->handle) return;
    const ftdi::Handle handle = usb->handle;
    onDevice(handle, false, [&](std::vector<char>&) {
        try {
            const Drain drained = drainInput(handle, false);
            if (drained == Drain::StatusFailed) throw std::runtime_error("Failed to retrieve USB Status");
            if (drained == Drain::ReadFailed) throw std::runtime_error("Failed to read USB buffer");
        } catch (const std::runtime_error& error) {
            keepError(error.what());
        }
        // Closed whatever the drain met: a handle left open keeps the device from the next open.
        if (api_->FT_Close(handle) != ftdi::StatusOk) keepError("Failed to close USB pipe");
    });
    // A closed handle is never used again; the backend may hand its value to another device.
    ftdi::Handle last = handle;
    // Clears lastHandle_ only if it still names this handle, so that input noted from another
    // device is kept.
    lastHandle_.compare_exchange_strong(last, nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    openedDevices.remove_if([&](const UsbEndpoint& device) { return device.handle == handle; });
}

void UsbComm::sendMessage(std::shared_ptr<MessageContext> context) {
    if (!context) return;
    if (closing) {
        failClosed(context);
        return;
    }
    // An endpoint that is not USB throws to the caller from here, whereas errors inside sendTask()
    // go to the promise.
    const ftdi::Handle handle = requireUsbEndpoint(context->endpoint).handle;
    onDevice(handle, true, [&](std::vector<char>& frame) {
        // Taken inside the device's turn, as in receiveMessage(). Keep the order the same in both,
        // or two threads could each hold what the other waits for.
        const DispatchClaim claim(*this, context->handler);
        sendTask(context, frame);
    });
}

void UsbComm::sendTask(const std::shared_ptr<MessageContext>& context, std::vector<char>& frame) {
    try {
        if (!context->request) throw std::runtime_error("No request in provided message context");
        const auto request = context->request->getBuffer();
        const ftdi::Handle handle = requireUsbEndpoint(context->endpoint).handle;
        const auto length = static_cast<std::uint32_t>(utl::byteCount(request));
        context->promise->setStatus(qv::IPromise::StatusSent);
        // Bytes left from an earlier reply must go before the write; afterwards they could not be
        // told from the new reply and would be parsed as its header.
        clearUsbBuffer(handle);
        std::uint32_t written = 0;
        const bool sent =
            api_->FT_Write(handle, request ? request->data : nullptr, length, &written) == ftdi::StatusOk &&
            written == length;
        if (!sent) {
            utl::TextStream text;
            text << "Could not send message via USB to device with handle=" << handle << ", sent/expected=" << written
                 << "/" << length;
            throw std::runtime_error(text.str());
        }
        context->isSent = true;
        // Setting the status again renews the promise's update time, so the time-out in wait()
        // counts from the finished write and not from before the drain.
        context->promise->setStatus(qv::IPromise::StatusSent);
        log("out", context->request);
        if (context->expectsResponse) {
            readAndDispatch(context, frame);
        } else {
            // With no reply to come, the finished write is the outcome; the empty text makes
            // wait() report StatusDone.
            context->promise->set_value(std::string());
        }
    } catch (...) {
        fail(context, std::current_exception());
    }
}

// Polls about once a millisecond for the first byte and returns NoData when c_pollsForData polls
// have brought none. NoData means that the segment had not begun, which readAndDispatch() accepts
// in an image stream; Failed means a driver error or a segment that broke off. `buffer` must have
// room for `length` bytes.
UsbComm::Segment UsbComm::ReceiveSegment(ftdi::Handle handle, std::uint32_t length, char* buffer) {
    for (int call = 1;; ++call) {
        std::uint32_t queued = 0, outgoing = 0, events = 0;
        const auto status = api_->FT_GetStatus(handle, &queued, &outgoing, &events);
        if (call > c_pollsForData) return Segment::NoData;
        if (status != ftdi::StatusOk) return Segment::Failed;
        if (queued > 0) break;
        sleep(std::chrono::milliseconds(1));
    }
    noteInput(handle);
    std::uint32_t done = 0;
    while (done < length) {
        std::uint32_t read = 0;
        if (api_->FT_Read(handle, buffer + done, std::min(length - done, c_readChunk), &read) != ftdi::StatusOk) {
            return Segment::Failed;
        }
        // An empty read with a good status means that the read time-out passed. With 12 bytes
        // wanted and 8 received, done stays at 8 and the segment is Failed.
        if (read == 0) break;
        // The cap keeps done from passing length, which would make the unsigned length - done wrap
        // to a huge number.
        done += std::min(read, length - done);
    }
    if (done != 0) noteInput(handle);
    // No CRC guards a USB frame: a segment cut short would hand zeros to the handlers as data.
    return done == length ? Segment::Complete : Segment::Failed;
}

void UsbComm::receiveMessage(std::shared_ptr<MessageContext> context) {
    if (!context) return;
    try {
        const ftdi::Handle handle = requireUsbEndpoint(context->endpoint).handle;
        onDevice(handle, false, [&](std::vector<char>& frame) {
            const DispatchClaim claim(*this, context->handler);
            readAndDispatch(context, frame);
        });
    } catch (...) {
        // A reader of a closing transport ends by itself, and says so.
        if (!closing) fail(context, std::current_exception());
    }
}

void UsbComm::fail(const std::shared_ptr<MessageContext>& context, std::exception_ptr error) const {
    // Once the transport closes, what went wrong on the device is not the news.
    if (closing) {
        failClosed(context);
    } else if (context && context->promise) {
        // The promise ignores this once it is marked handled, so an outcome delivered before the
        // error stays.
        context->promise->set_exception(std::move(error));
    }
}

void UsbComm::readAndDispatch(const std::shared_ptr<MessageContext>& context, std::vector<char>& frame) {
    const ftdi::Handle handle = requireUsbEndpoint(context->endpoint).handle;
    const std::shared_ptr<Message> response = context->response;
    if (!response) throw std::runtime_error("No response type provided in message context");
    if (!response->getHeader()) throw std::runtime_error("No response header in provided message context");

    constexpr std::uint32_t headerLength = qv::V1::ResponseHeaderBody::c_length;
    if (frame.size() < headerLength) frame.resize(headerLength);
    const Segment got = ReceiveSegment(handle, headerLength, frame.data());
    // In an image stream a pause is for the reassembly to judge, not a failed exchange.
    if (got == Segment::NoData && response->getBodyType() == PacketRequestType) return;
    if (got != Segment::Complete) {
        countDrop(Drop::Short);
        throw std::runtime_error("Failed to retrieve header");
    }

    qv::V1::ResponseHeaderBody header;
    header.parse(frame.data(), headerLength);
    if (!header.valid()) {
        countDrop(Drop::Malformed);
        // Without a usable header the end of the frame is unknown, so all queued input is dropped;
        // otherwise the next read could start in the middle of this frame.
        drainInput(handle, false);
        throw std::runtime_error("Failed to retrieve header");
    }
    const std::uint32_t bodyLength = header.bodyLength;
    // Checked before the buffer is resized, because the length comes from the device and would
    // otherwise decide how much memory is taken.
    if (bodyLength > bodyLimitOf(*response)) {
        countDrop(Drop::Oversized);
        drainInput(handle, false);
        throw std::runtime_error("Failed to retrieve body");
    }
    const long footerLength = qv::V1::footerLengthOf(static_cast<FooterType>(header.footerType));
    // A negative footer length adds nothing here. The body is still read off the device before the
    // exchange fails for it below.
    const std::size_t frameLength =
        std::size_t(headerLength) + bodyLength + static_cast<std::size_t>(std::max(footerLength, 0L));
    if (frame.size() < frameLength) frame.resize(frameLength);
    // An empty body is skipped because ReceiveSegment() waits for a queued byte even when the
    // length is 0, and would return NoData if the frame has nothing more.
    if (bodyLength != 0 && ReceiveSegment(handle, bodyLength, frame.data() + headerLength) != Segment::Complete) {
        countDrop(Drop::Short);
        throw std::runtime_error("Failed to retrieve body");
    }
    if (footerLength < 0) throw std::runtime_error("No response footer in provided message context");
    if (footerLength != 0 && ReceiveSegment(handle, static_cast<std::uint32_t>(footerLength),
                                            frame.data() + headerLength + bodyLength) != Segment::Complete) {
        countDrop(Drop::Short);
        throw std::runtime_error("Failed to retrieve footer");
    }
    auto received = messages_.lease(comm::ReceivedMessages::shapeOf(response.get()));
    // Takes frameLength and not the buffer's size, since the buffer only grows and may still hold
    // the tail of a longer frame. The lease must last until the dispatch returns, because the
    // dispatch works on its message.
    received.message().parse(frame.data(), frameLength);
    // The dispatch logs the response ("in") once it hands it over.
    dispatchClaimed(0, received.shared(), context->endpoint, context);
}

// Asks the device that last sent input whether more is queued, then falls back on the time of that
// input, so a short gap between frames does not look like the end. A time of 0 means that no input
// has come yet.
bool UsbComm::processingResponses() const {
    const ftdi::Handle handle = lastHandle_;
    if (handle) {
        std::uint32_t queued = 0, outgoing = 0, events = 0;
        if (api_->FT_GetStatus(handle, &queued, &outgoing, &events) == ftdi::StatusOk && queued > 0) return true;
    }
    const auto since = SteadyClock::now() - SteadyClock::time_point(SteadyClock::duration(lastInputAt_.load()));
    return lastInputAt_.load() != 0 && since < c_recentInput;
}
