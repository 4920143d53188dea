#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Where a camera is reached, with the little per-peer state the wire protocol needs.
class Endpoint {
public:
    enum Type : std::int32_t { Network = 1, Usb = 2 };

    virtual ~Endpoint() = default;
    virtual std::string toString() const = 0;
    // Same kind and same peer; per-exchange state (sequence number, expected length) is ignored.
    // An empty pointer compares unequal.
    virtual bool compare(std::shared_ptr<Endpoint> other) const = 0;
    // A new endpoint of the same kind with every field copied.
    virtual std::shared_ptr<Endpoint> copy() const = 0;

    const std::int32_t type;

protected:
    explicit Endpoint(std::int32_t kind) : type(kind) {}
    Endpoint(const Endpoint&) = default;
};

// A peer on the network: address text, UDP port and the sequence number of the last request
// stamped with this endpoint.
class NetEndpoint : public Endpoint {
public:
    NetEndpoint(std::string address, std::uint16_t peerPort, std::uint8_t sequence = 0);

    std::string toString() const override;
    bool compare(std::shared_ptr<Endpoint> other) const override;
    std::shared_ptr<Endpoint> copy() const override;

    // Raises the sequence number by one, wrapping from 255 to 0, and returns the new value, in
    // one atomic step: several threads stamp requests through one shared endpoint.
    std::uint8_t nextSequenceNumber() { return static_cast<std::uint8_t>(sequenceNumber.fetch_add(1) + 1); }

    const std::string ip;
    const std::uint16_t port;
    std::atomic<std::uint8_t> sequenceNumber;
};

// A camera bridge on USB: the device handle (null until opened) and the expected length of the
// response to the last request stamped with this endpoint.
class UsbEndpoint : public Endpoint {
public:
    using Handle = void*;

    UsbEndpoint() : UsbEndpoint(nullptr, 0) {}
    UsbEndpoint(Handle deviceHandle, std::int32_t expectedLength)
        : Endpoint(Usb), handle(deviceHandle), length(expectedLength) {}

    std::string toString() const override;
    bool compare(std::shared_ptr<Endpoint> other) const override;
    std::shared_ptr<Endpoint> copy() const override;

    Handle handle;
    std::atomic<std::int32_t> length;
};
