// The console's 6502 processor: the register record, reset, interrupts and the run loop.
// The core knows nothing of the console. It reads code, zero-page pointers and stack pulls
// straight from RAM, every other access goes through Rd6502/Wr6502, and once per LoopPeriod
// cycles it hands control to Loop6502, whose answer is the interrupt to take. Before an
// instruction it calls Debug6502 while TraceOn is set. The machine supplies all four callbacks
// and RAM; a test supplies a flat bus instead. A debugger or script can watch the run through
// the inspection seams below, which cost nothing while unused.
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
    int32_t LoopPeriod;    // cycles from one Loop6502 call to the next (set by the machine), < 2^29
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
uint16_t Run6502(M6502 *R); // run until Loop6502 says IntQuit, Debug6502 says 0 or a Stop6502

// ---- Inspection seams (breakpoints, watchpoints, counters) ----
// While Checked6502 is non-zero Run6502 runs a checked instance of its loop, which also calls
// the hooks below; with it zero the plain loop runs and pays nothing for
// them. The maps are the core's own, in Tables6502, zero at the start: leave the entries of a
// map zero while it is not used. While Watching6502 is zero the checked loop does not test
// accesses at all, so leave it zero only while the watch map has no entry. Run6502 chooses the
// instance when it starts and at the end of every period: a change of Checked6502, Watching6502
// or Counting6502 takes effect there; the map entries and the hooks take effect at once. A map
// entry whose hook is null calls nothing.
//
// What the hooks see:
// - ExecHook6502(R) runs before the instruction at R->PC when Tables6502.exec[R->PC] is non-zero,
//   before the trap test and the debugger. The record is up to date; the hook may change it, and
//   the instruction at the PC it leaves runs next.
// - ReadHook6502 for each Rd6502 of an address whose watch map entry has WATCH_READ, and
//   WriteHook6502 for each Wr6502 of one with WATCH_WRITE, with the address, the byte and the
//   address of the instruction making the access. They run once that instruction is done,
//   before the next one, in the order of the accesses; the record then holds its results. Rd6502
//   serves data operands, the read half of read-modify-write instructions, JMP (abs) targets and
//   the BRK vector; Wr6502 serves every write: data, the write half of read-modify-write
//   instructions and every stack push.
// - Unseen: the core reads code bytes (opcodes and operands), the two pointer bytes of (zp,X)
//   and (zp),Y, and stack pulls (PLA, PLP, RTS, RTI) straight from RAM.
// - The pushes and vector reads of Int6502 and the vector reads of Reset6502 reach the watch
//   hooks too while Checked6502 is set (and at once, as they are not inside an instruction),
//   with pc = the PC at which the interrupt or reset came.
// - Instructions6502 counts the instructions every instance of the loop starts (the plain one
//   too, see machine/points.h): an exec hook sees the count without the instruction at PC, a
//   read or write hook with the one making the access.
//
// Stop6502 asks Run6502 to return at the next instruction boundary, with the record as it is
// before the next instruction, so that the next Run6502 goes on exactly as if it had not
// stopped. From an exec hook: before the instruction at PC runs; the next Run6502, starting
// there, does not call the exec hook for it again, so a breakpoint can be stepped over. From a
// read or write hook: before the next instruction (after Loop6502 if the instruction making the
// access spent the budget). From Loop6502: after the interrupt it asks for is taken. From
// Debug6502: before the instruction at PC. A request made outside a run ends the next Run6502
// before its first instruction. Each request ends one run.
constexpr uint8_t WATCH_READ = 0x01;  // watch map entry bit: call ReadHook6502
constexpr uint8_t WATCH_WRITE = 0x02; // watch map entry bit: call WriteHook6502
// Watch map entry bits: call AccessHook6502 during each read (or write) of the address.
constexpr uint8_t WATCH_READ_NOW = WATCH_READ << 2;
constexpr uint8_t WATCH_WRITE_NOW = WATCH_WRITE << 2;

extern uint8_t Checked6502; // non-zero: Run6502 runs the checked loop
// The maps and the counters, in one block that the core owns, so that the checked loops reach
// every table from one address fixed when the program is built. With a pointer to each table,
// set at run time, GCC kept some of the 6502's registers on the stack. Index = address.
struct Inspect6502 {
    uint8_t exec[0x10000];  // the exec map: non-zero calls ExecHook6502 before the instruction
    uint8_t watch[0x10000]; // the watch map: WATCH_READ | WATCH_WRITE | WATCH_*_NOW
    uint64_t execs[0x10000], reads[0x10000], writes[0x10000]; // the counters
};
extern Inspect6502 Tables6502;
extern uint8_t Watching6502; // non-zero: the watch map has entries, the loop tests accesses
extern void (*ExecHook6502)(M6502 *R);
extern void (*ReadHook6502)(uint16_t addr, uint8_t value, uint16_t pc);
extern void (*WriteHook6502)(uint16_t addr, uint8_t value, uint16_t pc);
extern uint64_t Instructions6502; // instructions started; exact in every callback and between runs
// Called during each access (kind WATCH_READ or WATCH_WRITE) of an address whose watch map
// entry has WATCH_READ_NOW or WATCH_WRITE_NOW, right after Rd6502 or Wr6502 made it, so that a
// tool that wants to know of many accesses need not stop the loop for each: with the address,
// the byte, the address of the instruction making the access and the CyclesLeft that the
// record will hold once that instruction is done. The record and Instructions6502 are not up to
// date: the hook may not look at them, change the record or stop the run. It returns non-zero to
// have the access told to ReadHook6502 or WriteHook6502 once the instruction is done, as WATCH_READ
// or WATCH_WRITE has every access told (an entry with both tells it always). The interrupt's pushes
// and vector reads and the reset's vector reads call it too, outside any instruction.
extern bool (*AccessHook6502)(uint8_t kind, uint16_t addr, uint8_t value, uint16_t pc,
                              int32_t left);
