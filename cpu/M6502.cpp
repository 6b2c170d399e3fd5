// The 6502 core: reset, interrupts, the run loop and the 151 documented NMOS opcodes.
//
// Run6502 keeps the registers in a local Core while it runs, so that the compiler can hold them
// in host registers; they go back to the record before every call that can look at the record
// (Loop6502, Debug6502, Int6502, the hooks, the unrecognized-opcode report) and are reloaded
// after it. RAM is taken once, when an instance of the loop starts: the image does not move
// while the core runs, and a pointer that the loop never assigns again is one the compilers
// need not copy from one host register to another at every instruction.
// Code bytes, zero-page pointers and stack pulls are read straight from RAM; data operands,
// JMP (abs) targets and vectors are read with Rd6502, and every write and push is a Wr6502.
//
// The loop exists four times, as run_loop<PlainLoop>, <CheckedLoop>, <WatchedLoop> and
// <CountedLoop>: the checked ones also call the inspection hooks, the watched one tests the
// watch map on every access too, and the counting one also counts every instruction and
// access. All of them count instructions, at no cost of their own: see Core::tally. Everything
// they add is under `if constexpr`, so the plain one is compiled as if the seams did not exist.
// Each has its instructions twice: the checked copy, reached through a table of its cases'
// addresses, charges an instruction before anything else and turns aside when the budget is
// spent or the trap may be reached; the unchecked copy (execute, a switch) runs the one
// instruction the loop has decided to run.
#include "M6502.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "tables.h"

M6502 CPU;

uint8_t Checked6502;
Inspect6502 Tables6502;
uint8_t Watching6502;
void (*ExecHook6502)(M6502 *R);
void (*ReadHook6502)(uint16_t addr, uint8_t value, uint16_t pc);
void (*WriteHook6502)(uint16_t addr, uint8_t value, uint16_t pc);
uint64_t Instructions6502;
bool (*AccessHook6502)(uint8_t kind, uint16_t addr, uint8_t value, uint16_t pc, int32_t left);
uint8_t IdleSkip6502 = 1;
uint64_t IdleSkipped6502;
void (*IntHook6502)(M6502 *R, uint8_t code, uint8_t taken);
uint8_t Counting6502;
void (*OpHook6502)(M6502 *R);
void (*BoundaryHook6502)(M6502 *R);
uint64_t Overrun6502;

// The out-of-line functions that instructions call (a write at the trap address, decimal-mode
// arithmetic, the unrecognized-opcode report) keep every host register for Clang on x86-64, so
// that the loop's registers stay where they are across such a call. Otherwise the 6502
// registers, the PC, the tally and RAM, all live across those calls, need more registers than a
// call leaves, and Clang kept RAM on the stack and copied the others between registers at every
// instruction. GCC already keeps them in registers and has no such convention. Such a function
// returns nothing: Clang 14 restores the return register too on its way out (see DecimalA).
#if defined(__clang__) && defined(__x86_64__)
#define KEEPS_REGISTERS __attribute__((preserve_most))
#else
#define KEEPS_REGISTERS
#endif

namespace {

// The registers as the run loop holds them.
struct Regs {
    uint8_t A, P, X, Y, S;
    uint16_t PC;
    uint8_t *ram; // RAM, taken when the loop instance starts (see run_loop)
};

// The instances of the run loop: the plain one, the checked one, the checked one that also
// tests the watch map on every access (while Watching6502 is set), and the one that also counts
// instructions and accesses (while Counting6502 is set).
enum Loop { PlainLoop, CheckedLoop, WatchedLoop, CountedLoop };

// Whether an instance tests the watch map on every access.
constexpr bool watches(Loop k) { return k == WatchedLoop || k == CountedLoop; }

// The cycle budget and the instructions counted since the loop took the record, in one word:
// (budget - 1) * TallyCycle + count. One add per instruction, the one that charges its cycles,
// also counts it, and "budget spent" is a negative tally, which the host's sign flag tells
// without a comparison; core_save adds the count to Instructions6502. The count stays below
// TallyCycle: a period has at most 2^23 instructions.
constexpr int TallyCountBits = 27; // the charge 1 - 7 * TallyCycle fits an instruction's operand
constexpr int64_t TallyCycle = int64_t{1} << TallyCountBits;

// The loop's whole state: the registers, the tally and, in the checked loops, the tables. The
// tables' address is a constant, but taken into the Core GCC holds it in a host register or
// makes it again where one is short; named at each access (as Tables6502.exec[pc]) the loop cost
// more host instructions.
template <Loop K> struct Core : Regs {
    int64_t tally;
    Inspect6502 *t;
};

// The address of the instruction the watched loops run, for the accesses they note. In memory
// rather than in the Core: it is stored once an instruction and read only at a watched access,
// and a host register held for it was one that the 6502's registers then lacked.
uint16_t LoopIPC;

uint8_t StopRequested; // set by Stop6502, taken by the next check of the run loop

// The trap costs the loop no test of its own. The loop charges each instruction from LoopCost
// before running it and turns aside when the charge spends the budget; the entry of the opcode
// stored at the trap address carries TrapMark cycles on top of its own, so that fetching that
// opcode anywhere spends any budget, and the loop then tells a fetch at the trap address from
// one elsewhere (which runs at its real cost). The mark follows the trap address and the byte
// there: it is set again whenever the loop takes the registers back and whenever one of the
// loop's writes changes that byte. A budget, like a period, stays below TrapMark.
constexpr int64_t TrapMark = int64_t{1} << 29;

// What the loop adds to its tally for an opcode: one instruction, less its cycles.
constexpr int64_t charge_of(uint8_t op) { return 1 - Cycles[op] * TallyCycle; }

constexpr std::array<int64_t, 256> unmarked_charges() {
    std::array<int64_t, 256> t{};
    for (int op = 0; op < 256; op++)
        t[op] = charge_of(static_cast<uint8_t>(op));
    return t;
}
std::array<int64_t, 256> LoopCost = unmarked_charges(); // index = opcode; one entry marked
uint16_t LoopTrap;                                      // the trap address the mark is for
uint8_t LoopTrapOp;                                     // the opcode marked: the byte there

// Budget cuts that send the loop to its slow path after the current instruction. While the
// debugger steps, the budget is cut to one cycle (every instruction costs at least 2) and the
// real one is held; an access noted for a watch hook takes HookCutCycles off.
int32_t TraceHeld;
bool TraceCut;
bool HookCut;
constexpr int32_t HookCutCycles = 1 << 30;

// Set when a run ended in the op hook (ResumeOpDone) or the exec hook (ResumeExecDone): the next
// run, if it starts at ResumePC, does not call the hooks already called for that first
// instruction again.
constexpr uint8_t ResumeOpDone = 1, ResumeExecDone = 2;
uint8_t ResumeSkip;
uint16_t ResumePC;

// The opcodes OpMarks6502 marked for the op hook; index = opcode.
uint8_t OpMarked[256];
// A hook asked for the boundary after the current instruction (Revisit6502).
bool RevisitAsked;
// The next slow path's boundary calls the boundary hook: a run's start, a period's end or a
// revisit came since it was last called.
bool BoundaryDue;

} // namespace

