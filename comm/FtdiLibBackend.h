#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "comm/FtdiApi.h"

namespace ftdi {

// The bridge calls carried out through libftdi1 on libusb: the shipped library's default.
// Listing uses libftdi's device search for the registered identifiers; a device is opened on its
// interface A (libftdi detaches the kernel's serial driver itself). libusb offers neither a
// receive-queue length nor a read that waits for a byte count, so every open device keeps its
// own receive buffer and answers FT_GetStatus and the read time-out from it.
class LibFtdiBackend : public Api {
public:
    LibFtdiBackend();
    ~LibFtdiBackend() override;
    LibFtdiBackend(const LibFtdiBackend&) = delete;
    LibFtdiBackend& operator=(const LibFtdiBackend&) = delete;

    Status FT_SetVIDPID(std::uint32_t vendor, std::uint32_t product) override;
    Status FT_CreateDeviceInfoList(std::uint32_t* count) override;
    Status FT_GetDeviceInfoList(DeviceListInfoNode* list, std::uint32_t* count) override;
    Status FT_Open(int index, Handle* handle) override;
    Status FT_SetBitMode(Handle handle, std::uint8_t mask, std::uint8_t mode) override;
    Status FT_SetLatencyTimer(Handle handle, std::uint8_t milliseconds) override;
    Status FT_SetTimeouts(Handle handle, std::uint32_t readMs, std::uint32_t writeMs) override;
    Status FT_SetUSBParameters(Handle handle, std::uint32_t inSize, std::uint32_t outSize) override;
    Status FT_SetFlowControl(Handle handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override;
    Status FT_GetStatus(Handle handle, std::uint32_t* rxQueued, std::uint32_t* txQueued,
                        std::uint32_t* events) override;
    Status FT_Read(Handle handle, void* buffer, std::uint32_t wanted, std::uint32_t* read) override;
    Status FT_Write(Handle handle, const void* buffer, std::uint32_t length, std::uint32_t* written) override;
    Status FT_Purge(Handle handle, std::uint32_t mask) override;
    Status FT_Close(Handle handle) override;
    std::string lastErrorText() const override;
    std::shared_ptr<DeviceChannel> channel(Handle handle) override;

    struct Device;

private:
    std::shared_ptr<Device> find(Handle handle);
    Status fail(Status status, const std::string& text);
    // Runs `call` on the open device under its lock; an unknown handle fails.
    template <typename Call>
    Status withDevice(Handle handle, const char* what, Call&& call);

    mutable std::mutex mutex_;
    std::uint16_t vendor_ = 0x0403;
    std::uint16_t product_ = 0x6014;
    std::vector<DeviceListInfoNode> listed_;  // the last list built, in list order
    std::map<Handle, std::shared_ptr<Device>> open_;
    std::string lastError_;
};

}  // namespace ftdi
