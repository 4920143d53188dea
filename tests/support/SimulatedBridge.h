#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/FtdiApi.h"
#include "protocol/Types.h"

class Message;

namespace sim {

using Bytes = std::vector<char>;
using Clock = std::chrono::steady_clock;

class SimulatedBridge;

// What a simulated device does wrong, for the failure paths.
struct Faults {
    bool openFails = false;
    bool writeFails = false;
    // A write reports only this many bytes written (negative: the whole frame).
    long writeReports = -1;
    // The first n status calls (or reads) succeed and every later one fails; negative: never.
    long statusFailsAfter = -1;
    long readFailsAfter = -1;
    bool closeFails = false;
    // The device always has this many bytes waiting, however many are read (a stream that never
    // pauses); 0: off.
    std::uint32_t endlessInput = 0;
};

// One FTDI device of the simulated bridge: its identifiers, the bytes it will send, and a hook
// that sees every frame written to it and schedules the reply.
class SimulatedDevice {
public:
    using WriteHook = std::function<void(SimulatedDevice& device, const Bytes& frame)>;

    SimulatedDevice(SimulatedBridge& bridge, int index, std::uint16_t vendor, std::uint16_t product);

    int index() const { return index_; }
    std::uint32_t id() const { return ftdi::deviceId(vendor_, product_); }
    ftdi::Handle handle() { return this; }

    void setFaults(const Faults& faults);
    void onWrite(WriteHook hook);

    // Bytes the device sends `delay` after now, never ahead of bytes scheduled earlier.
    void schedule(Bytes bytes, std::chrono::microseconds delay = {});
    // The same bytes in pieces cut at the given offsets, the first `delay` after now and each
    // further piece `gap` after the previous.
    void scheduleSplit(const Bytes& bytes, const std::vector<std::size_t>& cuts, std::chrono::microseconds gap,
                       std::chrono::microseconds delay = {});

    // Bytes scheduled and not yet read, whether or not they have arrived.
    std::size_t unreadBytes() const;
    std::vector<Bytes> writtenFrames() const;
    // Forgets the frames written so far, and the memory they took.
    void forgetWrittenFrames();
    bool isOpen() const;

private:
    friend class SimulatedBridge;
    struct Chunk {
        Clock::time_point due;
        Bytes bytes;
    };

    // Everything below is guarded by the bridge's mutex.
    void promote(Clock::time_point now);
    std::size_t take(char* into, std::size_t wanted);
    void dropArrived();
    Clock::time_point nextDue() const;

    SimulatedBridge& bridge_;
    const int index_;
    const std::uint16_t vendor_;
    const std::uint16_t product_;
    Faults faults_;
    WriteHook hook_;
    bool open_ = false;
    std::shared_ptr<ftdi::DeviceChannel> channel_;  // from opening to closing
    long statusCalls_ = 0;
    long readCalls_ = 0;
    std::chrono::milliseconds readTimeout_{200};
    std::deque<Chunk> chunks_;
    std::size_t frontOffset_ = 0;   // bytes of the first chunk already read
    std::size_t arrivedChunks_ = 0;  // leading chunks whose time has come
    std::size_t arrivedBytes_ = 0;   // unread bytes in them
    std::vector<Bytes> written_;
};

// A simulated FTDI bridge with any number of devices, installed in place of the real backend.
// Every call is logged with its arguments, handles written as #<list index>, for example
// "FT_SetTimeouts(#0,200,150)".
class SimulatedBridge : public ftdi::Api {
public:
    SimulatedBridge() = default;
    SimulatedBridge(const SimulatedBridge&) = delete;
    SimulatedBridge& operator=(const SimulatedBridge&) = delete;

    SimulatedDevice& addDevice(std::uint16_t vendor = 0x0403, std::uint16_t product = 0x6014);
    SimulatedDevice& device(int index);

    std::vector<std::string> calls() const;
    // The logged calls whose text starts with `prefix`.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;
    void clearCalls();
    void note(const std::string& text);
    void setLogging(bool enabled);
    // Listing itself fails, as when the system refuses access to the bus.
    void setListingFails(bool fails);

    // The wire bytes of a message.
    static Bytes frameOf(const Message& message);
    // A 10-byte response header announcing `bodyLength` body bytes.
    static Bytes responseHeader(BodyType type, std::uint32_t bodyLength, std::uint8_t status = 0);

    ftdi::Status FT_SetVIDPID(std::uint32_t vendor, std::uint32_t product) override;
    ftdi::Status FT_CreateDeviceInfoList(std::uint32_t* count) override;
    ftdi::Status FT_GetDeviceInfoList(ftdi::DeviceListInfoNode* list, std::uint32_t* count) override;
    ftdi::Status FT_Open(int index, ftdi::Handle* handle) override;
    ftdi::Status FT_SetBitMode(ftdi::Handle handle, std::uint8_t mask, std::uint8_t mode) override;
    ftdi::Status FT_SetLatencyTimer(ftdi::Handle handle, std::uint8_t milliseconds) override;
    ftdi::Status FT_SetTimeouts(ftdi::Handle handle, std::uint32_t readMs, std::uint32_t writeMs) override;
    ftdi::Status FT_SetUSBParameters(ftdi::Handle handle, std::uint32_t inSize, std::uint32_t outSize) override;
    ftdi::Status FT_SetFlowControl(ftdi::Handle handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override;
    ftdi::Status FT_GetStatus(ftdi::Handle handle, std::uint32_t* rxQueued, std::uint32_t* txQueued,
                              std::uint32_t* events) override;
    ftdi::Status FT_Read(ftdi::Handle handle, void* buffer, std::uint32_t wanted, std::uint32_t* read) override;
    ftdi::Status FT_Write(ftdi::Handle handle, const void* buffer, std::uint32_t length, std::uint32_t* written) override;
    ftdi::Status FT_Purge(ftdi::Handle handle, std::uint32_t mask) override;
    ftdi::Status FT_Close(ftdi::Handle handle) override;
    std::string lastErrorText() const override;
    std::shared_ptr<ftdi::DeviceChannel> channel(ftdi::Handle handle) override;

private:
    friend class SimulatedDevice;

    void log(const std::string& text);
    // The open device behind a handle, or null; logs the call either way.
    SimulatedDevice* openDevice(ftdi::Handle handle, const std::string& call, const std::string& arguments);
    std::string handleText(ftdi::Handle handle) const;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::unique_ptr<SimulatedDevice>> devices_;
    std::vector<std::string> calls_;
    bool logging_ = true;
    bool listingFails_ = false;
    std::string lastError_;
};

// Installs an FTDI interface for the life of this object and puts the previous one back after.
class ScopedFtdiApi {
public:
    explicit ScopedFtdiApi(std::shared_ptr<ftdi::Api> api) : previous_(ftdi::installApi(std::move(api))) {}
    ~ScopedFtdiApi() { ftdi::installApi(previous_); }
    ScopedFtdiApi(const ScopedFtdiApi&) = delete;
    ScopedFtdiApi& operator=(const ScopedFtdiApi&) = delete;

private:
    std::shared_ptr<ftdi::Api> previous_;
};

}  // namespace sim
