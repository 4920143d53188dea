/*
 * Plays an FTDI driver over devices held in memory. Bytes scheduled for a device queue as chunks
 * with due times, count as arrived once due, and leave through FT_Read; FT_Write records a frame
 * and may hand it to the device's hook, which can schedule a reply. One mutex in the bridge guards
 * the bridge and its devices, and a condition variable wakes readers when chunks are added. The
 * helpers promote, take, dropArrived, nextDue, log, handleText and openDevice take no lock: the
 * caller must already hold it, and it is not recursive.
 */
#include "support/SimulatedBridge.h"

#include <algorithm>
#include <cstring>

#include "protocol/HeaderBody.h"
#include "protocol/Message.h"

namespace sim {

namespace {

std::string joined(std::initializer_list<unsigned long> values) {
    std::string text;
    for (const auto value : values) text += "," + std::to_string(value);
    return text;
}

}  // namespace

SimulatedDevice::SimulatedDevice(SimulatedBridge& bridge, int index, std::uint16_t vendor, std::uint16_t product)
    : bridge_(bridge), index_(index), vendor_(vendor), product_(product) {}

void SimulatedDevice::setFaults(const Faults& faults) {
    std::lock_guard<std::mutex> lock(bridge_.mutex_);
    faults_ = faults;
}

void SimulatedDevice::onWrite(WriteHook hook) {
    std::lock_guard<std::mutex> lock(bridge_.mutex_);
    hook_ = std::move(hook);
}

void SimulatedDevice::schedule(Bytes bytes, std::chrono::microseconds delay) {
    if (bytes.empty()) return;
    {
        std::lock_guard<std::mutex> lock(bridge_.mutex_);
        auto due = Clock::now() + delay;
        // A chunk never becomes due before the one ahead of it: after one due in 50 ms, a chunk
        // with a delay of 10 ms is due at 50 ms too. promote and nextDue look no further than the
        // first chunk not yet arrived and depend on this order.
        if (!chunks_.empty()) due = std::max(due, chunks_.back().due);
        chunks_.push_back({due, std::move(bytes)});
    }
    // A reader that found the queue empty sleeps until its deadline, so it has to be woken to see
    // the new due time.
    bridge_.arrived_.notify_all();
}

void SimulatedDevice::scheduleSplit(const Bytes& bytes, const std::vector<std::size_t>& cuts,
                                    std::chrono::microseconds gap, std::chrono::microseconds delay) {
    std::size_t from = 0;
    for (const auto cut : cuts) {
        // Cuts are offsets from the start: 10 bytes cut at 3 and 7 go out as 3, 4 and 3 bytes, one
        // gap apart. A cut that lies behind the last one or past the end is clamped; the empty
        // piece it may leave is dropped by schedule, yet its gap still counts.
        const std::size_t to = std::min(std::max(cut, from), bytes.size());
        schedule(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to)),
                 delay);
        from = to;
        delay += gap;
    }
    schedule(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end()), delay);
}

std::size_t SimulatedDevice::unreadBytes() const {
    std::lock_guard<std::mutex> lock(bridge_.mutex_);
    std::size_t total = 0;
    for (const auto& chunk : chunks_) total += chunk.bytes.size();
    // Chunks not yet due count too. frontOffset_ is the part of the first chunk already read and
    // is 0 when the queue is empty, so this can't wrap.
    return total - frontOffset_;
}

std::vector<Bytes> SimulatedDevice::writtenFrames() const {
    std::lock_guard<std::mutex> lock(bridge_.mutex_);
    return written_;
}

void SimulatedDevice::forgetWrittenFrames() {
    std::lock_guard<std::mutex> lock(bridge_.mutex_);
    std::vector<Bytes>().swap(written_);
}

bool SimulatedDevice::isOpen() const {
    std::lock_guard<std::mutex> lock(bridge_.mutex_);
    return open_;
}

void SimulatedDevice::promote(Clock::time_point now) {
    // Keeps arrivedBytes_ equal to the unread bytes of the first arrivedChunks_ chunks, so
    // FT_GetStatus and FT_Read need not add them up.
    while (arrivedChunks_ < chunks_.size() && chunks_[arrivedChunks_].due <= now) {
        arrivedBytes_ += chunks_[arrivedChunks_].bytes.size() - (arrivedChunks_ == 0 ? frontOffset_ : 0);
        ++arrivedChunks_;
    }
}