// The bus seam. The console's build names the machine's inline decoders in M6502_BUS, a header
// whose BusRead6502 and BusWrite6502 are Rd6502 and Wr6502 with their fast paths visible here
// (given RAM as the loop holds it, so that they need not load it again), and whose
// BusPureRead6502(addr) says whether a read of addr made now returns the same value as every
// further read until the next Loop6502 call and changes nothing (what lets an idle loop that
// reads it be skipped); a core built alone calls the Rd6502 and Wr6502 it is linked with and
// knows no read to be pure.
#ifdef M6502_BUS
#include M6502_BUS
#else
static inline uint8_t BusRead6502(const uint8_t *, uint16_t addr) { return Rd6502(addr); }
static inline void BusWrite6502(uint8_t *, uint16_t addr, uint8_t v) { Wr6502(addr, v); }
static inline bool BusPureRead6502(uint16_t) { return false; } // nothing known of the bus
#endif

// ---- Idle loops ----
// A loop that only reads and branches, waiting for something that only the machine's next turn
// (Loop6502: a raster step, an interrupt, input) can change, repeats the same iteration until
// then. The plain loop runs such a loop to the end of its period at once: it counts the whole
// iterations that end before the budget does, charges their cycles and instructions and leaves
// the registers as they are (each of those iterations leaves them so), then runs the last,
// partial iteration as usual, so that the period ends after the same instruction, with the same
// budget, count, registers and memory as if every iteration had run.
//
// The loop: a body of straight-line instructions from its head to a closing conditional branch
// or JMP back to the head, each of which reads only registers, flags and memory: loads,
// compares, BIT, AND, ORA, EOR, the flag and transfer instructions, NOP; the index register of
// an indexed read is not loaded in the body. Nothing in it writes, pushes, pulls or jumps
// elsewhere, so nothing in it changes memory. When a period begins with the PC in such a loop,
// its head's opcode is marked as the trap's is, so that the loop turns aside at each arrival
// at the head: at an arrival where every read of the body would return the same value until
// the next Loop6502 call and change nothing (BusPureRead6502), the registers and the tally are
// noted; at the next arrival, when the iteration between ran the body's instructions and left
// the registers as noted, every later iteration in the period runs the same way: those are
// skipped. The watch ends with the period.
namespace {

constexpr int IdleMaxInsns = 8;       // instructions in a loop's body, the closing one included
constexpr uint16_t IdleMaxBytes = 24; // bytes from a loop's head to its closing instruction

// What an instruction may be in an idle loop; index = opcode (IdleTable).
enum IdleRole : uint8_t {
    IdleNo,     // writes, uses the stack, jumps elsewhere or is unrecognized: no idle loop
    IdleOp,     // registers and flags only (implied or immediate)
    IdleRead,   // also reads its operand's address through Rd6502
    IdleBranch, // a conditional branch: the closing instruction only
    IdleJump,   // JMP abs: the closing instruction only
};
enum class IdleMode : uint8_t {
    Imp,
    Acc,
    Imm,
    Zp,
    ZpX,
    ZpY,
    Abs,
    AbsX,
    AbsY,
    IndX,
    IndY,
    Ind,
    Rel
};
struct IdleInfo {
    IdleRole role;
    IdleMode mode;
    uint8_t loads; // the index registers it loads: 1 X, 2 Y
};

constexpr bool same_name(const char *a, const char *b) {
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}
constexpr bool one_of(const char *name, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (same_name(name, n)) return true;
    return false;
}

constexpr IdleInfo idle_info(const char *name, IdleMode mode) {
    uint8_t loads = one_of(name, {"LDX", "TAX"}) ? 1 : one_of(name, {"LDY", "TAY"}) ? 2 : 0;
    if (one_of(name, {"LDA", "LDX", "LDY", "CMP", "CPX", "CPY", "BIT", "AND", "ORA", "EOR"}))
        return {mode == IdleMode::Imm ? IdleOp : IdleRead, mode, loads};
    if (one_of(name, {"NOP", "CLC", "SEC", "CLV", "CLD", "SED", "SEI", "CLI", "TAX", "TAY", "TXA",
                      "TYA"}))
        return {IdleOp, mode, loads};
    if (one_of(name, {"BPL", "BMI", "BVC", "BVS", "BCC", "BCS", "BNE", "BEQ"}))
        return {IdleBranch, mode, 0};
    if (same_name(name, "JMP") && mode == IdleMode::Abs) return {IdleJump, mode, 0};
    return {IdleNo, mode, 0};
}

constexpr std::array<IdleInfo, 256> make_idle_table() {
    std::array<IdleInfo, 256> t{};
#define OP(code, name, mode, cost, ...) t[code] = idle_info(#name, IdleMode::mode);
#define BAD(code)
#include "opcodes.inc"
#undef OP
#undef BAD
    return t;
}
constexpr std::array<IdleInfo, 256> IdleTable = make_idle_table(); // index = opcode
static_assert(IdleTable[0xC5].role == IdleRead && IdleTable[0xC9].role == IdleOp, "CMP zp, #");
static_assert(IdleTable[0xF0].role == IdleBranch && IdleTable[0x4C].role == IdleJump, "BEQ, JMP");
static_assert(IdleTable[0x85].role == IdleNo && IdleTable[0x6C].role == IdleNo, "STA, JMP ()");
static_assert(IdleTable[0xE8].role == IdleNo && IdleTable[0x02].role == IdleNo, "INX, bad op");
static_assert(IdleTable[0xA6].loads == 1 && IdleTable[0xA8].loads == 2, "LDX zp, TAY");

constexpr int idle_length(IdleMode m) {
    switch (m) {
    case IdleMode::Imp:
    case IdleMode::Acc: return 1;
    case IdleMode::Abs:
    case IdleMode::AbsX:
    case IdleMode::AbsY:
    case IdleMode::Ind: return 3;
    default: return 2;
    }
}

// The loop being watched, from the start of the current period.
bool IdleArmed;
uint16_t IdleHead, IdleClose; // the head and the closing instruction
uint8_t IdleHeadOp;           // the opcode marked: the byte at the head
uint64_t IdleInsns;           // instructions in one iteration
bool IdleNoted;               // an arrival was noted
uint8_t IdleRegs[5];          // A, P, X, Y and S at it
uint64_t IdleCount;           // Instructions6502 at it
int32_t IdleCycles;           // CyclesLeft at it
// PCs at which a period began where no idle loop was found; index = PC. A byte a PC rather than a
// bit: the slow path tests it once a period, with one load. An entry goes stale only when code is
// written there, and then an idle loop is merely not skipped there until the next reset clears
// the map.
bool IdleNotHere[0x10000];

// While the program has idled lately, a long period (the vertical blank) is run in chunks of
// at most IdleChunk cycles, each ending in the slow path without a Loop6502 call, so that an
// idle loop entered in the middle of one (after the frame interrupt's handler and the frame's
// work) is found at the next chunk: the budget is cut to the chunk and the rest held, and given
// back at the next slow path or when the loop is skipped. A program that never idles (within
// IdleRecent periods: two frames of lines) never pays for chunks.
constexpr int32_t IdleChunk = 1024;
constexpr uint32_t IdleRecent = 400;
bool IdleCut;
int32_t IdleHeld;
uint32_t IdleSince = IdleRecent; // periods since the latest skip, up to IdleRecent

} // namespace

// Whether the loop turns aside at a fetch of op: the trap's opcode, the watched loop's head's,
// and the opcodes marked for the op hook.
static bool marked(uint8_t op) {
    return op == LoopTrapOp || (IdleArmed && op == IdleHeadOp) || OpMarked[op];
}

static void refresh_mark(uint8_t op) {
    LoopCost[op] = charge_of(op) - (marked(op) ? TrapMark * TallyCycle : 0);
}

