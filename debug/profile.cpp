// The cycle profiler: a shadow call stack kept from the monitor's events (debug/monitor.h), per-
// routine and per-path totals, and the busy cycles of each frame.
//
// Nothing is called per instruction. Everything the profile needs happens at a few kinds of
// instruction, and between them its figures only grow with the machine's cycle count:
// - a call opens at a JSR and an entry at a BRK or an interrupt (the opcode and interrupt
//   callbacks);
// - a call or entry ends only when S comes back up, which only a pull, a push that wraps the
//   stack half-way round, TXS, or an interrupt's pushes do: the profile looks at S again at the
//   boundary after each of those instructions (InspectRevisit);
// - whether the cycles are idle changes only with the calls (named idle routines) or, for idle
//   loops found by their shape, where the PC goes into or out of such a loop: an exec map marks
//   the loops' instructions while the program is outside them and the instructions they lead
//   out to while it is inside; code below $4000 (RAM), which may change, is marked always;
// - a frame ends at a known cycle: the cycles between two of these moments are split there.
// The boundary callback looks at all of it again once a scan line as well, which changes
// nothing where nothing was missed.
#include "profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

#include "labels.h"
#include "machine.h"
#include "monitor.h"
#include "opinfo.h"
#include "outfile.h"
#include "zenbo.h"

