// Inspection and control of a running machine: execution breakpoints, read and write
// watchpoints, a callback before every instruction, a stop request, the counters, and reads of
// the address space and the VDP without side effects. Built over the CPU core's inspection seams
// (cpu/M6502.h): with nothing set the core runs its plain loop and pays nothing; the first point
// set switches it to the checked loop, the last one removed switches it back.
//
// Breakpoints stop nothing by themselves: each point has a callback, and a callback that wants
// the run to end calls InspectStop, which ends the current Run6502 call cleanly at the next
// instruction boundary; the next run resumes there, and a breakpoint that stopped the run at an
// instruction is not called again for it.
//
// What watchpoints see: every access that goes through Rd6502 and Wr6502, which is every write
// and every data read, the pushes and vector reads of interrupts included. The CPU reads
// instruction bytes, zero-page pointers and stack pulls straight from RAM: those reads are
// unseen. Addresses are the CPU's own: a watchpoint on $0200 does not see an access to its
// mirror $0600. A watchpoint's callback runs once the accessing instruction is done, before the
// next one; the first watchpoint set from inside a run sees accesses from the end of the
// current scan line on (the core picks its loop once a line).
//
// Everything here runs on the CPU thread; the callbacks are called from inside Run6502.
#pragma once
#include <cstdint>

#include "M6502.h"

// What a point watches: the instruction at an address, or data reads or writes of a range.
enum InspectKind : uint8_t { InspectExec, InspectRead, InspectWrite };

// A point's callback: the address (the PC for a breakpoint), the value read or written (0 for a
// breakpoint), the PC of the accessing instruction, and the pointer given with the point.
using InspectFn = void (*)(uint16_t addr, uint8_t value, uint16_t pc, void *user);

// Called before every instruction while set (traces, single steps).
using InspectStepFn = void (*)(M6502 *R, void *user);

// ---- Points ----
// Adds a point on first..last (one address for a breakpoint: first); returns its handle, from 1.
int InspectAdd(InspectKind kind, uint16_t first, uint16_t last, InspectFn fn, void *user);
// Removes a point; 0 when the handle names none (never given, or removed already).
int InspectRemove(int handle);
// Removes every point, every step callback and every interrupt callback.
void InspectClear();

// Adds or removes a callback before every instruction; InspectAddStep returns its handle, from 1.
int InspectAddStep(InspectStepFn fn, void *user);
int InspectRemoveStep(int handle);

// Adds or removes a callback for each interrupt the CPU is handed (debug and profile tools):
// taken = 1 once the interrupt is taken, with the record at the handler's first instruction and
// the entry's 7 cycles counted; taken = 0 for a frame interrupt dropped because I was set.
// InspectAddInterrupt returns its handle, from 1.
using InspectIntFn = void (*)(M6502 *R, uint8_t code, uint8_t taken, void *user);
int InspectAddInterrupt(InspectIntFn fn, void *user);
int InspectRemoveInterrupt(int handle);

