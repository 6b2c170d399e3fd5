// A flat 64 KB bus for the CPU core alone. Rd6502 and Wr6502 read and write the array and log
// every call, so a test can tell which accesses went through the callbacks (they are in the log)
// and which went straight to RAM (they are not). Loop6502 answers from a script and records the
// state it was called in; Debug6502 counts its calls and can run a test's hook.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "M6502.h"

// One call of a memory callback.
struct Access {
    char kind; // 'R' for Rd6502, 'W' for Wr6502
    uint16_t addr;
    uint8_t value; // the byte read or written
    bool operator==(const Access &o) const {
        return kind == o.kind && addr == o.addr && value == o.value;
    }
};
std::ostream &operator<<(std::ostream &os, const Access &a);

// What Loop6502 saw when it was called.
struct LoopCall {
    uint16_t pc;
    int32_t cycles_left;
    bool operator==(const LoopCall &o) const { return pc == o.pc && cycles_left == o.cycles_left; }
};
std::ostream &operator<<(std::ostream &os, const LoopCall &c);

// One scripted Loop6502 answer: the next period and the interrupt code.
struct LoopAnswer {
    int32_t period;
    uint8_t code;
};

extern uint8_t Mem[0x10000];
extern std::vector<Access> Log;
extern std::deque<LoopAnswer> LoopScript; // answers in order; IntQuit once it runs out
extern std::vector<LoopCall> LoopCalls;
extern std::function<void(M6502 *)> LoopHook; // runs inside Loop6502 before it answers
extern int DebugCalls;
extern std::vector<uint16_t> DebugPCs;            // PC at each Debug6502 call
extern std::function<uint8_t(M6502 *)> DebugHook; // the answer; 1 when unset

// Clears memory, the log, the scripts and the hooks, and puts the core's inspection seams back
// to unset (the plain loop, no maps, no hooks, no count).
void BusReset();

// Puts bytes into memory at addr (no log entry).
void Poke(uint16_t addr, std::initializer_list<uint8_t> bytes);
void PokeWord(uint16_t addr, uint16_t word);

// Runs one instruction at R->PC: a budget of one cycle and a Loop6502 that answers IntQuit.
// Returns the cycles the instruction was charged. The log then holds its callback traffic.
int StepOne(M6502 *R);

// A record as a test starts it: PC at 0x8000, S = 0xFD, P = 0x20, no trap, no tracing.
M6502 FreshCpu();
