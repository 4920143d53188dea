/*
 * Carries out the bridge calls on libftdi1, with one context for each open device. Listing stores
 * records in list order; FT_Open turns an index into a bus location through them, searches again
 * and files the device in open_ under its address, which is the handle. Reads, writes and settings
 * find the device by handle and run under its lock, with received bytes passing through its
 * buffer. mutex_ guards the identifiers, list, map and error text. It may be taken while a device
 * lock is held, so a device lock must not be taken under mutex_.
 */
#include "comm/FtdiLibBackend.h"

#include <libftdi1/ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "comm/FtdiReceiveBuffer.h"

namespace ftdi {

namespace {

// A device that was never given time-outs waits no longer than the transport configures.
constexpr std::uint32_t c_defaultReadTimeoutMs = 200;
// libusb waits per transfer for at most this long, so that a read never outlasts its own
// time-out by more than one transfer.
constexpr int c_transferTimeoutMs = 50;

struct ContextDeleter {
    void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using Context = std::unique_ptr<ftdi_context, ContextDeleter>;

struct DeviceListDeleter {
    void operator()(ftdi_device_list* list) const { ftdi_list_free2(list); }
};
using DeviceList = std::unique_ptr<ftdi_device_list, DeviceListDeleter>;

// The bus number goes above the low byte and the device address into it: bus 1, address 7 gives
// 0x0107. An address is assigned on connection, so this names a connection, not a piece of
// hardware.
std::uint32_t locationOf(libusb_device* device) {
    return static_cast<std::uint32_t>(libusb_get_bus_number(device)) << 8 | libusb_get_device_address(device);
}

std::string errorOf(ftdi_context* context) {
    const char* text = context ? ftdi_get_error_string(context) : nullptr;
    // A std::string must not be built from a null pointer, which a context without a stored
    // message can give.
    return text ? text : "unknown libftdi error";
}

// Searches for the bridges with the given identifiers. Null context: libusb is not usable.
struct Search {
    // Declared before list so that the list is destroyed first: its entries refer to libusb
    // devices of this context.
    Context context{ftdi_new()};
    DeviceList list;
    // Stays negative when no context could be made, so callers need to test count alone.
    int count = -1;

    Search(std::uint16_t vendor, std::uint16_t product) {
        if (!context) return;
        ftdi_device_list* found = nullptr;
        count = ftdi_usb_find_all(context.get(), &found, vendor, product);
        list.reset(found);
    }

    std::string error() const { return context ? errorOf(context.get()) : "libusb could not be initialised"; }
};

}  // namespace

// The state behind one handle. The callback in received captures this, so a Device must stay at
// its address; make_shared builds it in place and the map holds pointers to it.
struct LibFtdiBackend::Device {
    explicit Device(Context ftdiContext)
        : context(std::move(ftdiContext)),
          received([this](unsigned char* into, int capacity) { return pullFromDevice(into, capacity); }) {}

    // A bulk transfer that times out has simply found nothing yet; only other errors are failures.
    int pullFromDevice(unsigned char* into, int capacity) {
        const int got = ftdi_read_data(context.get(), into, capacity);
        return got == LIBUSB_ERROR_TIMEOUT ? 0 : got;
    }