// Moves the trap's mark to the opcode now stored at the trap address. Out of line: the loop's
// writes call it only when they change that byte.
[[gnu::noinline]] KEEPS_REGISTERS static void mark_trap(const uint8_t *ram, uint16_t trap) {
    uint8_t old = LoopTrapOp;
    LoopTrap = trap;
    LoopTrapOp = ram[trap];
    refresh_mark(old);
    refresh_mark(LoopTrapOp);
}

static uint16_t code_word(const uint8_t *ram, uint16_t at) {
    return ram[at] | ram[static_cast<uint16_t>(at + 1)] << 8;
}

// Walks the body from the head to the closing instruction: true when every instruction there
// may be in an idle loop, the walk lands on the closing one and passes pc, and no indexed read
// uses a register the body loads. The iteration's instruction count goes to *insns.
static bool idle_body(const uint8_t *ram, uint16_t head, uint16_t close, uint16_t pc,
                      uint64_t *insns) {
    uint16_t at = head;
    uint8_t loads = 0, indexed = 0;
    bool passed = false;
    int n = 1; // the closing instruction
    for (; at != close; n++) {
        const IdleInfo &i = IdleTable[ram[at]];
        if (n == IdleMaxInsns || (i.role != IdleOp && i.role != IdleRead)) return false;
        passed |= at == pc;
        loads |= i.loads;
        if (i.role == IdleRead) {
            if (i.mode == IdleMode::ZpX || i.mode == IdleMode::AbsX || i.mode == IdleMode::IndX)
                indexed |= 1;
            if (i.mode == IdleMode::ZpY || i.mode == IdleMode::AbsY || i.mode == IdleMode::IndY)
                indexed |= 2;
        }
        at = static_cast<uint16_t>(at + idle_length(i.mode));
        if (static_cast<uint16_t>(at - head) > IdleMaxBytes) return false;
    }
    *insns = n;
    return (passed || pc == close) && !(loads & indexed);
}

// Finds the idle loop whose body holds pc: walks on from pc to the first branch or jump, which
// must close a loop whose head lies at or before pc.
static bool find_idle_loop(const uint8_t *ram, uint16_t pc) {
    uint16_t at = pc;
    for (int n = 0; n < IdleMaxInsns; n++) {
        const IdleInfo &i = IdleTable[ram[at]];
        if (i.role == IdleNo) return false;
        if (i.role == IdleBranch || i.role == IdleJump) {
            uint16_t after = static_cast<uint16_t>(at + idle_length(i.mode));
            uint16_t head =
                i.role == IdleJump
                    ? code_word(ram, static_cast<uint16_t>(at + 1))
                    : static_cast<uint16_t>(after + static_cast<int8_t>(ram[after - 1]));
            uint16_t span = static_cast<uint16_t>(at - head);
            if (span > IdleMaxBytes || static_cast<uint16_t>(pc - head) > span) return false;
            if (!idle_body(ram, head, at, pc, &IdleInsns)) return false;
            IdleHead = head;
            IdleClose = at;
            return true;
        }
        at = static_cast<uint16_t>(at + idle_length(i.mode));
    }
    return false;
}

// The address an instruction of the body reads, with the index registers as they are.
static uint16_t idle_read_address(const uint8_t *ram, uint16_t at, IdleMode mode, uint8_t x,
                                  uint8_t y) {
    uint16_t next = static_cast<uint16_t>(at + 1);
    uint8_t zp = ram[next];
    switch (mode) {
    case IdleMode::Zp: return zp;
    case IdleMode::ZpX: return static_cast<uint8_t>(zp + x);
    case IdleMode::ZpY: return static_cast<uint8_t>(zp + y);
    case IdleMode::Abs: return code_word(ram, next);
    case IdleMode::AbsX: return static_cast<uint16_t>(code_word(ram, next) + x);
    case IdleMode::AbsY: return static_cast<uint16_t>(code_word(ram, next) + y);
    case IdleMode::IndX: {
        uint8_t q = static_cast<uint8_t>(zp + x);
        return ram[q] | ram[static_cast<uint8_t>(q + 1)] << 8;
    }
    case IdleMode::IndY:
        return static_cast<uint16_t>((ram[zp] | ram[static_cast<uint8_t>(zp + 1)] << 8) + y);
    default: return 0;
    }
}

// Whether the watch map asks to see a read of addr (in the checked loops).
static bool read_watched(uint16_t addr) {
    return Tables6502.watch[addr] & (WATCH_READ | WATCH_READ_NOW);
}

// Whether every read of the body returns the same value until the next Loop6502 call and
// changes nothing, read now with these index registers (which the body does not load); in the
// checked loops (Checked), also that no read is watched.
template <bool Checked> static bool idle_reads_pure(const uint8_t *ram, uint8_t x, uint8_t y) {
    for (uint16_t at = IdleHead; at != IdleClose;) {
        const IdleInfo &i = IdleTable[ram[at]];
        if (i.role == IdleRead) {
            const uint16_t addr = idle_read_address(ram, at, i.mode, x, y);
            if (!BusPureRead6502(addr)) return false;
            if constexpr (Checked)
                if (read_watched(addr)) return false;
        }
        at = static_cast<uint16_t>(at + idle_length(i.mode));
    }
    return true;
}

static void idle_disarm() {
    if (!IdleArmed) return;
    IdleArmed = false;
    refresh_mark(IdleHeadOp);
}

// Watches the loop the PC is in, when it is an idle loop, or notes the PC as in none. Out of
// line: busy code comes here once for a PC, and the slow path, which runs once a period, keeps
// a small frame without the walk's registers (GCC -O2 saved six of them at every period).
[[gnu::noinline]] static void idle_look(const M6502 *R) {
    if (!find_idle_loop(RAM, R->PC)) {
        IdleNotHere[R->PC] = true;
        return;
    }
    uint16_t trap = static_cast<uint16_t>(R->TrapAddr - IdleHead);
    if (trap <= static_cast<uint16_t>(IdleClose - IdleHead + 2)) return; // the trap is in it
    IdleArmed = true;
    IdleNoted = false;
    IdleHeadOp = RAM[IdleHead];
    refresh_mark(IdleHeadOp);
}

// At the start of a period of the plain loop: watches the loop the PC is in, when it is an idle
// loop. A PC found in no idle loop is not looked at again, so that busy code pays little.
static void idle_consider(const M6502 *R) {
    if (IdleSkip6502 && !IdleNotHere[R->PC]) idle_look(R);
}

// Cuts the budget to a chunk (see IdleChunk).
static void idle_chunk(M6502 *R) {
    if (IdleSince < IdleRecent) IdleSince++;
    if (IdleSince == IdleRecent || R->CyclesLeft <= IdleChunk) return;
    IdleHeld = R->CyclesLeft - IdleChunk;
    R->CyclesLeft = IdleChunk;
    IdleCut = true;
}

// In the checked loops, whether a hook asks to see the loop's instructions one by one: an exec
// map entry at one of them or an op mark on one of their opcodes.
static bool idle_hooked(const uint8_t *ram) {
    for (uint16_t at = IdleHead;;) {
        const uint8_t op = ram[at];
        if (Tables6502.exec[at] || OpMarked[op]) return true;
        if (at == IdleClose) return false;
        at = static_cast<uint16_t>(at + idle_length(IdleTable[op].mode));
    }
}