// Copies across chunk borders but never past what has arrived: with arrived chunks of 3 and 5
// bytes, a wish for 4 empties the first and leaves frontOffset_ at 1 in the second. Returns the
// number copied, which may be less than wanted.
std::size_t SimulatedDevice::take(char* into, std::size_t wanted) {
    std::size_t done = 0;
    while (done < wanted && arrivedChunks_ > 0) {
        const Bytes& front = chunks_.front().bytes;
        const std::size_t count = std::min(wanted - done, front.size() - frontOffset_);
        std::memcpy(into + done, front.data() + frontOffset_, count);
        done += count;
        frontOffset_ += count;
        arrivedBytes_ -= count;
        if (frontOffset_ == front.size()) {
            chunks_.pop_front();
            frontOffset_ = 0;
            --arrivedChunks_;
        }
    }
    return done;
}

void SimulatedDevice::dropArrived() {
    // Counts in what has come due since the last call, so that it is dropped too; chunks due later
    // stay queued and arrive after the purge.
    promote(Clock::now());
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(arrivedChunks_));
    arrivedChunks_ = 0;
    arrivedBytes_ = 0;
    frontOffset_ = 0;
}

Clock::time_point SimulatedDevice::nextDue() const {
    return arrivedChunks_ < chunks_.size() ? chunks_[arrivedChunks_].due : Clock::time_point::max();
}

SimulatedDevice& SimulatedBridge::addDevice(std::uint16_t vendor, std::uint16_t product) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Devices are held by pointer, so references and handles given out stay valid when the vector
    // grows. The index is the position in it, as FT_Open expects.
    devices_.push_back(std::make_unique<SimulatedDevice>(*this, static_cast<int>(devices_.size()), vendor, product));
    return *devices_.back();
}

SimulatedDevice& SimulatedBridge::device(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    // at() throws for an unknown index; a negative one turns into a huge value and throws as well.
    return *devices_.at(static_cast<std::size_t>(index));
}

std::vector<std::string> SimulatedBridge::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> SimulatedBridge::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> matching;
    // calls() locks and returns a copy, so the filter runs without the lock; taking it here as
    // well would deadlock.
    for (const auto& call : calls()) {
        if (call.compare(0, prefix.size(), prefix) == 0) matching.push_back(call);
    }
    return matching;
}

void SimulatedBridge::clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

void SimulatedBridge::note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    log(text);
}

void SimulatedBridge::setLogging(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    logging_ = enabled;
}

void SimulatedBridge::setListingFails(bool fails) {
    std::lock_guard<std::mutex> lock(mutex_);
    listingFails_ = fails;
}

void SimulatedBridge::log(const std::string& text) {
    if (logging_) calls_.push_back(text);
}

Bytes SimulatedBridge::frameOf(const Message& message) {
    const auto buffer = message.getBuffer();
    return buffer ? Bytes(buffer->data, buffer->data + buffer->count) : Bytes();
}

Bytes SimulatedBridge::responseHeader(BodyType type, std::uint32_t bodyLength, std::uint8_t status) {
    qv::V1::ResponseHeaderBody header;
    header.soh = StartOfHeader;
    header.bodyType = static_cast<std::uint8_t>(type);
    header.footerType = NoFooterType;
    header.statusCode = static_cast<qv::EStatusCode>(status);
    header.bodyLength = bodyLength;
    const auto buffer = header.getBuffer();
    return Bytes(buffer->data, buffer->data + buffer->count);
}

std::string SimulatedBridge::handleText(ftdi::Handle handle) const {
    for (const auto& device : devices_) {
        // Only the address is compared; the handle itself is never followed.
        if (device.get() == handle) return "#" + std::to_string(device->index());
    }
    return "#?";
}

SimulatedDevice* SimulatedBridge::openDevice(ftdi::Handle handle, const std::string& call, const std::string& arguments) {
    // Logged before the handle is checked, so rejected calls show up too. The test on logging_
    // saves building the text.
    if (logging_) log(call + "(" + handleText(handle) + arguments + ")");
    for (const auto& device : devices_) {
        if (device.get() == handle && device->open_) return device.get();
    }
    lastError_ = call + ": not an open device";
    return nullptr;
}

ftdi::Status SimulatedBridge::FT_SetVIDPID(std::uint32_t vendor, std::uint32_t product) {
    std::lock_guard<std::mutex> lock(mutex_);
    log("FT_SetVIDPID(" + std::to_string(vendor) + "," + std::to_string(product) + ")");
    return ftdi::StatusOk;
}