namespace {

struct Routine {
    uint16_t addr;
    bool interrupt;
    uint64_t calls, inclusive, exclusive;
    int active; // open calls of it on the shadow stack
};

// A node of the call tree: one call path. index 0 onwards in order of first entry.
struct Node {
    int parent; // -1 for the root and for an interrupt entry's path
    int routine;
    uint64_t exclusive;
};

// An open call or interrupt entry on the shadow stack.
struct Open {
    int routine, node;
    uint8_t s;      // S before the JSR or the interrupt's pushes: back there, it has ended
    bool interrupt; // an interrupt entry (cycles not part of what it interrupted)
    bool idle;      // its cycles are idle time
    uint64_t start; // InspectCycles at its first cycle
    uint64_t irq;   // cycles of interrupts taken inside it
    uint64_t child; // inclusive cycles of the calls it made
};

// The profile's whole state, so that a report can close the open calls on a copy.
struct State {
    std::vector<Routine> routines;
    std::vector<Node> nodes;
    std::vector<Open> stack;
};

State P;
// Looked up at every call, never walked: hashed.
std::unordered_map<uint32_t, int> RoutineOf;        // key = addr | interrupt << 16
std::unordered_map<uint64_t, int> ChildOf;          // key = parent node + 1 << 32 | routine
std::set<uint16_t> IdleSet;                         // routines named idle
bool On;                                            // profiling
int OpHandle, BoundaryHandle, IntHandle, MapHandle; // the monitor's events while on, else 0

// The busy cycles of each frame, accounted from one moment to the next.
struct FrameState {
    uint64_t last;              // InspectCycles at the latest moment accounted
    bool idle;                  // the cycles from there on are idle time
    uint32_t frameNo;           // MachineFrame of the frame in progress
    bool whole;                 // the frame in progress is profiled from its start
    uint64_t busy;              // its busy cycles so far
    std::vector<uint64_t> done; // busy cycles of each whole frame
};
FrameState F;
uint8_t ShapeCache[0x10000]; // index = PC at or above $4000: 0 unknown, 1 no, 2 idle loop

// Idle loops found by their shape, in the cartridge and ROM (at or above $4000, where code cannot
// change): the PCs in them, and the PCs outside them that their instructions lead to.
std::vector<uint16_t> LoopPCs, ExitPCs;
bool ShapeMode;             // the idle loops are found by their shape (no routine named)
bool MarksInside;           // IdleMarks mark the exits (the program is in an idle loop)
uint8_t IdleMarks[0x10000]; // the exec map of the shape mode; index = PC

int routine_of(uint16_t addr, bool interrupt) {
    uint32_t key = addr | (interrupt ? 0x10000u : 0);
    auto it = RoutineOf.find(key);
    if (it != RoutineOf.end()) return it->second;
    P.routines.push_back({addr, interrupt, 0, 0, 0, 0});
    return RoutineOf[key] = static_cast<int>(P.routines.size() - 1);
}

int node_of(int parent, int routine) {
    uint64_t key = static_cast<uint64_t>(parent + 1) << 32 | static_cast<uint32_t>(routine);
    auto it = ChildOf.find(key);
    if (it != ChildOf.end()) return it->second;
    P.nodes.push_back({parent, routine, 0});
    return ChildOf[key] = static_cast<int>(P.nodes.size() - 1);
}

// The instructions an idle loop may hold besides its branch back: they read and compare, and
// change nothing but the registers and flags.
constexpr const char *IdleMnemonics[] = {"LDA", "LDX", "LDY", "BIT", "CMP", "CPX",
                                         "CPY", "AND", "ORA", "EOR", "NOP"};
constexpr std::array<bool, 256> IdleBody = opinfo::of_mnemonics(IdleMnemonics); // index = opcode
static_assert(IdleBody[0xA5] && IdleBody[0x2C] && !IdleBody[0x85] && !IdleBody[0xE6],
              "LDA zp and BIT abs may idle; STA zp and INC zp may not");

bool idle_body(uint8_t op) { return IdleBody[op]; }

// Whether the loop starting at top is an idle loop holding the instruction at pc.
bool idle_loop_from(uint16_t top, uint16_t pc) {
    uint16_t a = top;
    bool seen = false;
    for (int n = 0; n < 6; n++) {
        uint8_t op = RAM[a];
        seen |= a == pc;
        if (opinfo::ModeOf(op) == opinfo::Rel)
            return seen &&
                   static_cast<uint16_t>(a + 2 + static_cast<int8_t>(RAM[(a + 1) & 0xFFFF])) == top;
        if (op == opinfo::OP_JMP)
            return seen && (RAM[(a + 1) & 0xFFFF] | RAM[(a + 2) & 0xFFFF] << 8) == top;
        if (!idle_body(op)) return false;
        a += opinfo::Length(op);
    }
    return false;
}

// Whether pc lies in an idle loop of at most 12 bytes. Code in ROM cannot change, so its answer
// is kept.
[[gnu::noinline]] bool find_idle_loop(uint16_t pc) {
    bool idle = false;
    for (int back = 0; back <= 12 && !idle; back++)
        idle = idle_loop_from(static_cast<uint16_t>(pc - back), pc);
    if (pc >= 0x4000) ShapeCache[pc] = idle ? 2 : 1;
    return idle;
}

// The kept answer, else the search.
inline bool in_idle_loop(uint16_t pc) {
    if (pc >= 0x4000 && ShapeCache[pc]) return ShapeCache[pc] == 2;
    return find_idle_loop(pc);
}

// The frames the machine has ended since the latest moment accounted: the cycles up to each
// one's end (the first cycle of the next, a whole VPeriod after the one before) are its own.
[[gnu::noinline]] void end_frames(FrameState &f) {
    const uint64_t start = InspectCycles() - static_cast<uint64_t>(InspectFrameCycle());
    const uint32_t passed = MachineFrame - f.frameNo;
    uint64_t end = start - static_cast<uint64_t>(passed - 1) * static_cast<uint64_t>(VPeriod);
    if (!f.idle && end > f.last) f.busy += end - f.last;
    for (uint32_t n = 0; n < passed; n++) {
        if (f.whole) f.done.push_back(f.busy);
        f.busy = f.idle ? 0 : static_cast<uint64_t>(VPeriod);
        f.whole = true;
    }
    f.busy = 0;
    f.frameNo = MachineFrame;
    f.last = start;
}

// Adds the cycles since the latest moment accounted to the frames they ran in.
inline void account(FrameState &f, uint64_t now) {
    if (MachineFrame != f.frameNo) end_frames(f);
    if (!f.idle) f.busy += now - f.last;
    f.last = now;
}
inline void account(uint64_t now) { account(F, now); }

// Closes the top of s's stack at end, handing its figures to the routine, the path and the
// caller.
void close_top(State &s, uint64_t end) {
    Open f = s.stack.back();
    s.stack.pop_back();
    uint64_t elapsed = end - f.start;
    uint64_t inclusive = elapsed - f.irq;
    uint64_t exclusive = inclusive - f.child;
    Routine &r = s.routines[f.routine];
    r.exclusive += exclusive;
    if (--r.active == 0) r.inclusive += inclusive;
    s.nodes[f.node].exclusive += exclusive;
    if (s.stack.empty()) return;
    Open &caller = s.stack.back();
    if (f.interrupt) {
        caller.irq += elapsed;
    } else {
        caller.irq += f.irq;
        caller.child += inclusive;
    }
}

// Whether S, back at or above where the top call or entry began, has ended it. The root stays.
inline bool top_ended(uint8_t sp) {
    return P.stack.size() > 1 && static_cast<uint8_t>(sp - P.stack.back().s) < 0x80;
}

// The calls and entries that S has ended. Tested at every instruction, so the test is inline
// and the closing is not.
[[gnu::noinline]] void close_all_ended(uint8_t sp, uint64_t end) {
    while (top_ended(sp))
        close_top(P, end);
}

inline void close_ended(uint8_t sp, uint64_t end) {
    if (top_ended(sp)) close_all_ended(sp, end);
}

void open(uint16_t addr, bool interrupt, uint8_t sp, uint64_t start) {
    int routine = routine_of(addr, interrupt);
    const Open *caller = P.stack.empty() ? nullptr : &P.stack.back();
    int parent = caller && !interrupt ? caller->node : -1;
    bool idle = IdleSet.count(addr) || (caller && !interrupt && caller->idle);
    Open f{routine, node_of(parent, routine), sp, interrupt, idle, start, 0, 0};
    P.routines[routine].calls++;
    P.routines[routine].active++;
    P.stack.push_back(f);
}

// The handler an interrupt vector leads to: a JMP or JMP (abs) there (the boot ROM passes every
// interrupt on so) is followed, so that the entry is named by the code that handles it.
uint16_t handler_at(uint16_t addr) {
    for (int hops = 0; hops < 4; hops++) {
        uint8_t op = PeekZenbo(addr);
        uint16_t operand = PeekZenbo(addr + 1) | PeekZenbo(addr + 2) << 8;
        if (op == opinfo::OP_JMP)
            addr = operand;
        else if (opinfo::Is(op, "JMP") && opinfo::ModeOf(op) == opinfo::Ind)
            addr = PeekZenbo(operand) | PeekZenbo(static_cast<uint16_t>(operand + 1)) << 8;
        else
            break;
    }
    return addr;
}

uint16_t vector(uint16_t at) { return PeekZenbo(at) | PeekZenbo(at + 1) << 8; }

bool idle_now(uint16_t pc) {
    if (P.stack.back().idle) return true;
    return IdleSet.empty() && in_idle_loop(pc);
}

// Marks the idle loops' PCs while the program is outside them and their exits while it is in
// one.
void mark_inside(bool inside) {
    if (inside == MarksInside) return;
    MarksInside = inside;
    for (uint16_t pc : LoopPCs) {
        IdleMarks[pc] = !inside;
        InspectExecMapChanged(pc, pc);
    }
    for (uint16_t pc : ExitPCs) {
        IdleMarks[pc] = inside;
        InspectExecMapChanged(pc, pc);
    }
}

// Whether the cycles from the instruction at pc on are idle time.
void set_idle(uint16_t pc) {
    F.idle = idle_now(pc);
    if (ShapeMode) mark_inside(F.idle);
}

// What the profile knows at the boundary before the instruction at R->PC: the cycles up to it,
// the calls S has ended, and whether it is idle.
void look(M6502 *R, uint64_t now) {
    account(now);
    close_ended(R->S, now);
}

// An RTS that ends before its period does, with nothing that could change the machine before it
// runs (no exec hook at it, no debugger, no stop asked for, no stack wrap for the lint to report
// to a script) and no change to make to the idle loops' marks: the calls it ends are closed now,
// at the cycle at which it ends, exactly as the boundary after it would close them, and that
// boundary need not be visited. True when done.
constexpr int32_t RtsCycles = 6; // an RTS's cycles: it always takes as many
bool closed_before_rts(const M6502 *R) {
    if (R->CyclesLeft <= RtsCycles || R->TraceOn || R->PC == R->TrapAddr || InspectStopped ||
        R->S >= 0xFE)
        return false;
    if (Tables6502.exec[R->PC]) return false;
    const uint8_t s = static_cast<uint8_t>(R->S + 2);
    const uint16_t ret = static_cast<uint16_t>(
        (RAM[0x100 | static_cast<uint8_t>(R->S + 1)] | RAM[0x100 | s] << 8) + 1);
    size_t top = P.stack.size() - 1; // the call on top once S is back at s (see top_ended)
    while (top >= 1 && static_cast<uint8_t>(s - P.stack[top].s) < 0x80)
        top--;
    const bool idle = P.stack[top].idle || (IdleSet.empty() && in_idle_loop(ret));
    if (ShapeMode && idle != MarksInside) return false;
    const uint64_t end = InspectCycles() + RtsCycles;
    account(end);
    close_ended(s, end);
    set_idle(ret);
    return true;
}

// A JSR or BRK opens a call or entry; the instructions that move S up (or far down) have it
// looked at again after them, or an RTS closes its calls at once where it can.
void on_opcode(M6502 *R, void *) {
    uint8_t op = RAM[R->PC];
    if (op != opinfo::OP_JSR && op != opinfo::OP_BRK) {
        if (op != opinfo::OP_RTS || !closed_before_rts(R)) InspectRevisit();
        return;
    }
    uint64_t now = InspectCycles();
    look(R, now);
    if (op == opinfo::OP_JSR)
        open(RAM[(R->PC + 1) & 0xFFFF] | RAM[(R->PC + 2) & 0xFFFF] << 8, false, R->S, now);
    else
        open(handler_at(vector(0xFFFE)), true, R->S, now);
    set_idle(R->PC);
}

// At a boundary (after a revisit, once a scan line, and where the exec map marks the PC).
void on_boundary(M6502 *R, void *) {
    // Where no call has ended and the idle time does not change, as at most of the once-a-line
    // looks, the cycles since the latest moment accounted can wait for the next one: account
    // splits them at the frame ends in between all the same.
    if (!top_ended(R->S) && idle_now(R->PC) == F.idle && (!ShapeMode || MarksInside == F.idle))
        return;
    look(R, InspectCycles());
    set_idle(R->PC);
}

// The opcodes on_opcode is called for: JSR and BRK, which open calls, and those that move S:
// pulls (PLA, PLP, RTS, RTI), pushes (PHA, PHP) and TXS.
constexpr const char *StackMnemonics[] = {"JSR", "BRK", "RTS", "RTI", "PLA",
                                          "PLP", "PHA", "PHP", "TXS"};
constexpr std::array<bool, 256> StackOps = opinfo::of_mnemonics(StackMnemonics); // index = op
static_assert(StackOps[0x20] && StackOps[0x60] && StackOps[0x9A] && !StackOps[0xBA],
              "JSR, RTS and TXS move S; TSX does not");

// The idle loops' PCs at or above $4000, and their exits: the PCs outside them that their
// instructions go on to (the next instruction, a branch's target, a JMP's).
void find_idle_loops() {
    LoopPCs.clear();
    ExitPCs.clear();
    for (uint32_t pc = 0x4000; pc <= 0xFFFF; pc++)
        if (in_idle_loop(static_cast<uint16_t>(pc))) LoopPCs.push_back(static_cast<uint16_t>(pc));
    std::set<uint16_t> exits;
    for (uint16_t pc : LoopPCs) {
        uint8_t op = RAM[pc];
        uint16_t next = static_cast<uint16_t>(pc + opinfo::Length(op));
        std::vector<uint16_t> to;
        if (op == opinfo::OP_JMP)
            to.push_back(RAM[(pc + 1) & 0xFFFF] | RAM[(pc + 2) & 0xFFFF] << 8);
        else
            to.push_back(next);
        if (opinfo::ModeOf(op) == opinfo::Rel)
            to.push_back(static_cast<uint16_t>(next + static_cast<int8_t>(RAM[(pc + 1) & 0xFFFF])));
        for (uint16_t t : to)
            if (t >= 0x4000 && !in_idle_loop(t)) exits.insert(t);
    }
    ExitPCs.assign(exits.begin(), exits.end());
}

// The exec map of the shape mode: RAM always, the loops' PCs while outside them.
void start_marks() {
    memset(IdleMarks, 0, sizeof IdleMarks);
    memset(IdleMarks, 1, 0x4000);
    MarksInside = false;
    for (uint16_t pc : LoopPCs)
        IdleMarks[pc] = 1;
}

// The shape mode while no idle routine is named: its exec map on, else off.
void update_mode() {
    bool shape = On && IdleSet.empty();
    if (shape == ShapeMode) return;
    ShapeMode = shape;
    if (MapHandle) InspectRemoveEvent(MapHandle);
    MapHandle = 0;
    if (!shape) return;
    find_idle_loops();
    start_marks();
    MapHandle = InspectAddExecMap(IdleMarks, on_boundary, nullptr);
    mark_inside(F.idle);
}

// An interrupt taken: its 7 cycles, already counted, are the entry's first.
void on_interrupt(M6502 *R, uint8_t code, uint8_t taken, void *) {
    if (!taken) return;
    uint64_t now = InspectCycles(), start = now - 7;
    uint8_t before = static_cast<uint8_t>(R->S + 3);
    account(start);
    close_ended(before, start);
    open(handler_at(R->PC), true, before, start);
    (void)code;
    F.idle = P.stack.back().idle;
    if (ShapeMode) mark_inside(false);
    account(now);
}

std::string name_of(uint16_t addr) {
    if (const char *label = LabelAt(addr)) return label;
    char text[8];
    snprintf(text, sizeof text, "$%04X", addr);
    return text;
}

// The figures with every open call closed now, on a copy.
State closed_now() {
    State s = P;
    uint64_t now = InspectCycles();
    while (!s.stack.empty())
        close_top(s, now);
    return s;
}

// Whole or not at all, through a temporary file (debug/outfile.h).
bool write_lines(const char *path, const std::vector<std::string> &lines, std::string *error) {
    OutFile out;
    if (!OutFileOpen(&out, path, error)) return false;
    for (const std::string &line : lines) {
        OutFileWrite(&out, line.data(), line.size());
        OutFileWrite(&out, "\n", 1);
    }
    return OutFileCommit(&out, error);
}

} // namespace