// Gives the counters the skipped iterations: every instruction of the loop started, and every
// read of its body made, times more.
static void idle_count(const uint8_t *ram, uint64_t times, uint8_t x, uint8_t y) {
    for (uint16_t at = IdleHead;;) {
        const IdleInfo &i = IdleTable[ram[at]];
        Tables6502.execs[at] += times;
        if (i.role == IdleRead) Tables6502.reads[idle_read_address(ram, at, i.mode, x, y)] += times;
        if (at == IdleClose) return;
        at = static_cast<uint16_t>(at + idle_length(i.mode));
    }
}

// An arrival at the watched loop's head, with the record up to date: when it completes an
// iteration that left everything as the last arrival noted it, the iterations that end before
// the budget does are skipped (their cycles and instructions counted, and in the counting loop
// (Counting) their instructions and reads); otherwise the arrival is noted, when every read of
// the body is pure now. In the checked loops (Checked) nothing is skipped that a hook asks to
// see: an instruction of the loop or a read it makes. One instance a loop, so that the plain
// one does nothing of the checked ones'.
template <bool Checked, bool Counting> [[gnu::noinline]] static void idle_arrival(M6502 *R) {
    const uint8_t regs[5] = {R->A, R->P, R->X, R->Y, R->S};
    if (IdleNoted && memcmp(regs, IdleRegs, sizeof regs) == 0 &&
        Instructions6502 - IdleCount == IdleInsns) {
        if constexpr (Checked) {
            if (idle_hooked(RAM)) {
                idle_disarm();
                return;
            }
        }
        const int32_t cycles = IdleCycles - R->CyclesLeft;             // one iteration's
        const int32_t left = R->CyclesLeft + (IdleCut ? IdleHeld : 0); // at least 1 here
        const int32_t skipped = (left - 1) / cycles;
        R->CyclesLeft = left - skipped * cycles; // the rest of the whole period: no chunk now
        IdleCut = false;
        IdleSince = 0;
        Instructions6502 += static_cast<uint64_t>(skipped) * IdleInsns;
        IdleSkipped6502 += static_cast<uint64_t>(skipped);
        if constexpr (Counting) idle_count(RAM, static_cast<uint64_t>(skipped), R->X, R->Y);
        idle_disarm();
        return;
    }
    IdleNoted = idle_reads_pure<Checked>(RAM, R->X, R->Y);
    memcpy(IdleRegs, regs, sizeof regs);
    IdleCount = Instructions6502;
    IdleCycles = R->CyclesLeft;
}

// The helpers that take the Core are always inlined: an out-of-line copy would need the
// registers in memory around every call.

template <Loop K> [[gnu::always_inline]] static inline void core_load(Core<K> &c, M6502 *R) {
    const volatile uint8_t *regs[] = {&R->A, &R->P, &R->X, &R->Y, &R->S}; // see core_save
    c.A = *regs[0];
    c.P = *regs[1];
    c.X = *regs[2];
    c.Y = *regs[3];
    c.S = *regs[4];
    c.PC = R->PC;
    c.tally = (int64_t{R->CyclesLeft} - 1) * TallyCycle;
    if (R->TrapAddr != LoopTrap || c.ram[LoopTrap] != LoopTrapOp) mark_trap(c.ram, R->TrapAddr);
    if constexpr (K != PlainLoop) {
        c.t = &Tables6502;
    }
}

template <Loop K> [[gnu::always_inline]] static inline void core_save(Core<K> &c, M6502 *R) {
    // The five 8-bit registers are stored one at a time (volatile stores are never combined):
    // as a group of adjacent byte stores, and loads in core_load, they invite the compilers'
    // straight-line vectorizers to keep registers packed in one host register through the whole
    // loop, unpacking and repacking them around every instruction.
    volatile uint8_t *regs[] = {&R->A, &R->P, &R->X, &R->Y, &R->S};
    *regs[0] = c.A;
    *regs[1] = c.P;
    *regs[2] = c.X;
    *regs[3] = c.Y;
    *regs[4] = c.S;
    R->PC = c.PC;
    const int64_t count = c.tally & (TallyCycle - 1);
    Instructions6502 += static_cast<uint64_t>(count);
    c.tally -= count;
    // The tally is now a whole number of cycles, which an arithmetic shift divides exactly; a
    // division, not knowing that, would add the rounding of a negative quotient.
    R->CyclesLeft = static_cast<int32_t>((c.tally >> TallyCountBits) + 1);
}

// ---- The data path: Rd6502 and Wr6502, and in the checked loop the watch hooks after them ----

// An access at a watched address, noted during the instruction; the loop's slow path calls the
// hook once the instruction is done, so that no call sits inside an instruction. No instruction
// makes more than five accesses (BRK: three pushes and two vector bytes).
namespace {
struct Noted {
    uint8_t kind; // WATCH_READ or WATCH_WRITE
    uint8_t value;
    uint16_t addr, pc;
};
Noted NotedAccess[8];
uint8_t NotedCount;
} // namespace

template <Loop K>
[[gnu::always_inline]] static inline void note(Core<K> &c, uint8_t kind, uint16_t addr, uint8_t v) {
    if (NotedCount < 8) NotedAccess[NotedCount++] = {kind, v, addr, LoopIPC};
    if (!HookCut) {
        HookCut = true;
        c.tally -= HookCutCycles * TallyCycle;
    }
}

// The CyclesLeft that the record will hold once the instruction in progress is done, from the
// loop's tally (which has charged the whole instruction) and the budget the cuts took.
static int32_t left_after(int64_t tally) {
    tally -= tally & (TallyCycle - 1);
    int32_t left = static_cast<int32_t>((tally >> TallyCountBits) + 1);
    if (TraceCut) left += TraceHeld - 1;
    if (HookCut) left += HookCutCycles;
    if (IdleCut) left += IdleHeld;
    return left;
}

// The access hook of an access made inside an instruction: whether it asks for the watch hook.
[[gnu::noinline]] static bool access_now(uint8_t kind, uint16_t addr, uint8_t v, uint16_t pc,
                                         int64_t tally) {
    return AccessHook6502 && AccessHook6502(kind, addr, v, pc, left_after(tally));
}

// An access at an address whose watch map entry is set for its kind (WATCH_READ or
// WATCH_WRITE): noted for the watch hook when the entry asks for that, or the access hook does.
template <Loop K>
[[gnu::always_inline]] static inline void watched(Core<K> &c, uint8_t kind, uint16_t addr,
                                                  uint8_t v) {
    const uint8_t entry = c.t->watch[addr];
    bool tell = entry & kind;
    if (entry & (kind << 2)) tell |= access_now(kind, addr, v, LoopIPC, c.tally);
    if (tell) note(c, kind, addr, v);
}

template <Loop K> [[gnu::always_inline]] static inline uint8_t rd(Core<K> &c, uint16_t addr) {
    uint8_t v = BusRead6502(c.ram, addr);
    if constexpr (K == CountedLoop) c.t->reads[addr]++;
    if constexpr (watches(K))
        if (c.t->watch[addr] & (WATCH_READ | WATCH_READ_NOW)) watched(c, WATCH_READ, addr, v);
    return v;
}

template <Loop K>
[[gnu::always_inline]] static inline void wr(Core<K> &c, uint16_t addr, uint8_t v) {
    BusWrite6502(c.ram, addr, v);
    if (c.ram[LoopTrap] != LoopTrapOp) mark_trap(c.ram, LoopTrap); // code written at the trap
    if constexpr (K == CountedLoop) c.t->writes[addr]++;
    if constexpr (watches(K))
        if (c.t->watch[addr] & (WATCH_WRITE | WATCH_WRITE_NOW)) watched(c, WATCH_WRITE, addr, v);
}