ftdi::Status SimulatedBridge::FT_CreateDeviceInfoList(std::uint32_t* count) {
    std::lock_guard<std::mutex> lock(mutex_);
    log("FT_CreateDeviceInfoList()");
    if (listingFails_) {
        lastError_ = "access to the USB bus denied";
        return ftdi::StatusIoError;
    }
    *count = static_cast<std::uint32_t>(devices_.size());
    return ftdi::StatusOk;
}

ftdi::Status SimulatedBridge::FT_GetDeviceInfoList(ftdi::DeviceListInfoNode* list, std::uint32_t* count) {
    std::lock_guard<std::mutex> lock(mutex_);
    log("FT_GetDeviceInfoList(" + std::to_string(*count) + ")");
    // The count is the list's capacity on the way in and the entries filled on the way out: 3
    // devices and a count of 2 give 2.
    const std::size_t filled = std::min<std::size_t>(*count, devices_.size());
    for (std::size_t i = 0; i < filled; ++i) {
        list[i].ID = devices_[i]->id();
        list[i].LocId = static_cast<std::uint32_t>(i + 1);
        list[i].Flags = devices_[i]->open_ ? ftdi::c_deviceOpened : 0;
    }
    *count = static_cast<std::uint32_t>(filled);
    return ftdi::StatusOk;
}

ftdi::Status SimulatedBridge::FT_Open(int index, ftdi::Handle* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    log("FT_Open(" + std::to_string(index) + ")");
    if (index < 0 || static_cast<std::size_t>(index) >= devices_.size()) {
        lastError_ = "no such device";
        return ftdi::StatusDeviceNotFound;
    }
    SimulatedDevice& device = *devices_[static_cast<std::size_t>(index)];
    if (device.open_ || device.faults_.openFails) {
        lastError_ = device.open_ ? "device already open" : "permission denied";
        return ftdi::StatusDeviceNotOpened;
    }
    device.open_ = true;
    // Each opening gets a channel of its own. Queued chunks are not cleared here or in FT_Close,
    // so unread bytes outlast a reopening.
    device.channel_ = std::make_shared<ftdi::DeviceChannel>();
    *handle = device.handle();
    return ftdi::StatusOk;
}

ftdi::Status SimulatedBridge::FT_SetBitMode(ftdi::Handle handle, std::uint8_t mask, std::uint8_t mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    return openDevice(handle, "FT_SetBitMode", joined({mask, mode})) ? ftdi::StatusOk : ftdi::StatusInvalidHandle;
}

ftdi::Status SimulatedBridge::FT_SetLatencyTimer(ftdi::Handle handle, std::uint8_t milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    return openDevice(handle, "FT_SetLatencyTimer", joined({milliseconds})) ? ftdi::StatusOk : ftdi::StatusInvalidHandle;
}

ftdi::Status SimulatedBridge::FT_SetTimeouts(ftdi::Handle handle, std::uint32_t readMs, std::uint32_t writeMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* device = openDevice(handle, "FT_SetTimeouts", joined({readMs, writeMs}));
    if (!device) return ftdi::StatusInvalidHandle;
    device->readTimeout_ = std::chrono::milliseconds(readMs);
    return ftdi::StatusOk;
}

ftdi::Status SimulatedBridge::FT_SetUSBParameters(ftdi::Handle handle, std::uint32_t inSize, std::uint32_t outSize) {
    std::lock_guard<std::mutex> lock(mutex_);
    return openDevice(handle, "FT_SetUSBParameters", joined({inSize, outSize})) ? ftdi::StatusOk
                                                                              : ftdi::StatusInvalidHandle;
}

ftdi::Status SimulatedBridge::FT_SetFlowControl(ftdi::Handle handle, std::uint16_t flow, std::uint8_t xon,
                                                std::uint8_t xoff) {
    std::lock_guard<std::mutex> lock(mutex_);
    return openDevice(handle, "FT_SetFlowControl", joined({flow, xon, xoff})) ? ftdi::StatusOk
                                                                             : ftdi::StatusInvalidHandle;
}

ftdi::Status SimulatedBridge::FT_GetStatus(ftdi::Handle handle, std::uint32_t* rxQueued, std::uint32_t* txQueued,
                                           std::uint32_t* events) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* device = openDevice(handle, "FT_GetStatus", "");
    if (!device) return ftdi::StatusInvalidHandle;
    const long limit = device->faults_.statusFailsAfter;
    // The count before this call is compared: a limit of 2 lets two calls pass and fails from the
    // third on, 0 fails at once, and a negative limit neither fails nor counts.
    if (limit >= 0 && device->statusCalls_++ >= limit) {
        lastError_ = "status failed";
        return ftdi::StatusIoError;
    }
    device->promote(Clock::now());
    *rxQueued = static_cast<std::uint32_t>(device->arrivedBytes_) + device->faults_.endlessInput;
    *txQueued = 0;
    *events = 0;
    return ftdi::StatusOk;
}

