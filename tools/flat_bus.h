// bench_cpu's flat bus as the core's bus seam: all 64 KB read and written as memory, inline in
// the run loop as the machine's decoders are (machine/bus.h).
#pragma once
#include <cstdint>

static inline uint8_t BusRead6502(const uint8_t *ram, uint16_t addr) { return ram[addr]; }
static inline void BusWrite6502(uint8_t *ram, uint16_t addr, uint8_t v) { ram[addr] = v; }
static inline bool BusPureRead6502(uint16_t) { return true; } // plain memory: every read is
