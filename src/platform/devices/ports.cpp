// The I/O port bus: a table from port number to the device that claimed it.
#include "platform/devices/ports.h"

#include <cstring>
#include <vector>

#include "platform/internal.h"
#include "platform/devices/service.h"

namespace {

constexpr int PORT_COUNT = 0x10000;

// Slot 0 is "nobody"; a port's entry is the index of its claim.
std::vector<PortHandler> claims(1);
uint16_t owner[PORT_COUNT];

const PortHandler* handler_of(uint16_t port) {
    uint16_t slot = owner[port];
    return slot == 0 ? nullptr : &claims[slot];
}

uint8_t read8(uint16_t port) {
    const PortHandler* h = handler_of(port);
    if (h == nullptr || h->in8 == nullptr) return 0xFF;
    return h->in8(h->device, port);
}

void write8(uint16_t port, uint8_t value) {
    const PortHandler* h = handler_of(port);
    if (h == nullptr || h->out8 == nullptr) return;
    h->out8(h->device, port, value);
}

}  // namespace

void ports_reset() {
    claims.assign(1, PortHandler{});
    std::memset(owner, 0, sizeof owner);
}

uint8_t port_in8(uint16_t port) {
    service();
    return read8(port);
}

void port_out8(uint16_t port, uint8_t value) { write8(port, value); }

uint16_t port_in16(uint16_t port) {
    service();
    const PortHandler* h = handler_of(port);
    if (h != nullptr && h->in16 != nullptr) return h->in16(h->device, port);
    uint8_t low = read8(port);
    uint8_t high = read8(uint16_t(port + 1));
    return uint16_t(low | (high << 8));
}

void port_out16(uint16_t port, uint16_t value) {
    const PortHandler* h = handler_of(port);
    if (h != nullptr && h->out16 != nullptr) {
        h->out16(h->device, port, value);
        return;
    }
    write8(port, uint8_t(value));
    write8(uint16_t(port + 1), uint8_t(value >> 8));
}

void port_claim(uint16_t first, uint16_t last, const PortHandler& handler) {
    if (last < first) return;
    // The same handler claiming again (a card restarted) reuses its slot, so
    // the table stays as small as the set of distinct devices.
    uint16_t slot = 0;
    for (size_t i = 1; i < claims.size(); ++i) {
        const PortHandler& c = claims[i];
        if (c.device == handler.device && c.in8 == handler.in8 && c.out8 == handler.out8 &&
            c.in16 == handler.in16 && c.out16 == handler.out16)
            slot = uint16_t(i);
    }
    if (slot == 0) {
        if (claims.size() >= PORT_COUNT) return;
        claims.push_back(handler);
        slot = uint16_t(claims.size() - 1);
    }
    for (uint32_t port = first; port <= last; ++port) owner[port] = slot;
}

void port_release(uint16_t first, uint16_t last) {
    if (last < first) return;
    for (uint32_t port = first; port <= last; ++port) owner[port] = 0;
}