bool ProfileOn() { return On; }

void ProfileStart() {
    ProfileStop();
    P = State{};
    RoutineOf.clear();
    ChildOf.clear();
    memset(ShapeCache, 0, sizeof ShapeCache);
    F = FrameState{};
    F.last = InspectCycles();
    F.frameNo = MachineFrame;
    F.whole = InspectFrameCycle() == 0;
    open(CPU.PC, false, CPU.S, F.last);
    F.idle = idle_now(CPU.PC);
    On = true;
    update_mode();
    uint8_t ops[256];
    for (int op = 0; op < 256; op++)
        ops[op] = StackOps[op];
    OpHandle = InspectAddOpcodes(ops, on_opcode, nullptr);
    BoundaryHandle = InspectAddBoundary(on_boundary, nullptr);
    IntHandle = InspectAddInterrupt(on_interrupt, nullptr);
}

void ProfileStop() {
    if (!On) return;
    On = false;
    update_mode();
    InspectRemoveEvent(OpHandle);
    InspectRemoveEvent(BoundaryHandle);
    InspectRemoveInterrupt(IntHandle);
    OpHandle = BoundaryHandle = IntHandle = 0;
}

void ProfileReset() {
    uint64_t now = InspectCycles();
    for (Routine &r : P.routines)
        r.calls = r.inclusive = r.exclusive = 0;
    for (Node &n : P.nodes)
        n.exclusive = 0;
    for (Open &f : P.stack) {
        f.start = now;
        f.irq = f.child = 0;
        P.routines[f.routine].calls++;
    }
    F.done.clear();
    F.last = now;
    F.frameNo = MachineFrame;
    F.whole = InspectFrameCycle() == 0;
    F.busy = 0;
}

