// The cycle profiler: a shadow call stack kept from the monitor's step and interrupt callbacks,
// per-routine and per-path totals, and the busy cycles of each frame.
#include "profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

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
std::map<uint32_t, int> RoutineOf; // key = addr | interrupt << 16
std::map<uint64_t, int> ChildOf;   // key = parent node + 1 << 32 | routine
std::set<uint16_t> IdleSet;        // routines named idle
int StepHandle, IntHandle;         // the monitor callbacks while on, else 0
uint64_t Last;                     // InspectCycles at the latest boundary seen
bool LastIdle;                     // the instruction started there is idle time
uint32_t FrameNo;                  // MachineFrame of the frame in progress
bool FrameWhole;                   // the frame in progress is profiled from its start
uint64_t FrameBusy;                // its busy cycles so far
std::vector<uint64_t> Frames;      // busy cycles of each whole frame
uint8_t ShapeCache[0x10000];       // index = PC at or above $4000: 0 unknown, 1 no, 2 idle loop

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

// Adds the cycles since the last boundary to the frame they ran in, and starts the next frame
// when the machine has passed a blank step.
[[gnu::noinline]] void next_frame() {
    if (FrameWhole) Frames.push_back(FrameBusy);
    FrameBusy = 0;
    FrameNo = MachineFrame;
    FrameWhole = true;
}

inline void account(uint64_t now) {
    if (!LastIdle) FrameBusy += now - Last;
    Last = now;
    if (MachineFrame != FrameNo) next_frame();
}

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

void on_step(M6502 *R, void *) {
    uint64_t now = InspectCycles();
    account(now);
    close_ended(R->S, now);
    uint8_t op = RAM[R->PC];
    if (op == opinfo::OP_JSR)
        open(RAM[(R->PC + 1) & 0xFFFF] | RAM[(R->PC + 2) & 0xFFFF] << 8, false, R->S, now);
    else if (op == opinfo::OP_BRK)
        open(handler_at(vector(0xFFFE)), true, R->S, now);
    LastIdle = idle_now(R->PC);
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
    LastIdle = P.stack.back().idle;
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

bool ProfileOn() { return StepHandle != 0; }

void ProfileStart() {
    ProfileStop();
    P = State{};
    RoutineOf.clear();
    ChildOf.clear();
    Frames.clear();
    memset(ShapeCache, 0, sizeof ShapeCache);
    Last = InspectCycles();
    FrameNo = MachineFrame;
    FrameWhole = InspectFrameCycle() == 0;
    FrameBusy = 0;
    open(CPU.PC, false, CPU.S, Last);
    LastIdle = idle_now(CPU.PC);
    StepHandle = InspectAddStep(on_step, nullptr);
    IntHandle = InspectAddInterrupt(on_interrupt, nullptr);
}

void ProfileStop() {
    if (StepHandle) InspectRemoveStep(StepHandle);
    if (IntHandle) InspectRemoveInterrupt(IntHandle);
    StepHandle = IntHandle = 0;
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
    Frames.clear();
    Last = now;
    FrameNo = MachineFrame;
    FrameWhole = InspectFrameCycle() == 0;
    FrameBusy = 0;
}

void ProfileIdleAdd(uint16_t addr) { IdleSet.insert(addr); }
void ProfileIdleClear() { IdleSet.clear(); }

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
    ProfileFrameStats st{static_cast<uint32_t>(Frames.size()),
                         0,
                         0,
                         0,
                         static_cast<uint32_t>(VPeriod),
                         !IdleSet.empty()};
    // A run that ended at a blank step has finished a frame that no boundary has counted yet.
    std::vector<uint64_t> sorted = Frames;
    if (MachineFrame != FrameNo && FrameWhole)
        sorted.push_back(FrameBusy + (LastIdle ? 0 : InspectCycles() - Last));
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
