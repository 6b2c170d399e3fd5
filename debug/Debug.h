// The built-in debugger: DAsm, a one-line 6502 disassembler over the CPU's own read path
// (debug/dasm.cpp), and Debug6502, the interactive stop that the run loop calls while TraceOn is
// set (debug/Debug.cpp). Both read CPU memory through Rd6502, so disassembling or dumping the
// I/O ranges has the side effects of a CPU read there. The debugger reads commands from standard
// input and blocks the CPU thread. The two are separate objects: a program that supplies its own
// Debug6502 links the disassembler alone.
#pragma once
#include "M6502.h"
#include <cstdint>

// Addressing modes of the disassembler's table ad.
enum : uint8_t {
    ModeAcc,
    ModeImp,
    ModeImm,
    ModeAbs,
    ModeZp,
    ModeZpX,
    ModeZpY,
    ModeAbsX,
    ModeAbsY,
    ModeRel,
    ModeIndX,
    ModeIndY,
    ModeInd,
    ModeBad
};

extern const char *const mn[56]; // mnemonic texts; index = ad[op][0]
extern const uint8_t ad[256][2]; // mnemonic index and addressing mode; index = opcode

constexpr int DAsmSize = 26; // the longest line, the invalid-opcode one, and its NUL

int DAsm(char *text, uint16_t addr); // one line (at most 25 characters) into text; length 1..3
// DAsm over another read path (one without the ports' side effects, for a viewer).
int DAsmRead(char *text, uint16_t addr, uint8_t (*rd)(uint16_t));
uint8_t Debug6502(M6502 *R); // one debugger stop; 1 = go on, 0 = end the run
