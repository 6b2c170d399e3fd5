// The Zenbo's address decoders with their fast paths inline: work RAM and the image are decoded
// here, the PIA and VDP ports (and the dropped writes above work RAM) out of line in zenbo.cpp.
// Rd6502 and Wr6502 are these two functions with ram = RAM; the CPU core includes this header
// (its bus seam) and passes RAM as it holds it, so that a data access to memory costs it no call
// and no load of the pointer, whatever the build's link-time optimisation.
#pragma once
#include <cstdint>

extern uint8_t *RAM;
uint8_t ZenboReadPort(uint16_t addr);          // 0x1000-0x2FFF
uint8_t ZenboPeek(uint16_t addr);              // what BusRead6502 would return, with no side effect
bool ZenboPureReadPort(uint16_t addr);         // 0x1000-0x2FFF: see BusPureRead6502
void ZenboWritePort(uint16_t addr, uint8_t v); // 0x1000-0xFFFF

// Only 0x1000-0x2FFF can have side effects on a read; everything else is the image itself.
static inline uint8_t BusRead6502(const uint8_t *ram, uint16_t addr) {
    if (static_cast<uint16_t>(addr - 0x1000) >= 0x2000) return ram[addr];
    return ZenboReadPort(addr);
}

// Work RAM is stored in all four of its mirrors, so that the CPU's direct reads of zero page,
// the stack and code see every write.
static inline void BusWrite6502(uint8_t *ram, uint16_t addr, uint8_t v) {
    if (addr >= 0x1000) return ZenboWritePort(addr, v);
    uint8_t *cell = ram + (addr & 0x03FF);
    cell[0x0000] = cell[0x0400] = cell[0x0800] = cell[0x0C00] = v;
}

// Whether a read of addr made now returns the same value as every further read before the next
// Loop6502 call and changes nothing: the image, the PIA's port B (the key rows change only when
// input is polled) and the VDP's status port once its flags are clear (reading it then clears
// nothing); not the VDP's data port, whose read moves the read address.
static inline bool BusPureRead6502(uint16_t addr) {
    if (static_cast<uint16_t>(addr - 0x1000) >= 0x2000) return true;
    return ZenboPureReadPort(addr);
}