// ---- Events (the profiler, coverage and the lint) ----
// Cheaper than a step callback for a tool that needs to know of only some instructions: each of
// these is called only where it asks, and the core counts for it what it would otherwise count
// instruction by instruction. They run the core's checked loop while any is set, are silenced
// while InspectDivert is set, as the step callbacks are, and are removed with
// InspectRemoveEvent (or InspectClear).
//
// Called before every instruction whose opcode ops marks (256 entries, index = opcode, read
// when the callback is added), before the step callbacks and the breakpoints of that
// instruction. A run stopped here resumes with these callbacks done for that instruction.
int InspectAddOpcodes(const uint8_t *ops, InspectStepFn fn, void *user);
// Called before every instruction at a PC that map marks (64 KB, index = PC, the caller's), after
// the step callbacks and before the breakpoints; after changing entries, the caller names them
// with InspectExecMapChanged.
int InspectAddExecMap(const uint8_t *map, InspectStepFn fn, void *user);
void InspectExecMapChanged(uint16_t first, uint16_t last);
// Called at instruction boundaries, before the instruction's other callbacks: at least at the
// start of each run, at the first boundary of each scan line's and vertical blank's period
// (after the interrupt the machine asked for there is taken) and at the boundary after each
// instruction for which a callback called InspectRevisit; at times at other boundaries too.
int InspectAddBoundary(InspectStepFn fn, void *user);
void InspectRevisit();              // from an opcode or boundary callback
int InspectRemoveEvent(int handle); // 0 when the handle names no live event
// Called during each read (kind InspectRead) or write (InspectWrite) of first..last that the
// watchpoints would see, inside the accessing instruction, so that a tool that looks at many
// accesses and reports on few need not stop the run at each: with the address, the byte and the
// accessing instruction's PC; InspectAccessCycles() gives InspectCycles() as it will be once that
// instruction is done (asked for only by a callback that needs it, as it costs a sum a call).
// The machine is in the middle of the instruction: the callback may not look at the CPU's
// record or InspectInstructions(), stop the run or add or remove anything here. It returns true to
// have `then` called for the access once the instruction is done, as a watchpoint's callback is
// (`then` may stop the run). Silenced while InspectDivert is set; removed with InspectRemoveAccess
// (0 when the handle names no live one) or InspectClear.
using InspectAccessFn = bool (*)(uint16_t addr, uint8_t value, uint16_t pc, void *user);
int InspectAddAccess(InspectKind kind, uint16_t first, uint16_t last, InspectAccessFn now,
                     InspectFn then, void *user);
uint64_t InspectAccessCycles(); // inside an access callback only
int InspectRemoveAccess(int handle);
// Counts every instruction start (by PC) and every read and write the watchpoints would see (by
// address) into the core's counters (Tables6502's execs, reads and writes), adding to what they
// hold, while on. Set it between runs: the count starts and stops exactly there.
void InspectSetCounting(bool on);

// ---- Searching ----
// The history (debug/history.h) runs the machine again over time it has run to find where a
// point would have been called. While InspectDivert is set (with InspectSetDivert, which also
// stops the counting of InspectSetCounting meanwhile) no point's callback is called: each
// time one would be, InspectDivert is called instead with the point's handle and the same
// arguments, and the step and interrupt callbacks are not called either, except the steps added
// with InspectAddSearchStep, which are called always.
extern void (*InspectDivert)(int handle, uint16_t addr, uint8_t value, uint16_t pc);
void InspectSetDivert(void (*divert)(int handle, uint16_t addr, uint8_t value, uint16_t pc));
int InspectAddSearchStep(InspectStepFn fn, void *user); // removed with InspectRemoveStep
// The kind of a live point; -1 when the handle names none.
int InspectKindOf(int handle);

// Ends the current run call at the next instruction boundary. Callable from any callback, the
// machine's hooks included.
void InspectStop();
// Whether a stop was asked for since InspectStopClear; the caller clears it before a run.
extern uint8_t InspectStopped;
// Whether that stop was asked for by a callback before the instruction at the PC (a breakpoint
// or a step callback): every callback before that instruction has then seen it, and the next
// run does not call them again for it.
extern uint8_t InspectStoppedBefore;
inline void InspectStopClear() { InspectStopped = InspectStoppedBefore = 0; }

// ---- Counters ----
uint64_t InspectCycles();       // CPU cycles since power-on
int32_t InspectFrameCycle();    // CPU cycles since the current frame began
uint64_t InspectInstructions(); // instructions started since power-on (machine/points.h)

// ---- Exact points (machine/points.h) ----
// Runs on to the instruction point k, the boundary before instruction k: true with the machine
// there, as a run that never stopped would pass it; false when k is behind, or the run ended or
// was stopped first (F12, the debugger, another callback's InspectStop, which stays set).
bool InspectRunToInstruction(uint64_t k);

// ---- Reads without side effects ----
uint8_t PeekZenbo(uint16_t addr); // what Rd6502 would return, with no side effect
uint8_t PeekVDPStatus();          // the status register, without clearing its flags