void ProfileIdleAdd(uint16_t addr) {
    IdleSet.insert(addr);
    update_mode();
}
void ProfileIdleClear() {
    IdleSet.clear();
    update_mode();
}

std::vector<ProfileRow> ProfileRows() {
    State s = closed_now();
    std::vector<ProfileRow> rows;
    for (const Routine &r : s.routines)
        if (r.calls || r.inclusive)
            rows.push_back(
                {name_of(r.addr), r.addr, r.interrupt, r.calls, r.inclusive, r.exclusive});
    std::stable_sort(rows.begin(), rows.end(), [](const ProfileRow &a, const ProfileRow &b) {
        if (a.inclusive != b.inclusive) return a.inclusive > b.inclusive;
        return a.addr < b.addr;
    });
    return rows;
}

std::vector<std::string> ProfileFolded() {
    State s = closed_now();
    std::vector<std::string> path(s.nodes.size()), lines;
    for (size_t i = 0; i < s.nodes.size(); i++) {
        const Node &n = s.nodes[i];
        std::string name = name_of(s.routines[n.routine].addr);
        path[i] = n.parent < 0 ? name : path[n.parent] + ";" + name;
        if (n.exclusive) lines.push_back(path[i] + " " + std::to_string(n.exclusive));
    }
    return lines;
}

