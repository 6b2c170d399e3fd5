// The Zenbo's address decoders with their fast paths inline: work RAM, ROM and the unmapped
// ranges are decoded here, the PIA and VDP ports out of line in zenbo.cpp. Rd6502 and Wr6502 are
// these two functions; the CPU core includes this header (its bus seam) so that a data access to
// memory costs it no call, whatever the build's link-time optimisation.
#pragma once
#include <cstdint>

extern uint8_t *RAM;
uint8_t ZenboReadPort(uint16_t addr);          // 0x1000-0x2FFF
void ZenboWritePort(uint16_t addr, uint8_t v); // 0x1000-0xFFFF

// Only 0x1000-0x2FFF can have side effects on a read; everything else is the image itself.
static inline uint8_t BusRead6502(uint16_t addr) {
    if (static_cast<uint16_t>(addr - 0x1000) >= 0x2000) return RAM[addr];
    return ZenboReadPort(addr);
}

// Work RAM is stored in all four of its mirrors, so that the CPU's direct reads of zero page,
// the stack and code see every write. The pointer is read once: a byte store could alias it.
static inline void BusWrite6502(uint16_t addr, uint8_t v) {
    if (addr >= 0x1000) return ZenboWritePort(addr, v);
    uint8_t *ram = RAM + (addr & 0x03FF);
    ram[0x0000] = ram[0x0400] = ram[0x0800] = ram[0x0C00] = v;
}
