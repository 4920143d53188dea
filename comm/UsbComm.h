#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/FtdiApi.h"
#include "comm/FtdiBridgeId.h"
#include "comm/ReceivedMessages.h"
#include "comm/comm.h"
#include "comm/types.h"

// The transport to a camera through its FTDI USB-to-FIFO bridge. Frames carry no footer: a
// request is its header and body, a response a 10-byte header and the body it announces. Every
// exchange is synchronous: the sending call hands it to the device's channel (see
// FtdiDeviceChannel.h), whose own thread runs it, and returns once the response has been
// dispatched. Exchanges on one device never overlap, whichever transport and thread start them;
// a receive runs on the calling thread while it holds the device. Each response is read into the
// channel's frame bytes and parsed into a message of its own. The transport also discovers
// cameras: it opens and configures every bridge with the camera's vendor and product
// identifiers and asks each once.
class UsbComm : public Comm {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    // Bytes read at most per call, in every read and drain.
    static constexpr std::uint32_t c_readChunk = 63448;
    // The largest body of the protocol outside a download: a packet response of 2 + 2 x the
    // largest packet. Nothing else comes near it; a header announcing more is out of step with
    // the device. A download's packets may be as long as its StartDownload answer says.
    static constexpr std::uint32_t c_maxPacketWords = 131072;
    static constexpr std::uint32_t c_maxBodyLength = 2 + 2 * c_maxPacketWords;
    // Status polls, 1 ms apart, that a segment waits for its first byte.
    static constexpr int c_pollsForData = 30;
    // Longest time a drain of the device's input may take.
    static constexpr std::chrono::milliseconds c_drainLimit{250};
    // Input within this time counts as a response still arriving.
    static constexpr std::chrono::milliseconds c_recentInput{150};

    explicit UsbComm(IOHandler* handler = nullptr);
    ~UsbComm() override;
    UsbComm(const UsbComm&) = delete;
    UsbComm& operator=(const UsbComm&) = delete;

    void openDevice(std::shared_ptr<Endpoint> endpoint) override;
    void queryDevices(std::shared_ptr<Message> request, std::shared_ptr<Message> response,
                      std::shared_ptr<Endpoint> endpoint, IOHandler* handler) override;
    void closeDevice(Endpoint& endpoint) override;
    void receiveMessage(std::shared_ptr<MessageContext> context) override;
    unsigned long availablePackets() override { return 0; }
    void sendMessage(std::shared_ptr<MessageContext> context) override;
    void resendMessage(std::shared_ptr<MessageContext> context) override { sendMessage(std::move(context)); }
    bool isBusy() const override { return busy; }
    FooterType getFooterType() const override { return NoFooterType; }
    // True while the device of the last exchange holds received bytes, or a byte arrived within
    // c_recentInput: an image stream is still coming in.
    bool processingResponses() const override;

    // The camera bridge's identifiers, from the environment or the default (see FtdiBridgeId.h).
    ftdi::BridgeId bridgeId() const;
    void setBridgeId(ftdi::BridgeId id);
    // The pauses of the device configuration and of the wait for input go through this.
    void setSleeper(Sleeper sleeper);
    // The last listing, opening or closing failure, which discovery itself keeps quiet.
    std::string lastErrorText() const;

private:
    enum class Segment { Complete, NoData, Failed };
    enum class Drain { Empty, StatusFailed, ReadFailed, TimedOut };

    std::uint32_t getDeviceList(std::unique_ptr<ftdi::DeviceListInfoNode[]>& list, std::uint32_t& count);
    bool initializeDevice(int index, ftdi::Handle& handle);
    Segment ReceiveSegment(ftdi::Handle handle, std::uint32_t length, char* buffer);
    void clearUsbBuffer(ftdi::Handle handle);
    // Reads and drops the device's input in chunks, for at most c_drainLimit. With
    // `stopAfterFullRead`, a read that took all that was queued ends it.
    Drain drainInput(ftdi::Handle handle, bool stopAfterFullRead);
    // Runs `task(frame bytes)` while holding the device: on the device's channel thread for an
    // exchange, on the calling thread otherwise. A handle that the backend does not know as open
    // has no channel: the task runs on the calling thread, and its calls fail there.
    template <class Task>
    void onDevice(ftdi::Handle handle, bool asExchange, Task&& task);
    void sendTask(const std::shared_ptr<MessageContext>& context, std::vector<char>& frame);
    // Reads header, body and footer into `frame`, parses them into a message of its own and
    // dispatches it.
    void readAndDispatch(const std::shared_ptr<MessageContext>& context, std::vector<char>& frame);
    // Fails the context's exchange with `error`, or with the closing error once closing.
    void fail(const std::shared_ptr<MessageContext>& context, std::exception_ptr error) const;
    void noteInput(ftdi::Handle handle);
    // Keeps `text`, followed by the backend's account of its last failure when asked for.
    void keepError(const std::string& text, bool withBackendDetail = true);
    void sleep(std::chrono::milliseconds duration) const;

    bool busy = false;
    std::list<UsbEndpoint> openedDevices;

    const std::shared_ptr<ftdi::Api> api_;
    mutable std::mutex mutex_;  // over the fields below and openedDevices
    ftdi::BridgeId bridgeId_;
    Sleeper sleeper_;
    std::string lastError_;
    std::atomic<ftdi::Handle> lastHandle_{nullptr};
    std::atomic<std::int64_t> lastInputAt_{0};  // steady-clock ticks of the last byte seen
    comm::ReceivedMessages messages_;
};