ProfileFrameStats ProfileFrames() {
    ProfileFrameStats st{0, 0, 0, 0, static_cast<uint32_t>(VPeriod), !IdleSet.empty()};
    // The frames ended since the latest moment accounted (a run that ended at a blank step has
    // ended one), on a copy.
    FrameState f = F;
    account(f, InspectCycles());
    std::vector<uint64_t> sorted = f.done;
    st.frames = static_cast<uint32_t>(sorted.size());
    if (sorted.empty()) return st;
    std::sort(sorted.begin(), sorted.end());
    uint64_t sum = 0;
    for (uint64_t b : sorted)
        sum += b;
    st.mean = static_cast<double>(sum) / sorted.size();
    size_t rank = (sorted.size() * 99 + 99) / 100; // nearest rank: ceil(0.99 n), from 1
    st.p99 = sorted[rank - 1];
    st.max = sorted.back();
    return st;
}

bool ProfileWriteCsv(const char *path, std::string *error) {
    std::vector<std::string> lines{"routine,calls,inclusive_cycles,exclusive_cycles"};
    for (const ProfileRow &r : ProfileRows())
        lines.push_back(r.routine + "," + std::to_string(r.calls) + "," +
                        std::to_string(r.inclusive) + "," + std::to_string(r.exclusive));
    ProfileFrameStats st = ProfileFrames();
    char footer[200];
    snprintf(footer, sizeof footer,
             "# frames %u: busy cycles per frame mean %.1f, 99th percentile %llu, max %llu, of "
             "%u per frame; idle: %s",
             st.frames, st.mean, static_cast<unsigned long long>(st.p99),
             static_cast<unsigned long long>(st.max), st.period,
             st.namedIdle ? "the --profile-idle routines" : "loops found by their shape");
    lines.push_back(footer);
    return write_lines(path, lines, error);
}

bool ProfileWriteFolded(const char *path, std::string *error) {
    return write_lines(path, ProfileFolded(), error);
}