ftdi::Status SimulatedBridge::FT_Read(ftdi::Handle handle, void* buffer, std::uint32_t wanted, std::uint32_t* read) {
    std::unique_lock<std::mutex> lock(mutex_);
    *read = 0;
    auto* device = openDevice(handle, "FT_Read", joined({wanted}));
    if (!device) return ftdi::StatusInvalidHandle;
    const long limit = device->faults_.readFailsAfter;
    if (limit >= 0 && device->readCalls_++ >= limit) {
        lastError_ = "read failed";
        return ftdi::StatusIoError;
    }
    if (device->faults_.endlessInput != 0) {
        *read = std::min(wanted, device->faults_.endlessInput);
        std::memset(buffer, 0x55, *read);
        return ftdi::StatusOk;
    }
    // Fixed once before the loop, so wake-ups don't extend the wait.
    const auto deadline = Clock::now() + device->readTimeout_;
    for (;;) {
        const auto now = Clock::now();
        device->promote(now);
        if (device->arrivedBytes_ >= wanted || now >= deadline) break;
        // Waits with the lock released, so schedule can add chunks meanwhile. Wanting 10 bytes
        // with 4 here and 6 due in 5 ms, the call returns after about 5 ms; were they due in 50 ms
        // and the time-out 30 ms, it would return StatusOk with 4.
        arrived_.wait_until(lock, std::min(deadline, device->nextDue()));
    }
    *read = static_cast<std::uint32_t>(device->take(static_cast<char*>(buffer), wanted));
    return ftdi::StatusOk;
}

ftdi::Status SimulatedBridge::FT_Write(ftdi::Handle handle, const void* buffer, std::uint32_t length,
                                       std::uint32_t* written) {
    SimulatedDevice* device = nullptr;
    SimulatedDevice::WriteHook hook;
    Bytes frame(static_cast<const char*>(buffer), static_cast<const char*>(buffer) + length);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        *written = 0;
        device = openDevice(handle, "FT_Write", joined({length}));
        if (!device) return ftdi::StatusInvalidHandle;
        if (device->faults_.writeFails) {
            lastError_ = "write failed";
            return ftdi::StatusIoError;
        }
        // A short report, say 5 of 12 bytes, still records the whole frame but runs no hook; a
        // report above the length is capped and counts as complete.
        const long reported = device->faults_.writeReports;
        *written = reported >= 0 ? std::min(static_cast<std::uint32_t>(reported), length) : length;
        device->written_.push_back(frame);
        if (*written == length) hook = device->hook_;
    }
    // Runs on a copy of the hook after the lock is released, because the hook may call schedule or
    // other methods that take the same mutex.
    if (hook) hook(*device, frame);
    return ftdi::StatusOk;
}

ftdi::Status SimulatedBridge::FT_Purge(ftdi::Handle handle, std::uint32_t mask) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* device = openDevice(handle, "FT_Purge", joined({mask}));
    if (!device) return ftdi::StatusInvalidHandle;
    if (mask & ftdi::c_purgeRx) device->dropArrived();
    return ftdi::StatusOk;
}

ftdi::Status SimulatedBridge::FT_Close(ftdi::Handle handle) {
    // Declared before the guard and so destroyed after it: if this is the channel's last owner,
    // its destructor runs without the lock held.
    std::shared_ptr<ftdi::DeviceChannel> closed;  // let go of after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    auto* device = openDevice(handle, "FT_Close", "");
    if (!device) return ftdi::StatusInvalidHandle;
    // A failed close leaves the device open with its channel in place.
    if (device->faults_.closeFails) {
        lastError_ = "close failed";
        return ftdi::StatusIoError;
    }
    device->open_ = false;
    closed = std::move(device->channel_);
    return ftdi::StatusOk;
}

std::shared_ptr<ftdi::DeviceChannel> SimulatedBridge::channel(ftdi::Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& device : devices_) {
        if (device.get() == handle && device->open_) return device->channel_;
    }
    return nullptr;
}

std::string SimulatedBridge::lastErrorText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Successful calls don't clear this text, so it tells something only right after a failure.
    return lastError_;
}

}  // namespace sim
