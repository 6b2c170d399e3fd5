// The console's 6502 processor: the register record, reset, interrupts and the run loop.
// The core knows nothing of the console. It reads code, zero-page pointers and stack pulls
// straight from RAM, every other access goes through Rd6502/Wr6502, and once per LoopPeriod
// cycles it hands control to Loop6502, whose answer is the interrupt to take. Before an
// instruction it calls Debug6502 while TraceOn is set. The machine supplies all four callbacks
// and RAM; a test supplies a flat bus instead.
#pragma once
#include <cstdint>

// Interrupt codes returned by Loop6502 and taken by Int6502.
constexpr uint8_t IntNone = 0;
constexpr uint8_t IntIrq = 1;
constexpr uint8_t IntNmi = 2;
constexpr uint8_t IntQuit = 3;

// Status register bits, bit 7 down to bit 0: "NVRBDIZC".
constexpr uint8_t FLAG_N = 0x80;
constexpr uint8_t FLAG_V = 0x40;
constexpr uint8_t FLAG_R = 0x20;
constexpr uint8_t FLAG_B = 0x10;
constexpr uint8_t FLAG_D = 0x08;
constexpr uint8_t FLAG_I = 0x04;
constexpr uint8_t FLAG_Z = 0x02;
constexpr uint8_t FLAG_C = 0x01;

// The register record. One instance, CPU, starts zeroed; every entry point takes a pointer to it.
struct M6502 {
    uint8_t A, P, X, Y, S; // accumulator, status, index registers, stack pointer (page 1)
    uint16_t PC;           // program counter, low byte first in memory
    int32_t LoopPeriod;    // cycles from one Loop6502 call to the next (set by the machine)
    int32_t CyclesLeft;    // cycles left before the next Loop6502 call; may go below zero
    uint32_t UserTag;      // number shown in the unrecognized-instruction report (always 0)
    uint8_t ReportBadOps;  // non-zero: report each unrecognized opcode on standard output
    uint16_t TrapAddr;     // reaching this PC sets TraceOn; 0xFFFF means no trap
    uint8_t TraceOn;       // non-zero: call Debug6502 before every instruction
};

extern M6502 CPU;

// Entry points of the core.
void Reset6502(M6502 *R);             // registers to reset state, PC from 0xFFFC
void Int6502(M6502 *R, uint8_t code); // take IntIrq (unless I is set) or IntNmi
uint16_t Run6502(M6502 *R);           // run until Loop6502 says IntQuit or Debug6502 says 0

// Supplied by the machine (or by a test bus).
extern uint8_t *RAM;                   // the 64 KB image of the address space
uint8_t Rd6502(uint16_t addr);         // data read, with the side effects of the I/O ports
void Wr6502(uint16_t addr, uint8_t v); // data write
uint8_t Loop6502(M6502 *R);            // periodic callback; sets LoopPeriod, returns an Int code
uint8_t Debug6502(M6502 *R);           // debugger stop; 0 ends the run
