// The cycle profiler: where a cartridge's CPU cycles go, by routine and by frame. Built over the
// monitor's opcode, boundary, exec map and interrupt callbacks (debug/monitor.h), called only at
// the instructions that matter (see profile.cpp), so it runs in the checked loop and the plain
// loop pays nothing while it is off.
//
// A routine is a JSR target or an interrupt entry (the frame interrupt's handler, BRK's), plus
// the root: the code that runs outside every call, named by the address the profile started at
// (the reset entry for a profile from power-on). The profiler keeps a shadow of the call stack:
// a JSR opens a call, which ends at the first instruction boundary at which S is back where it
// was before the JSR (the instruction after it, in the usual case, or wherever a routine that
// drops its return address goes); an interrupt opens an entry, which ends when its RTI brings S
// back.
//
// Cycles are the machine's own count (InspectCycles, as breakpoints and scripts see it):
// - a call's inclusive cycles run from the start of its JSR to the start of the instruction
//   after it, so the JSR and the RTS are the routine's, less the cycles of interrupts taken
//   during the call, which are the handler's;
// - an interrupt entry's run from its 7 entry cycles to the end of its RTI;
// - exclusive cycles are the inclusive cycles less those of the calls it made;
// - a routine that calls itself counts its inclusive cycles once, for the outermost call.
// Open calls (the root, a routine the run ended in) count up to the moment of the report. A
// profile started in the middle of a run does not know the calls under way: their cycles are
// the root's until they return.
//
// Per frame: the cycles each frame spent outside the idle routines, for the frame budget. The
// idle routines are those named with ProfileIdleAdd (all the cycles of their calls are idle,
// interrupts taken in them excepted); with none named, every idle loop found by its shape is:
// a loop of at most a few loads, compares and bit tests back to a branch or JMP to its first
// instruction (`wait: lda flag / beq wait`, `done: jmp done`). Only frames profiled from their
// start count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ProfileRow {
    std::string routine; // the label at the entry (LabelAt), else "$hhhh"
    uint16_t addr;
    bool interrupt; // an interrupt entry (or BRK), not a JSR target
    uint64_t calls, inclusive, exclusive;
};

struct ProfileFrameStats {
    uint32_t frames;   // frames profiled from their start to their end
    double mean;       // busy cycles per frame: cycles outside the idle routines
    uint64_t p99, max; // the 99th percentile (nearest rank) and the largest
    uint32_t period;   // the frame's cycles (VPeriod), for the budget
    bool namedIdle;    // the idle routines were named, not found by their shape
};

// Starts profiling from this instruction on (again: everything is cleared); ProfileStop ends it.
void ProfileStart();
void ProfileStop();
bool ProfileOn();
// Clears the figures and goes on profiling from here; the shadow stack is kept, each open call
// counting from now.
void ProfileReset();
void ProfileIdleAdd(uint16_t addr); // a routine whose calls are idle time
void ProfileIdleClear();

// The routines that ran, by inclusive cycles, most first (then by address).
std::vector<ProfileRow> ProfileRows();
// One line per call path and its exclusive cycles, "start;main;busy;leaf 1234", paths in the
// order they were first entered; an interrupt entry starts a path of its own.
std::vector<std::string> ProfileFolded();
ProfileFrameStats ProfileFrames();

// The files of kestrix-headless --profile and --profile-folded; false with *error on a failure.
bool ProfileWriteCsv(const char *path, std::string *error);
bool ProfileWriteFolded(const char *path, std::string *error);
