#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comm/FtdiDeviceChannel.h"

// The calls through which the USB transport drives an FTDI USB-to-FIFO bridge, in the shape of
// FTDI's D2XX interface: every call returns a status, 0 for success. The calls go through one
// interface chosen at run time, so that the tests can put a simulated bridge in place of the
// real one without any build switch.
namespace ftdi {

using Handle = void*;
using Status = std::uint32_t;

// Statuses of this layer. Callers rely only on 0 meaning success.
enum : Status {
    StatusOk = 0,
    StatusInvalidHandle = 1,
    StatusDeviceNotFound = 2,
    StatusDeviceNotOpened = 3,
    StatusIoError = 4,
    StatusInvalidArgument = 5,
};

// Arguments with a fixed meaning.
constexpr std::uint8_t c_bitMaskAll = 0xFF;
constexpr std::uint8_t c_bitModeReset = 0x00;
constexpr std::uint8_t c_bitModeSyncFifo = 0x40;
constexpr std::uint16_t c_flowRtsCts = 0x0100;
constexpr std::uint32_t c_purgeRx = 1;
constexpr std::uint32_t c_purgeTx = 2;

// One record of the device list. Its position in the list is the index that FT_Open takes.
struct DeviceListInfoNode {
    std::uint32_t Flags = 0;  // c_deviceOpened when this process already has it open
    std::uint32_t ID = 0;     // vendor identifier << 16 | product identifier
    std::uint32_t LocId = 0;  // where the device sits on the bus, 0 when unknown
};
constexpr std::uint32_t c_deviceOpened = 1;

// The identifier of a device as a list record carries it.
constexpr std::uint32_t deviceId(std::uint16_t vendor, std::uint16_t product) {
    return static_cast<std::uint32_t>(vendor) << 16 | product;
}

class Api {
public:
    virtual ~Api() = default;

    // Registers the identifiers of the bridge, so that listing includes it.
    virtual Status FT_SetVIDPID(std::uint32_t vendor, std::uint32_t product) = 0;
    // Builds the device list and gives the number of devices in it.
    virtual Status FT_CreateDeviceInfoList(std::uint32_t* count) = 0;
    // Fills at most *count records in list order; *count becomes the number filled.
    virtual Status FT_GetDeviceInfoList(DeviceListInfoNode* list, std::uint32_t* count) = 0;
    // Opens the device at that list index. Fails for a device that is already open.
    virtual Status FT_Open(int index, Handle* handle) = 0;
    virtual Status FT_SetBitMode(Handle handle, std::uint8_t mask, std::uint8_t mode) = 0;
    virtual Status FT_SetLatencyTimer(Handle handle, std::uint8_t milliseconds) = 0;
    virtual Status FT_SetTimeouts(Handle handle, std::uint32_t readMs, std::uint32_t writeMs) = 0;
    virtual Status FT_SetUSBParameters(Handle handle, std::uint32_t inSize, std::uint32_t outSize) = 0;
    virtual Status FT_SetFlowControl(Handle handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) = 0;
    // Bytes waiting in the receive queue, bytes waiting to go out, and event flags.
    virtual Status FT_GetStatus(Handle handle, std::uint32_t* rxQueued, std::uint32_t* txQueued,
                                std::uint32_t* events) = 0;
    // Returns once `wanted` bytes are read or the read time-out has passed, whichever is first;
    // *read is the number of bytes read, fewer than wanted after a time-out.
    virtual Status FT_Read(Handle handle, void* buffer, std::uint32_t wanted, std::uint32_t* read) = 0;
    virtual Status FT_Write(Handle handle, const void* buffer, std::uint32_t length, std::uint32_t* written) = 0;
    // Throws away what is queued in the directions of the mask (c_purgeRx, c_purgeTx).
    virtual Status FT_Purge(Handle handle, std::uint32_t mask) = 0;
    virtual Status FT_Close(Handle handle) = 0;

    // Not one of the calls above: a readable account of the last failure (for example a
    // permission error from the system), empty when there is none.
    virtual std::string lastErrorText() const = 0;
    // Not one of the calls above either: the channel that the exchanges on the open device run
    // through, kept in the device's own record from FT_Open to FT_Close; empty for a handle that
    // is not open.
    virtual std::shared_ptr<DeviceChannel> channel(Handle handle) = 0;
};

// The interface in use: the one installed last, or the libftdi1 backend.
std::shared_ptr<Api> currentApi();

// Puts `api` in place (an empty pointer restores the libftdi1 backend) and returns the one that
// was in use. Transports keep the interface they were made with.
std::shared_ptr<Api> installApi(std::shared_ptr<Api> api);

}  // namespace ftdi