// ---- The accesses of reset and the interrupt entry ----
// They run outside any instruction; while the checked loop is chosen their accesses reach the
// watch hooks with the PC at which they came.

// Whether the watch map asks for the watch hook of such an access (kind WATCH_READ or
// WATCH_WRITE), calling the access hook first when its entry asks for that.
static bool entry_watched(const M6502 *R, uint8_t kind, uint16_t addr, uint8_t v, uint16_t pc) {
    if (!Checked6502) return false;
    const uint8_t entry = Tables6502.watch[addr];
    bool tell = entry & kind;
    if ((entry & (kind << 2)) && AccessHook6502)
        tell |= AccessHook6502(kind, addr, v, pc, R->CyclesLeft);
    return tell;
}

static uint8_t entry_read(const M6502 *R, uint16_t addr, uint16_t pc) {
    uint8_t v = Rd6502(addr);
    if (Checked6502 && Counting6502) Tables6502.reads[addr]++;
    if (entry_watched(R, WATCH_READ, addr, v, pc) && ReadHook6502) ReadHook6502(addr, v, pc);
    return v;
}

static void entry_write(const M6502 *R, uint16_t addr, uint8_t v, uint16_t pc) {
    Wr6502(addr, v);
    if (Checked6502 && Counting6502) Tables6502.writes[addr]++;
    if (entry_watched(R, WATCH_WRITE, addr, v, pc) && WriteHook6502) WriteHook6502(addr, v, pc);
}

// ---- Stack: page 1, S points at the next free byte ----

template <Loop K> [[gnu::always_inline]] static inline void push(Core<K> &c, uint8_t v) {
    wr(c, 0x0100 | c.S, v);
    c.S--;
}

[[gnu::always_inline]] static inline uint8_t pull(Regs &c) {
    c.S++;
    return c.ram[0x0100 | c.S];
}

// ---- Addressing modes: each reads its operand bytes at PC and returns the address ----

[[gnu::always_inline]] static inline uint8_t imm(Regs &c) { return c.ram[c.PC++]; }

[[gnu::always_inline]] static inline uint16_t zp(Regs &c) { return c.ram[c.PC++]; }

[[gnu::always_inline]] static inline uint16_t zp_x(Regs &c) {
    return static_cast<uint8_t>(c.ram[c.PC++] + c.X);
}

[[gnu::always_inline]] static inline uint16_t zp_y(Regs &c) {
    return static_cast<uint8_t>(c.ram[c.PC++] + c.Y);
}

[[gnu::always_inline]] static inline uint16_t abs_(Regs &c) {
    uint16_t lo = c.ram[c.PC++];
    uint16_t hi = c.ram[c.PC++];
    return lo | hi << 8;
}

[[gnu::always_inline]] static inline uint16_t abs_x(Regs &c) {
    return static_cast<uint16_t>(abs_(c) + c.X);
}

[[gnu::always_inline]] static inline uint16_t abs_y(Regs &c) {
    return static_cast<uint16_t>(abs_(c) + c.Y);
}

// A pointer in page zero. The chip increments only the low byte of the pointer address, so a
// pointer at 0xFF takes its high byte from 0x0000.
[[gnu::always_inline]] static inline uint16_t zp_pointer(const Regs &c, uint8_t q) {
    uint16_t lo = c.ram[q];
    uint16_t hi = c.ram[static_cast<uint8_t>(q + 1)];
    return lo | hi << 8;
}

[[gnu::always_inline]] static inline uint16_t ind_x(Regs &c) {
    return zp_pointer(c, static_cast<uint8_t>(c.ram[c.PC++] + c.X));
}

[[gnu::always_inline]] static inline uint16_t ind_y(Regs &c) {
    return static_cast<uint16_t>(zp_pointer(c, c.ram[c.PC++]) + c.Y);
}

// ---- ALU ----

[[gnu::always_inline]] static inline void set_zn(Regs &c, uint8_t r) {
    c.P = (c.P & ~(FLAG_N | FLAG_Z)) | ZNTable[r];
}

[[gnu::always_inline]] static inline uint8_t load(Regs &c, uint8_t v) {
    set_zn(c, v);
    return v;
}

[[gnu::always_inline]] static inline void ora(Regs &c, uint8_t v) { c.A = load(c, c.A | v); }
[[gnu::always_inline]] static inline void and_(Regs &c, uint8_t v) { c.A = load(c, c.A & v); }
[[gnu::always_inline]] static inline void eor(Regs &c, uint8_t v) { c.A = load(c, c.A ^ v); }

// The new A and P of a decimal-mode ADC or SBC. The helpers below leave them here rather than
// return them: with KEEPS_REGISTERS, Clang 14 restores the return register too on the way out,
// losing the value returned.
namespace {
uint8_t DecimalA, DecimalP;
}

// Decimal-mode addition, digit by digit; N, V and Z keep their values.
[[gnu::noinline, gnu::cold]] KEEPS_REGISTERS static void adc_decimal(uint8_t a, uint8_t v,
                                                                     uint8_t p) {
    uint8_t lo = (a & 0x0F) + (v & 0x0F) + (p & FLAG_C);
    uint8_t hi = (a >> 4) + (v >> 4);
    if (lo > 9) {
        lo += 6;
        hi++;
    }
    if (hi > 9) hi += 6;
    DecimalA = (lo & 0x0F) | ((hi << 4) & 0xF0);
    DecimalP = (p & ~FLAG_C) | (hi > 15 ? FLAG_C : 0);
}

// Decimal-mode subtraction, digit by digit with 8-bit wrap; N, V and Z keep their values. The
// borrow into the high digit is bit 4 of the low digit's difference before its correction by 6:
// with an operand digit above 9 the corrected digit no longer shows it. The high digit's borrow
// is then the borrow of the whole binary subtraction, which is the chip's C.
[[gnu::noinline, gnu::cold]] KEEPS_REGISTERS static void sbc_decimal(uint8_t a, uint8_t v,
                                                                     uint8_t p) {
    uint8_t lo = (a & 0x0F) - (v & 0x0F) - (~p & FLAG_C);
    uint8_t borrow = (lo & 0x10) >> 4;
    if (borrow) lo -= 6;
    uint8_t hi = (a >> 4) - (v >> 4) - borrow;
    if (hi & 0x10) hi -= 6;
    DecimalA = (lo & 0x0F) | ((hi << 4) & 0xF0);
    DecimalP = (p & ~FLAG_C) | (hi <= 15 ? FLAG_C : 0);
}

[[gnu::always_inline]] static inline void adc(Regs &c, uint8_t v) {
    if (c.P & FLAG_D) {
        adc_decimal(c.A, v, c.P);
        c.A = DecimalA;
        c.P = DecimalP;
        return;
    }
    unsigned sum = c.A + v + (c.P & FLAG_C);
    unsigned overflow = ~(c.A ^ v) & (c.A ^ sum) & 0x80; // same signs in, other sign out
    c.A = sum;
    c.P = (c.P & ~(FLAG_N | FLAG_V | FLAG_Z | FLAG_C)) | overflow >> 1 | sum >> 8 | ZNTable[c.A];
}

