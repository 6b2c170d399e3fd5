// Inspection of a running machine: the counters, and reads of the address space and the VDP
// without side effects.
//
// Everything here runs on the CPU thread; the callbacks are called from inside Run6502.
#pragma once
#include <cstdint>

#include "M6502.h"

// ---- Counters ----
uint64_t InspectCycles();    // CPU cycles since power-on
int32_t InspectFrameCycle(); // CPU cycles since the current frame began

// ---- Reads without side effects ----
uint8_t PeekZenbo(uint16_t addr); // what Rd6502 would return, with no side effect
uint8_t PeekVDPStatus();          // the status register, without clearing its flags