// Called by Int6502 for every IntIrq and IntNmi it is handed, whichever loop runs: after the
// interrupt is taken (taken = 1: the record holds the handler's PC, the pushed S and P, and
// CyclesLeft less the entry's 7 cycles), or when an IntIrq is dropped because I is set
// (taken = 0: nothing changed). Null: nothing is called. Int6502 runs outside the instruction
// loop, once a frame at most, so the test costs the loop nothing.
extern void (*IntHook6502)(M6502 *R, uint8_t code, uint8_t taken);
void Stop6502(); // from any hook or callback: Run6502 returns at a boundary

// ---- Counters and events (the profiler, coverage and the lint) ----
// A tool that wants to know of every instruction or access need not be called for each: the
// checked loops count for it and call it only at the events it asks for. All of these take
// effect as the seams above do (Counting6502 at the end of a period, as Watching6502; the hooks
// and the marks at once), and the plain loop pays nothing for them.
// - While Counting6502 is set the checked loop adds 1 to Tables6502.execs[PC] as each
//   instruction starts, and to reads[addr] or writes[addr] for each access the watch hooks are
//   told of (the interrupt's pushes and vectors and the reset's vector too), adding to what the
//   counters hold. The counting loop also tests the watch map, as the watched one does. As the
//   flag is looked at where the instance is chosen, the counts start and stop exactly where it
//   is set and cleared between runs.
// - OpHook6502(R) runs before each instruction whose opcode is marked with OpMarks6502, after
//   BoundaryHook6502 and before the exec hook; a run that stops in it resumes with the op hook
//   done for that instruction (and the exec hook not).
// - BoundaryHook6502(R) runs before the op and exec hooks at the start of each run, at the
//   first boundary of each period (after Loop6502 and the interrupt it asked for, so that the
//   record holds the handler's first instruction) and at the boundary after each instruction
//   for which a hook called Revisit6502; it may run at other boundaries too.
// - Overrun6502 counts the cycles that the checked loops' last instructions of their periods
//   ran past the end of the period, which the next period does not count: the machine's cycle
//   count plus Overrun6502 is a clock of the instructions' own cycles.
extern uint8_t Counting6502;
extern void (*OpHook6502)(M6502 *R);
extern void (*BoundaryHook6502)(M6502 *R);
extern uint64_t Overrun6502;
// Marks the opcodes whose instructions call OpHook6502: map has 256 entries (index = opcode,
// non-zero: marked), or null for none. The marks cost an unmarked instruction nothing.
void OpMarks6502(const uint8_t *map);
// From an op hook or the boundary hook: the boundary after the instruction at R->PC calls the
// boundary hook.
void Revisit6502();

// ---- Idle loops ----
// While IdleSkip6502 is set (its start value), the loop runs an idle loop to the end of its
// period at once: a loop of a few instructions that only read registers, flags and memory and
// branch back, repeating the same iteration until the next Loop6502 call could change what it
// reads (see M6502.cpp). It leaves the registers, memory, CyclesLeft, Instructions6502 and the
// moment of every Loop6502 call exactly as running each instruction would; only the calls of
// Rd6502 for the skipped iterations' reads, which the bus seam has said change nothing, are not
// made. It happens with TraceOn clear, no Stop6502 pending and the trap address outside the
// loop; in the checked loops only where no exec map entry, op mark or watched read asks to see
// the loop's instructions or reads one by one, and the counters (Counting6502) are given
// the skipped iterations' instruction starts and reads. Anything that watches the run
// instruction by instruction or access by access (breakpoints, watchpoints, step callbacks,
// traces, history, a debugger) must therefore run the checked loop with its map entries set
// (as the monitor does for every point and step callback) or set TraceOn. With IdleSkip6502
// zero every instruction runs, for comparisons.
extern uint8_t IdleSkip6502;
extern uint64_t IdleSkipped6502; // iterations skipped since the process started

// Supplied by the machine (or by a test bus).
extern uint8_t *RAM;                   // the 64 KB image of the address space; not moved in a run
uint8_t Rd6502(uint16_t addr);         // data read, with the side effects of the I/O ports
void Wr6502(uint16_t addr, uint8_t v); // data write
uint8_t Loop6502(M6502 *R);            // periodic callback; sets LoopPeriod, returns an Int code
uint8_t Debug6502(M6502 *R);           // debugger stop; 0 ends the run