[[gnu::always_inline]] static inline void sbc(Regs &c, uint8_t v) {
    if (c.P & FLAG_D) {
        sbc_decimal(c.A, v, c.P);
        c.A = DecimalA;
        c.P = DecimalP;
        return;
    }
    unsigned diff = c.A - v - (~c.P & FLAG_C);
    unsigned overflow = (c.A ^ v) & (c.A ^ diff) & 0x80; // signs differ in, A's sign lost
    uint8_t carry = diff <= 0xFF ? FLAG_C : 0;           // no borrow
    c.A = diff;
    c.P = (c.P & ~(FLAG_N | FLAG_V | FLAG_Z | FLAG_C)) | overflow >> 1 | carry | ZNTable[c.A];
}

[[gnu::always_inline]] static inline void compare(Regs &c, uint8_t reg, uint8_t v) {
    uint8_t r = reg - v;
    c.P = (c.P & ~(FLAG_N | FLAG_Z | FLAG_C)) | ZNTable[r] | (reg >= v ? FLAG_C : 0);
}

[[gnu::always_inline]] static inline void bit(Regs &c, uint8_t v) {
    c.P = (c.P & ~(FLAG_N | FLAG_V | FLAG_Z)) | (v & (FLAG_N | FLAG_V)) | ((c.A & v) ? 0 : FLAG_Z);
}

// Shifts, rotates, increments and decrements return the new value with the flags set.
[[gnu::always_inline]] static inline uint8_t shifted(Regs &c, uint8_t r, uint8_t carry) {
    c.P = (c.P & ~(FLAG_N | FLAG_Z | FLAG_C)) | ZNTable[r] | carry;
    return r;
}

// Each of these is an object, so that a read-modify-write instruction calls it directly.
constexpr struct {
    [[gnu::always_inline]] uint8_t operator()(Regs &c, uint8_t v) const {
        return shifted(c, v << 1, v >> 7);
    }
} asl;
constexpr struct {
    [[gnu::always_inline]] uint8_t operator()(Regs &c, uint8_t v) const {
        return shifted(c, v >> 1, v & 1);
    }
} lsr;
constexpr struct {
    [[gnu::always_inline]] uint8_t operator()(Regs &c, uint8_t v) const {
        return shifted(c, v << 1 | (c.P & FLAG_C), v >> 7);
    }
} rol;
constexpr struct {
    [[gnu::always_inline]] uint8_t operator()(Regs &c, uint8_t v) const {
        return shifted(c, v >> 1 | (c.P & FLAG_C) << 7, v & 1);
    }
} ror;
constexpr struct {
    [[gnu::always_inline]] uint8_t operator()(Regs &c, uint8_t v) const { return load(c, v + 1); }
} inc;
constexpr struct {
    [[gnu::always_inline]] uint8_t operator()(Regs &c, uint8_t v) const { return load(c, v - 1); }
} dec;

// A read-modify-write instruction: one read and one write of the new value.
template <Loop K, class Op>
[[gnu::always_inline]] static inline void modify(Core<K> &c, uint16_t ea, const Op &op) {
    uint8_t v = op(c, rd(c, ea));
    wr(c, ea, v);
}

// ---- Jumps, calls and returns ----

// The offset byte follows the opcode; a taken branch costs one cycle more.
template <Loop K> [[gnu::always_inline]] static inline void branch(Core<K> &c, bool taken) {
    if (taken) {
        c.PC = c.PC + 1 + static_cast<int8_t>(c.ram[c.PC]);
        c.tally -= TallyCycle;
    } else {
        c.PC++;
    }
}

// JMP (abs): the pointer's high byte comes from the same page.
template <Loop K> [[gnu::always_inline]] static inline uint16_t jmp_target(Core<K> &c, uint16_t a) {
    uint16_t lo = rd(c, a);
    uint16_t hi = rd(c, (a & 0xFF00) | ((a + 1) & 0x00FF));
    return lo | hi << 8;
}

// JSR pushes the address of its own last byte and only then reads that byte, the target's high
// byte: when the stack lies on the instruction, the byte read is the one just pushed.
template <Loop K> [[gnu::always_inline]] static inline void jsr(Core<K> &c) {
    uint16_t lo = c.ram[c.PC++];
    push(c, c.PC >> 8);
    push(c, c.PC & 0xFF);
    uint16_t hi = c.ram[c.PC];
    c.PC = lo | hi << 8;
}

[[gnu::always_inline]] static inline void rts(Regs &c) {
    uint16_t lo = pull(c);
    uint16_t hi = pull(c);
    c.PC = (lo | hi << 8) + 1;
}

[[gnu::always_inline]] static inline void rti(Regs &c) {
    c.P = pull(c) | FLAG_R;
    uint16_t lo = pull(c);
    uint16_t hi = pull(c);
    c.PC = lo | hi << 8;
}

// BRK skips the byte after it; B is set only in the pushed copy of P.
template <Loop K> [[gnu::always_inline]] static inline void brk(Core<K> &c) {
    c.PC++;
    push(c, c.PC >> 8);
    push(c, c.PC & 0xFF);
    push(c, c.P | FLAG_B);
    c.P = (c.P | FLAG_I) & ~FLAG_D;
    uint16_t lo = rd(c, 0xFFFE);
    uint16_t hi = rd(c, 0xFFFF);
    c.PC = lo | hi << 8;
}

