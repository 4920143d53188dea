/*
 * Gives each kind of endpoint its log text, peer comparison and copy. Comparison and copy both
 * look at the type tag first, and comparison then confirms the class with a dynamic_cast before it
 * reads the peer's fields.
 */
#include "protocol/Endpoint.h"

#include <cstdint>

#include "util/TextStream.h"

NetEndpoint::NetEndpoint(std::string address, std::uint16_t peerPort, std::uint8_t sequence)
    : Endpoint(Network), ip(std::move(address)), port(peerPort), sequenceNumber(sequence) {}

std::string NetEndpoint::toString() const {
    utl::TextStream text;
    text << "Net: ip=\"" << ip << "\", port=" << static_cast<unsigned>(port);
    return text.str();
}

bool NetEndpoint::compare(std::shared_ptr<Endpoint> other) const {
    if (!other || other->type != type) return false;
    const auto* peer = dynamic_cast<const NetEndpoint*>(other.get());
    return peer && peer->ip == ip && peer->port == port;
}

std::shared_ptr<Endpoint> NetEndpoint::copy() const {
    if (type != Network) return nullptr;
    // load() takes a snapshot of the atomic counter; from here on the copy and the original count
    // separately, so requests stamped through both can carry the same number.
    return std::make_shared<NetEndpoint>(ip, port, sequenceNumber.load());
}

std::string UsbEndpoint::toString() const {
    // Printed by hand: streams print a null pointer differently on different platforms.
    utl::TextStream text;
    text << "USB: handle=0x" << std::hex << reinterpret_cast<std::uintptr_t>(handle);
    return text.str();
}

bool UsbEndpoint::compare(std::shared_ptr<Endpoint> other) const {
    if (!other || other->type != type) return false;
    const auto* peer = dynamic_cast<const UsbEndpoint*>(other.get());
    return peer && peer->handle == handle;
}

std::shared_ptr<Endpoint> UsbEndpoint::copy() const {
    if (type != Usb) return nullptr;
    return std::make_shared<UsbEndpoint>(handle, length.load());
}