    std::mutex mutex;
    Context context;
    ReceiveBuffer received;
    const std::shared_ptr<DeviceChannel> channel = std::make_shared<DeviceChannel>();
    std::uint32_t location = 0;
    std::chrono::milliseconds readTimeout{c_defaultReadTimeoutMs};
};

LibFtdiBackend::LibFtdiBackend() = default;

LibFtdiBackend::~LibFtdiBackend() {
    for (auto& [handle, device] : open_) {
        std::lock_guard<std::mutex> lock(device->mutex);
        ftdi_usb_close(device->context.get());
    }
}

// Takes mutex_ itself, and std::mutex does not nest, so code that already holds it writes
// lastError_ directly, as FT_Open and FT_Close do.
Status LibFtdiBackend::fail(Status status, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_ = text;
    return status;
}

// A success does not clear the text, so it says something about a call only when that call has
// failed.
std::string LibFtdiBackend::lastErrorText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

// Needs no device lock because the pointer is const from construction on. The caller's copy keeps
// the channel alive past FT_Close.
std::shared_ptr<DeviceChannel> LibFtdiBackend::channel(Handle handle) {
    const auto device = find(handle);
    return device ? device->channel : nullptr;
}

// The returned pointer keeps the device alive even if FT_Close takes it out of the map meanwhile.
std::shared_ptr<LibFtdiBackend::Device> LibFtdiBackend::find(Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second;
}

// Zero and positive results are successes, so the byte count from ftdi_write_data can be returned
// as it is.
template <typename Call>
Status LibFtdiBackend::withDevice(Handle handle, const char* what, Call&& call) {
    const auto device = find(handle);
    if (!device) return fail(StatusInvalidHandle, std::string(what) + ": not an open device");
    std::lock_guard<std::mutex> lock(device->mutex);
    const int result = call(*device);
    // The error text is read while the device lock is held, since another call could replace it.
    if (result < 0) return fail(StatusIoError, std::string(what) + ": " + errorOf(device->context.get()));
    return StatusOk;
}

Status LibFtdiBackend::FT_SetVIDPID(std::uint32_t vendor, std::uint32_t product) {
    if (vendor > 0xFFFF || product > 0xFFFF) return fail(StatusInvalidArgument, "FT_SetVIDPID: identifier out of range");
    std::lock_guard<std::mutex> lock(mutex_);
    vendor_ = static_cast<std::uint16_t>(vendor);
    product_ = static_cast<std::uint16_t>(product);
    return StatusOk;
}

Status LibFtdiBackend::FT_CreateDeviceInfoList(std::uint32_t* count) {
    if (!count) return fail(StatusInvalidArgument, "FT_CreateDeviceInfoList: no count");
    std::unique_lock<std::mutex> lock(mutex_);
    // The identifiers are copied so that the slow search runs without mutex_, which also leaves
    // fail free to take it.
    const auto vendor = vendor_;
    const auto product = product_;
    lock.unlock();

    Search search(vendor, product);
    if (search.count < 0) return fail(StatusIoError, "Could not list USB devices: " + search.error());

    std::vector<DeviceListInfoNode> records;
    for (auto* entry = search.list.get(); entry; entry = entry->next) {
        DeviceListInfoNode record;
        record.ID = deviceId(vendor, product);
        record.LocId = locationOf(entry->dev);
        records.push_back(record);
    }
    lock.lock();
    for (auto& record : records) {
        // Reading location without the device's lock works because FT_Open sets it before the
        // device enters the map and nothing changes it later.
        const bool opened = std::any_of(open_.begin(), open_.end(),
                                        [&](const auto& entry) { return entry.second->location == record.LocId; });
        if (opened) record.Flags |= c_deviceOpened;
    }
    // Replaced after a successful search; a failed one leaves the former list and its indexes in
    // force.
    listed_ = std::move(records);
    *count = static_cast<std::uint32_t>(listed_.size());
    return StatusOk;
}

Status LibFtdiBackend::FT_GetDeviceInfoList(DeviceListInfoNode* list, std::uint32_t* count) {
    if (!list || !count) return fail(StatusInvalidArgument, "FT_GetDeviceInfoList: no list");
    std::lock_guard<std::mutex> lock(mutex_);
    // With three records and room for two, two are copied and *count becomes 2. Before the first
    // listing it becomes 0.
    const std::size_t filled = std::min<std::size_t>(*count, listed_.size());
    std::copy_n(listed_.begin(), filled, list);
    *count = static_cast<std::uint32_t>(filled);
    return StatusOk;
}

Status LibFtdiBackend::FT_Open(int index, Handle* handle) {
    if (!handle || index < 0) return fail(StatusInvalidArgument, "FT_Open: bad arguments");
    std::unique_lock<std::mutex> lock(mutex_);
    const auto vendor = vendor_;
    const auto product = product_;
    lock.unlock();

    // The index names the device of the last listing, wherever it stands now: devices plugged in
    // or out since then move the others.
    lock.lock();
    if (static_cast<std::size_t>(index) >= listed_.size()) {
        lastError_ = "USB device " + std::to_string(index) + " was not listed";
        return StatusDeviceNotFound;
    }
    // If the list held 0x0105 and 0x0107 and the first device is unplugged, index 1 still means
    // 0x0107, although a new search finds it at position 0.
    const std::uint32_t location = listed_[static_cast<std::size_t>(index)].LocId;
    lock.unlock();

    // A fresh search on the device's own context: a libusb device belongs to the context that
    // listed it, and each open device keeps its context until it is closed.
    Search search(vendor, product);
    if (search.count < 0) return fail(StatusDeviceNotFound, "Could not list USB devices: " + search.error());
    auto* entry = search.list.get();
    while (entry && locationOf(entry->dev) != location) entry = entry->next;
    // A device that came back under another address also ends here until a new listing is built.
    if (!entry) return fail(StatusDeviceNotFound, "USB device " + std::to_string(index) + " is gone");

    lock.lock();
    for (const auto& [other, device] : open_) {
        if (device->location == location) {
            lastError_ = "USB device " + std::to_string(index) + " is already open";
            return StatusDeviceNotOpened;
        }
    }
    lock.unlock();

    ftdi_context* context = search.context.get();
    // The interface must be chosen before opening, because opening claims it. On failure, search
    // frees the list and the context.
    if (ftdi_set_interface(context, INTERFACE_A) < 0 || ftdi_usb_open_dev(context, entry->dev) < 0) {
        return fail(StatusDeviceNotOpened, errorOf(context));
    }
    // Applies until FT_SetTimeouts is called. FT_GetStatus pulls too, so a long transfer time-out
    // would hold up a mere status query.
    context->usb_read_timeout = c_transferTimeoutMs;
    // Frees the list while search still owns the context its devices belong to; entry must not be
    // used after this.
    search.list.reset();
    auto device = std::make_shared<Device>(std::move(search.context));
    device->location = location;

    lock.lock();
    *handle = device.get();
    // std::move alone does not empty the pointer; the assignment does, after the key has been
    // taken from it.
    open_[device.get()] = std::move(device);
    return StatusOk;
}

Status LibFtdiBackend::FT_SetBitMode(Handle handle, std::uint8_t mask, std::uint8_t mode) {
    return withDevice(handle, "FT_SetBitMode",
                      [&](Device& device) { return ftdi_set_bitmode(device.context.get(), mask, mode); });
}

// libftdi accepts 1 to 255 milliseconds, so 0 comes back as StatusIoError.
Status LibFtdiBackend::FT_SetLatencyTimer(Handle handle, std::uint8_t milliseconds) {
    return withDevice(handle, "FT_SetLatencyTimer",
                      [&](Device& device) { return ftdi_set_latency_timer(device.context.get(), milliseconds); });
}

Status LibFtdiBackend::FT_SetTimeouts(Handle handle, std::uint32_t readMs, std::uint32_t writeMs) {
    return withDevice(handle, "FT_SetTimeouts", [&](Device& device) {
        device.readTimeout = std::chrono::milliseconds(readMs);
        // A read time-out of 200 ms gives transfers of 50 ms while readTimeout bounds the whole
        // read; 20 ms gives transfers of 20 ms.
        device.context->usb_read_timeout = static_cast<int>(std::min<std::uint32_t>(readMs, c_transferTimeoutMs));
        device.context->usb_write_timeout = static_cast<int>(std::min<std::uint32_t>(writeMs, INT_MAX));
        return 0;
    });
}

Status LibFtdiBackend::FT_SetUSBParameters(Handle handle, std::uint32_t inSize, std::uint32_t outSize) {
    return withDevice(handle, "FT_SetUSBParameters", [&](Device& device) {
        const int in = ftdi_read_data_set_chunksize(device.context.get(), inSize);
        // A refused read size leaves the write size untouched, but a refused write size does not
        // undo the new read size.
        return in < 0 ? in : ftdi_write_data_set_chunksize(device.context.get(), outSize);
    });
}

Status LibFtdiBackend::FT_SetFlowControl(Handle handle, std::uint16_t flow, std::uint8_t, std::uint8_t) {
    // Flow control is either RTS/CTS or none, so the two character arguments go unused.
    if (flow != c_flowRtsCts && flow != 0) return fail(StatusInvalidArgument, "FT_SetFlowControl: unsupported flow control");
    return withDevice(handle, "FT_SetFlowControl", [&](Device& device) {
        return ftdi_setflowctrl(device.context.get(), flow == c_flowRtsCts ? SIO_RTS_CTS_HS : SIO_DISABLE_FLOW_CTRL);
    });
}

Status LibFtdiBackend::FT_GetStatus(Handle handle, std::uint32_t* rxQueued, std::uint32_t* txQueued,
                                    std::uint32_t* events) {
    if (!rxQueued || !txQueued || !events) return fail(StatusInvalidArgument, "FT_GetStatus: no outputs");
    return withDevice(handle, "FT_GetStatus", [&](Device& device) {
        // Polling this call moves bytes from the device into the buffer; with nothing arriving it
        // may wait for a transfer to time out.
        const long pulled = device.received.pull();
        *rxQueued = static_cast<std::uint32_t>(device.received.queued());
        *txQueued = 0;
        *events = 0;
        // Bytes already held are still there to be read, whatever the last pull met.
        return pulled < 0 && *rxQueued == 0 ? -1 : 0;
    });
}

Status LibFtdiBackend::FT_Read(Handle handle, void* buffer, std::uint32_t wanted, std::uint32_t* read) {
    if (!buffer || !read) return fail(StatusInvalidArgument, "FT_Read: no buffer");
    *read = 0;
    return withDevice(handle, "FT_Read", [&](Device& device) {
        std::size_t count = 0;
        // count is set on failure too, so the caller learns how many bytes reached the buffer
        // before the error. A time-out counts as success with fewer bytes.
        const bool ok = device.received.read(static_cast<unsigned char*>(buffer), wanted, device.readTimeout, count);
        *read = static_cast<std::uint32_t>(count);
        return ok ? 0 : -1;
    });
}

Status LibFtdiBackend::FT_Write(Handle handle, const void* buffer, std::uint32_t length, std::uint32_t* written) {
    if (!buffer || !written || length > INT_MAX) return fail(StatusInvalidArgument, "FT_Write: bad arguments");
    *written = 0;
    return withDevice(handle, "FT_Write", [&](Device& device) {
        const int sent = ftdi_write_data(device.context.get(), static_cast<const unsigned char*>(buffer),
                                         static_cast<int>(length));
        // A negative result leaves *written at 0 and becomes StatusIoError in withDevice.
        if (sent > 0) *written = static_cast<std::uint32_t>(sent);
        return sent;
    });
}

Status LibFtdiBackend::FT_Purge(Handle handle, std::uint32_t mask) {
    return withDevice(handle, "FT_Purge", [&](Device& device) {
        int result = 0;
        if (mask & c_purgeRx) {
            // Bytes already pulled are out of reach of the chip's flush and would otherwise be
            // read after the purge.
            device.received.clear();
            result = ftdi_tciflush(device.context.get());
        }
        // Skipped after a failed receive flush so that its error is not overwritten. A mask with
        // neither bit does nothing and succeeds.
        if (result >= 0 && (mask & c_purgeTx)) result = ftdi_tcoflush(device.context.get());
        return result;
    });
}

Status LibFtdiBackend::FT_Close(Handle handle) {
    std::shared_ptr<Device> device;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = open_.find(handle);
        if (it == open_.end()) {
            lastError_ = "FT_Close: not an open device";
            return StatusInvalidHandle;
        }
        // Keeps the device and its mutex alive after the erase, from which point find no longer
        // knows the handle.
        device = it->second;
        open_.erase(it);
    }
    // Waits for a call in progress. mutex_ is released by now, since that call may need it in fail
    // while holding this lock.
    std::lock_guard<std::mutex> lock(device->mutex);
    if (ftdi_usb_close(device->context.get()) < 0) {
        // The handle is gone even when closing fails, so a second attempt gives
        // StatusInvalidHandle.
        return fail(StatusIoError, "FT_Close: " + errorOf(device->context.get()));
    }
    return StatusOk;
}

}  // namespace ftdi