// Each line of the instruction list charges the cycles of the table, and the list covers every
// byte value once (a second case of one value would not compile).
#define OP(code, name, mode, cost, ...)                                                            \
    static_assert(Cycles[code] == cost, #name " " #mode " costs " #cost " cycles");
#define BAD(code)
#include "opcodes.inc"
#undef OP
#undef BAD
constexpr int ListedOpcodes = 0
#define OP(...) +1
#define BAD(code) +1
#include "opcodes.inc"
#undef OP
#undef BAD
    ;
static_assert(ListedOpcodes == 256, "the instruction list covers every opcode");

// ---- Entry points ----

// A 16-bit vector, low byte first.
static uint16_t vector(const M6502 *R, uint16_t addr, uint16_t pc) {
    uint16_t lo = entry_read(R, addr, pc);
    uint16_t hi = entry_read(R, addr + 1, pc);
    return lo | hi << 8;
}

void Reset6502(M6502 *R) {
    memset(IdleNotHere, 0, sizeof IdleNotHere); // the code may be new
    R->A = R->X = R->Y = 0;
    R->P = FLAG_R | FLAG_Z;
    R->S = 0xFF;
    R->PC = vector(R, 0xFFFC, R->PC);
    R->CyclesLeft = R->LoopPeriod;
}

void Int6502(M6502 *R, uint8_t code) {
    if (code != IntNmi && (code != IntIrq || (R->P & FLAG_I))) { // a masked IRQ is lost
        if (code == IntIrq && IntHook6502) IntHook6502(R, code, 0);
        return;
    }
    const uint16_t at = R->PC;
    R->CyclesLeft -= 7;
    entry_write(R, 0x0100 | R->S--, at >> 8, at);
    entry_write(R, 0x0100 | R->S--, at & 0xFF, at);
    entry_write(R, 0x0100 | R->S--, R->P & ~FLAG_B, at);
    R->P &= ~FLAG_D;
    uint16_t vec = 0xFFFA;
    if (code == IntIrq) {
        R->P |= FLAG_I;
        vec = 0xFFFE;
    }
    R->PC = vector(R, vec, at);
    if (IntHook6502) IntHook6502(R, code, 1);
}

void Stop6502() { StopRequested = 1; }

void Revisit6502() { RevisitAsked = true; }

void OpMarks6502(const uint8_t *map) {
    for (int op = 0; op < 256; op++) {
        OpMarked[op] = map && map[op];
        refresh_mark(static_cast<uint8_t>(op));
    }
}

// ---- The run loop ----
// The calls the loop makes once a period, while tracing, for a hook or for a bad opcode stay
// out of line, so that the loop stays small enough for the memory callbacks to be inlined.

[[gnu::noinline, gnu::cold]] KEEPS_REGISTERS static void report_bad_op(const M6502 *R) {
    uint16_t at = R->PC - 1;
    printf("[M6502 %lX] Unrecognized instruction: $%02X at PC=$%04X\n",
           static_cast<unsigned long>(R->UserTag), RAM[at], at);
}

// An unrecognized opcode: one byte, no effect but its cycles, and the report when asked for.
template <Loop K> [[gnu::always_inline]] static inline void unrecognized(Core<K> &c, M6502 *R) {
    if (R->ReportBadOps) {
        core_save(c, R);
        report_bad_op(R);
        core_load(c, R);
    }
}

// The cut budget of one cycle below runs out after any instruction, as none costs less than 2.
constexpr bool every_cost_at_least_two() {
    for (uint8_t cost : Cycles)
        if (cost < 2) return false;
    return true;
}
static_assert(every_cost_at_least_two(), "a cut budget of 1 must end after any instruction");

// Gives back the budget the cuts took.
[[gnu::noinline, gnu::cold]] static void restore_budget(M6502 *R) {
    if (TraceCut) R->CyclesLeft += TraceHeld - 1; // the cut budget was 1
    if (HookCut) R->CyclesLeft += HookCutCycles;
    if (IdleCut) R->CyclesLeft += IdleHeld;
    TraceCut = HookCut = IdleCut = false;
}

// The watch hooks of the accesses the last instruction made, in their order.
[[gnu::noinline, gnu::cold]] static void call_watch_hooks() {
    for (int i = 0; i < NotedCount; i++) {
        const Noted &a = NotedAccess[i];
        void (*hook)(uint16_t, uint8_t, uint16_t) =
            a.kind == WATCH_READ ? ReadHook6502 : WriteHook6502;
        if (hook) hook(a.addr, a.value, a.pc);
    }
    NotedCount = 0;
}

// A stop request, taken: true when there was one.
static bool take_stop() {
    bool stop = StopRequested;
    StopRequested = 0;
    return stop;
}

// What the loop does after its slow path.
enum class Next {
    Go,     // run the instruction at PC
    Exit,   // Run6502 returns PC
    Switch, // the other instance of the loop goes on from here (Checked6502 changed)
};

// A stop asked for by a hook before the instruction at R->PC, taken: the record as it is before
// that instruction, and the next run, if it starts there, does not call the hooks already called
// for it (done) again.
static bool hook_stop(M6502 *R, uint8_t done) {
    if (!take_stop()) return false;
    restore_budget(R);
    ResumeSkip = done;
    ResumePC = R->PC;
    return true;
}

// The op hook, when the opcode at R->PC is marked for it; true when it asked for a stop. skip: the
// hooks a resumed run has called already (see hook_stop).
[[gnu::noinline]] static bool op_stop(M6502 *R, uint8_t skip) {
    if (skip >= ResumeOpDone || !OpMarked[RAM[R->PC]] || !OpHook6502) return false;
    OpHook6502(R);
    return hook_stop(R, ResumeOpDone);
}

// The exec hook, when the checked loop's exec map marks R->PC; true when it asked for a stop.
[[gnu::noinline]] static bool exec_stop(M6502 *R, uint8_t skip) {
    if (!Tables6502.exec[R->PC] || skip >= ResumeExecDone) return false;
    if (ExecHook6502) ExecHook6502(R);
    return hook_stop(R, ResumeExecDone);
}

// The budget cut that brings the loop to its slow path after the next instruction, for a hook
// that asked for a revisit; given back by restore_budget.
static void take_revisit(M6502 *R) {
    RevisitAsked = false;
    BoundaryDue = true;
    if (HookCut) return;
    HookCut = true;
    R->CyclesLeft -= HookCutCycles;
}

// The instance the settings ask for: the counting one while Counting6502 is set, else the
// watched one while Watching6502 is set.
static Loop chosen_loop() {
    if (!Checked6502) return PlainLoop;
    if (Counting6502) return CountedLoop;
    return Watching6502 ? WatchedLoop : CheckedLoop;
}

// The boundary's checks after the period: a stop request, in the checked loops the boundary,
// op and exec hooks, the trap test and the debugger, which cuts the budget to one cycle while it
// steps; then the cut a hook's revisit asks for. skip: as for op_stop.
[[gnu::noinline]] static Next boundary(M6502 *R, bool checked, uint8_t skip) {
    if (take_stop()) return Next::Exit;
    if (checked) {
        if (BoundaryDue && BoundaryHook6502) {
            BoundaryDue = false;
            BoundaryHook6502(R);
            if (hook_stop(R, 0)) return Next::Exit;
        }
        if (op_stop(R, skip) || exec_stop(R, skip)) return Next::Exit;
    }
    if (R->PC == R->TrapAddr) R->TraceOn = 1;
    if (R->TraceOn) {
        if (!Debug6502(R) || take_stop()) return Next::Exit;
        if (R->TraceOn) {
            TraceHeld = R->CyclesLeft;
            R->CyclesLeft = 1;
            TraceCut = true;
        }
    }
    if (RevisitAsked) take_revisit(R);
    return Next::Go;
}

// The slow path of the loop instance `loop`, before a run's first instruction (start) and after
// any instruction that spent the budget, reached the trap address, ran under a cut budget or
// leads to a PC the exec map marks. In order: the budget the cuts took back, the watch hooks of
// the instruction's accesses, the end of the period (the machine's turn, the new budget, the
// interrupt it asks for, and a change of instance), then the boundary's checks. The record is
// up to date on entry and on return. resume: the run goes on where an exec hook stopped the
// last one.
template <Loop K> [[gnu::noinline]] static Next slow_path(M6502 *R, bool start, uint8_t resume) {
    idle_disarm();
    if (TraceCut | HookCut | IdleCut) restore_budget(R);
    if (NotedCount) call_watch_hooks();
    if constexpr (K != PlainLoop) BoundaryDue |= start;
    if (!start && R->CyclesLeft <= 0) {
        if constexpr (K != PlainLoop) {
            Overrun6502 += static_cast<uint32_t>(-R->CyclesLeft);
            BoundaryDue = true;
        }
        uint8_t code = Loop6502(R);
        R->CyclesLeft = R->LoopPeriod;
        if (code == IntQuit) return Next::Exit;
        if (code != IntNone) Int6502(R, code);
        if (chosen_loop() != K && !StopRequested) return Next::Switch;
    }
    constexpr bool checked = K != PlainLoop;
    if (StopRequested | checked | R->TraceOn || R->PC == R->TrapAddr) {
        const Next next = boundary(R, checked, start && R->PC == ResumePC ? resume : 0);
        if constexpr (checked) {
            // The checked loops skip idle loops too, where no hook asks to see them (see
            // idle_arrival), with no trace or trap at this boundary.
            if (next == Next::Go && !R->TraceOn && R->PC != R->TrapAddr) {
                idle_consider(R);
                idle_chunk(R);
            }
        }
        return next;
    }
    idle_consider(R); // the plain loop, with no stop, trace or trap at this boundary
    idle_chunk(R);
    return Next::Go;
}

// The start of the instruction whose opcode is at PC, in its case: charged and
// counted, and in the watched loop its address kept. Checked: the charge comes from LoopCost,
// and when it spends the budget or is the trap's mark nothing more happens and the result is
// false; the caller takes the charge back and decides. Unchecked: the real charge, and the
// instruction runs.
template <Loop K, bool Checked>
[[gnu::always_inline]] static inline bool begin(Core<K> &c, uint8_t code) {
    if constexpr (Checked) {
        c.tally += LoopCost[code];
        if (c.tally < 0) [[unlikely]]
            return false;
    } else {
        c.tally += charge_of(code);
    }
    if constexpr (watches(K)) LoopIPC = c.PC;
    if constexpr (K == CountedLoop) c.t->execs[c.PC]++;
    c.PC++;
    return true;
}

// In the checked loops, whether the exec map marks the instruction at PC.
template <Loop K> [[gnu::always_inline]] static inline bool exec_marked(const Core<K> &c) {
    if constexpr (K == PlainLoop)
        return false;
    else
        return c.t->exec[c.PC] != 0;
}

// The instruction at PC, whose opcode is op, run unchecked.
template <Loop K>
[[gnu::always_inline]] static inline void execute(Core<K> &c, M6502 *R, uint8_t op) {
    switch (op) {
#define OP(code, name, mode, cost, ...)                                                            \
    case code:                                                                                     \
        begin<K, false>(c, code);                                                                  \
        __VA_ARGS__;                                                                               \
        return;
#define BAD(code)                                                                                  \
    case code:                                                                                     \
        begin<K, false>(c, code);                                                                  \
        unrecognized(c, R);                                                                        \
        return;
#include "opcodes.inc"
#undef OP
#undef BAD
    }
}

// The checked copy's jump table: the address of the label checked_<opcode> of each opcode's case
// in run_loop; index = opcode. The labels are named by the opcodes as opcodes.inc spells them
// (0x and two upper-case digits), so an opcode missing there is a label missing here, which does
// not compile.
// clang-format off
#define CHECKED_ROW(h)                                                                             \
    &&checked_##h##0, &&checked_##h##1, &&checked_##h##2, &&checked_##h##3, &&checked_##h##4,      \
    &&checked_##h##5, &&checked_##h##6, &&checked_##h##7, &&checked_##h##8, &&checked_##h##9,      \
    &&checked_##h##A, &&checked_##h##B, &&checked_##h##C, &&checked_##h##D, &&checked_##h##E,      \
    &&checked_##h##F,
#define CHECKED_CASES                                                                              \
    CHECKED_ROW(0x0) CHECKED_ROW(0x1) CHECKED_ROW(0x2) CHECKED_ROW(0x3) CHECKED_ROW(0x4)           \
    CHECKED_ROW(0x5) CHECKED_ROW(0x6) CHECKED_ROW(0x7) CHECKED_ROW(0x8) CHECKED_ROW(0x9)           \
    CHECKED_ROW(0xA) CHECKED_ROW(0xB) CHECKED_ROW(0xC) CHECKED_ROW(0xD) CHECKED_ROW(0xE)           \
    CHECKED_ROW(0xF)
// clang-format on

// Per instruction the plain loop dispatches on the opcode and, in the opcode's case, charges and
// counts the instruction (one add) and tests the sign of the tally: that one test also catches
// the trap. The checked loops also look the PC up in the exec map first. The slow path runs
// before an instruction whose charge spends the budget or is the trap's mark, or that the exec
// map marks; the charge is taken back first, so the record holds the budget and the count as
// the last instruction left them. After the slow path, or when the charge only ends the period
// or is the mark of an opcode that is not at the trap address, the instruction runs unchecked
// at its real cost: a budget it spends stops the next one.
//
// The checked copy jumps to its case through a table of label addresses (Checked) rather than
// a switch: it is the one dispatch of nearly every instruction, and the compilers make it an
// indirect jump straight through the table, copied to the end of every case. Clang's switch on
// a byte spends two more instructions to rebase the index (its table starts at case 0x80) and,
// in a position-independent build, two more to add the table's address to a 32-bit offset.
template <Loop K> [[gnu::noinline]] static Next run_loop(M6502 *R, uint8_t resume) {
    static const void *const Checked[256] = {CHECKED_CASES};
    Next next = slow_path<K>(R, true, resume);
    if (next != Next::Go) return next;
    Core<K> c;
    c.ram = RAM; // once: see the top of this file
    core_load(c, R);
    goto unchecked;
    for (;;) {
        if (!exec_marked(c)) {
            goto *Checked[c.ram[c.PC]];
            // clang-format off
#define OP(code, name, mode, cost, ...)                                                            \
        checked_##code:                                                                            \
            if (!begin<K, true>(c, code)) goto refused;                                            \
            __VA_ARGS__;                                                                           \
            continue;
#define BAD(code)                                                                                  \
        checked_##code:                                                                            \
            if (!begin<K, true>(c, code)) goto refused;                                            \
            unrecognized(c, R);                                                                    \
            continue;
            // clang-format on
#include "opcodes.inc"
#undef OP
#undef BAD
        refused:
            // Taken back as the table gave it, with the opcode read again (nothing ran) through
            // RAM, not c.ram: the compilers cannot tell that read from the dispatch's, so they
            // keep no copy of the opcode or of the tally before the charge through every
            // instruction for this path (Clang did, at a register copy or a stack slot each).
            const uint8_t op = RAM[c.PC];
            c.tally -= LoopCost[op];
            if (c.tally >= 0 && c.PC != LoopTrap) {
                if constexpr (K == PlainLoop) {
                    if (IdleArmed && c.PC == IdleHead) {
                        core_save(c, R);
                        idle_arrival<false, false>(R);
                        core_load(c, R);
                    }
                } else if (OpMarked[op]) {
                    core_save(c, R);
                    // The hook sees the whole budget: a chunk's cut is given back meanwhile.
                    const bool chunk = IdleCut;
                    if (chunk) {
                        R->CyclesLeft += IdleHeld;
                        IdleCut = false;
                    }
                    if (op_stop(R, 0)) return Next::Exit;
                    if (chunk) {
                        R->CyclesLeft -= IdleHeld;
                        IdleCut = true;
                    }
                    if (RevisitAsked) take_revisit(R);
                    core_load(c, R);
                } else if (IdleArmed && c.PC == IdleHead) {
                    core_save(c, R);
                    idle_arrival<true, K == CountedLoop>(R);
                    core_load(c, R);
                }
                goto unchecked;
            }
        }
        core_save(c, R);
        next = slow_path<K>(R, false, 0);
        if (next != Next::Go) return next;
        core_load(c, R);
    unchecked:
        execute(c, R, c.ram[c.PC]);
    }
}

static Next run_chosen_loop(M6502 *R, uint8_t resume) {
    switch (chosen_loop()) {
    case PlainLoop: return run_loop<PlainLoop>(R, resume);
    case CheckedLoop: return run_loop<CheckedLoop>(R, resume);
    case WatchedLoop: return run_loop<WatchedLoop>(R, resume);
    case CountedLoop: break;
    }
    return run_loop<CountedLoop>(R, resume);
}

// A stop request still pending when the run ends for another reason is spent with it.
[[gnu::noinline]] uint16_t Run6502(M6502 *R) {
    uint8_t resume = ResumeSkip;
    ResumeSkip = 0;
    while (run_chosen_loop(R, resume) == Next::Switch)
        resume = 0;
    StopRequested = 0;
    return R->PC;
}
