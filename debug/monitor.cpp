// Breakpoints, watchpoints and step callbacks as lists behind the CPU core's maps: the maps say
// which addresses to look at, the lists say who is told.
#include "monitor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bus.h"
#include "machine.h"
#include "zenbo.h"

// One breakpoint or watchpoint, or one step callback, with the handle it was given. A removal
// clears live, and the lists drop their removed entries once these are as many as the live
// ones (and no walk is in progress: a callback may add or remove entries while a list is
// walked), so that the cost of a hit, of an instruction or of a removal does not grow with the
// points and steps removed before.
struct Point {
    int handle;
    InspectKind kind;
    uint16_t first, last;
    InspectFn fn;
    void *user;
    bool live;
};

struct Step {
    int handle;
    InspectStepFn fn;
    void *user;
    bool live;
    bool search; // called while InspectDivert is set too
};

static std::vector<Point>
    Points[3];                  // index = kind, in handle order; removed ones until the next sweep
static std::vector<Step> Steps; // the same for the step callbacks
static int NextPoint = 1, NextStep = 1; // the handles the next ones get: never given twice
static int Walking; // walks of either list in progress (a callback may start another)
static size_t Dead; // removed entries still in the lists
static int LiveSteps, LiveExec, LiveWatch; // live step callbacks, breakpoints, watchpoints
uint8_t InspectStopped, InspectStoppedBefore;
void (*InspectDivert)(int handle, uint16_t addr, uint8_t value, uint16_t pc);

struct IntCallback {
    InspectIntFn fn;
    void *user;
    bool live;
};
static std::vector<IntCallback> IntCallbacks; // index = handle - 1

// The tools' events: opcode, exec map and boundary callbacks.
enum EventKind : uint8_t { EventOpcodes, EventExecMap, EventBoundary };
struct Event {
    EventKind kind;
    uint8_t ops[256];   // EventOpcodes: the opcodes marked; index = opcode
    const uint8_t *map; // EventExecMap: the caller's map; index = PC
    InspectStepFn fn;
    void *user;
    bool live;
};
static std::vector<Event> Events;      // index = handle - 1
static std::vector<int> LiveEvents[3]; // index = kind: the live handles, in handle order
static bool EventsStale;               // LiveEvents wait for the end of a walk
static uint8_t OpMarks[256];           // the live opcode events' marks, merged
// The live opcode events each opcode calls and the live boundary events, in handle order, each
// list ended by a null fn, while no more of either kind are live than a list holds (DirectMax):
// the hooks call them straight from these, with no walk of the events, as the profile and the
// lint together run one of each at many instructions. Rebuilt with LiveEvents, so a walk sees
// them unchanged; a removed one is skipped by its live flag.
struct DirectCall {
    InspectStepFn fn;
    void *user;
    int handle;
};
constexpr size_t DirectMax = 4;
static DirectCall OpCalls[256][DirectMax + 1]; // index = opcode, then order
static DirectCall BoundaryCalls[DirectMax + 1];
static bool OpDirect, BoundaryDirect; // the lists above hold every live one of their kind
static uint32_t EventRemovals;        // events removed so far: a walk tests live flags after one
static bool Counting;                 // InspectSetCounting's

// How many live points cover each address, per kind; index = kind, then address. The core's maps
// (Tables6502's exec and watch) are made from these: an exec entry is non-zero while a breakpoint
// or a step callback wants the address, a watch entry has bit 0 for reads and bit 1 for writes. 32
// bits, so that no number of points on one address wraps the count to 0.
static uint32_t Covering[3][0x10000];

// The access callbacks (InspectAddAccess), and how many live ones cover each address, per kind;
// index = kind - InspectRead, then address.
struct Access {
    InspectKind kind;
    uint16_t first, last;
    InspectAccessFn now;
    InspectFn then;
    void *user;
    bool live;
    uint32_t asked; // accesses it asked `then` for, not yet told
};
static std::vector<Access> Accesses; // index = handle - 1
static int LiveAccesses;
static std::vector<int> LiveAccessesOf[2]; // the live ones' indexes; index = kind - InspectRead
// The index of the only live access callback of each kind, or -1 (update_core): the watch map
// asks for the access hook only where a live one covers the address, so that one is called
// with no walk and no range test. index = kind - InspectRead.
static int OnlyAccess[2] = {-1, -1};
static uint32_t AccessCovering[2][0x10000];

static void exec_hook(M6502 *R);
static void exec_hook_one(M6502 *R);
// The only step callback, while there is one and no breakpoint (update_core).
static InspectStepFn OnlyFn;
static void *OnlyUser;
static bool OnlySearch;
static void read_hook(uint16_t addr, uint8_t value, uint16_t pc);
static void write_hook(uint16_t addr, uint8_t value, uint16_t pc);

// Brings the core's maps for first..last up to date with Covering.
static void update_maps(uint16_t first, uint16_t last) {
    const std::vector<int> &maps = LiveEvents[EventExecMap];
    for (uint32_t a = first; a <= last; a++) {
        bool mapped = false;
        for (int h : maps)
            mapped |= Events[h - 1].map[a] != 0;
        Tables6502.exec[a] = LiveSteps || Covering[InspectExec][a] || mapped;
        Tables6502.watch[a] = (Covering[InspectRead][a] ? WATCH_READ : 0) |
                              (Covering[InspectWrite][a] ? WATCH_WRITE : 0) |
                              (AccessCovering[0][a] ? WATCH_READ_NOW : 0) |
                              (AccessCovering[1][a] ? WATCH_WRITE_NOW : 0);
    }
}

// Switches the core to its checked loop while anything is set, and back when nothing is. The
// maps have no entry where nothing is set (update_maps). Watching6502 stays clear while the watch
// map has no entry: then the checked loop does not look at accesses at all, which keeps a
// breakpoint cheap.
static void op_hook(M6502 *R);
static void boundary_hook(M6502 *R);
static bool access_hook(uint8_t kind, uint16_t addr, uint8_t value, uint16_t pc, int32_t left);
static void update_core() {
    for (int k = 0; k < 2; k++) {
        LiveAccessesOf[k].clear();
        for (size_t i = 0; i < Accesses.size(); i++)
            if (Accesses[i].live && Accesses[i].kind == InspectRead + k)
                LiveAccessesOf[k].push_back(static_cast<int>(i));
        OnlyAccess[k] = LiveAccessesOf[k].size() == 1 ? LiveAccessesOf[k][0] : -1;
    }
    bool maps = !LiveEvents[EventExecMap].empty();
    bool exec = LiveSteps > 0 || LiveExec > 0 || maps, watch = LiveWatch > 0 || LiveAccesses > 0;
    bool ops = !LiveEvents[EventOpcodes].empty(), bounds = !LiveEvents[EventBoundary].empty();
    bool counting = Counting && !InspectDivert;
    Checked6502 = exec || watch || ops || bounds || counting;
    Watching6502 = watch;
    ExecHook6502 = exec ? exec_hook : nullptr;
    OpHook6502 = ops ? op_hook : nullptr;
    OpMarks6502(ops ? OpMarks : nullptr);
    BoundaryHook6502 = bounds ? boundary_hook : nullptr;
    Counting6502 = counting;
    if (LiveSteps == 1 && LiveExec == 0 && !maps && Steps.size() == 1) {
        OnlyFn = Steps[0].fn;
        OnlyUser = Steps[0].user;
        OnlySearch = Steps[0].search;
        ExecHook6502 = exec_hook_one;
    }
    ReadHook6502 = watch ? read_hook : nullptr;
    WriteHook6502 = watch ? write_hook : nullptr;
    AccessHook6502 = LiveAccesses ? access_hook : nullptr;
}

// Drops the removed entries once they are as many as the live ones and no walk is in progress.
static void sweep_now() {
    size_t live = static_cast<size_t>(LiveSteps + LiveExec + LiveWatch);
    if (Walking || Dead == 0 || Dead < live) return;
    Dead = 0;
    for (std::vector<Point> &list : Points)
        list.erase(std::remove_if(list.begin(), list.end(), [](const Point &p) { return !p.live; }),
                   list.end());
    Steps.erase(std::remove_if(Steps.begin(), Steps.end(), [](const Step &s) { return !s.live; }),
                Steps.end());
}

static void rebuild_events();
static void build_direct();

// Called after every walk: with nothing removed, as is usual, it costs one test.
static inline void sweep() {
    if (Dead) sweep_now();
    if (EventsStale && !Walking) rebuild_events();
}

// Tells every live point of the kind that covers addr. The list may grow inside a callback, so
// it is walked by index, and each point's fields are read before its call.
static void tell(InspectKind kind, uint16_t addr, uint8_t value, uint16_t pc) {
    Walking++;
    const std::vector<Point> &list = Points[kind];
    for (size_t i = 0; i < list.size(); i++) {
        const Point &p = list[i];
        if (!p.live || addr < p.first || addr > p.last) continue;
        if (InspectDivert)
            InspectDivert(p.handle, addr, value, pc);
        else
            p.fn(addr, value, pc, p.user);
    }
    Walking--;
    sweep();
}

// Changes of the step callbacks, so that a walk knows when a callback added one.
static uint32_t StepChanges;

// The step callbacks from index i on, in order.
static void call_steps(M6502 *R, size_t i) {
    Walking++;
    for (; i < Steps.size(); i++) {
        const Step &s = Steps[i];
        if (s.live && (s.search || !InspectDivert)) s.fn(R, s.user);
    }
    Walking--;
    sweep();
}

// The exec map events that mark R->PC.
static void call_exec_maps(M6502 *R) {
    Walking++;
    const std::vector<int> &live = LiveEvents[EventExecMap];
    for (size_t i = 0; i < live.size(); i++) {
        const Event &e = Events[live[i] - 1];
        if (e.live && e.map[R->PC] && !InspectDivert) e.fn(R, e.user);
    }
    Walking--;
    sweep();
}

static void exec_hook(M6502 *R) {
    if (LiveSteps) call_steps(R, 0);
    if (!LiveEvents[EventExecMap].empty()) call_exec_maps(R);
    if (LiveExec && Covering[InspectExec][R->PC]) tell(InspectExec, R->PC, 0, R->PC);
    if (InspectStopped) InspectStoppedBefore = 1;
}

// The exec hook while one step callback is all there is (the common case of a tool that looks
// at every instruction): one direct call. The callback may add steps or points; the ones it adds
// are then called as the walk above would call them.
static void exec_hook_one(M6502 *R) {
    uint32_t changes = StepChanges;
    if (OnlySearch || !InspectDivert) OnlyFn(R, OnlyUser);
    if (StepChanges != changes) call_steps(R, 1);
    if (LiveExec && Covering[InspectExec][R->PC]) tell(InspectExec, R->PC, 0, R->PC);
    if (InspectStopped) InspectStoppedBefore = 1;
}

// The core's access hook: the access callbacks of the kind that cover addr. The budget once the
// instruction is done (left; the record's is older) is kept for InspectAccessCycles, which only
// the callbacks that need the count ask for.
static int32_t AccessLeft;

uint64_t InspectAccessCycles() {
    return InspectCycles() + static_cast<uint64_t>(int64_t{CPU.CyclesLeft} - int64_t{AccessLeft});
}

// The walk of the access callbacks of a kind (index = kind - InspectRead), where more than one
// is live: each that covers addr.
[[gnu::noinline]] static bool access_walk(int k, uint16_t addr, uint8_t value, uint16_t pc) {
    bool tell = false;
    for (int i : LiveAccessesOf[k]) {
        Access &a = Accesses[static_cast<size_t>(i)];
        if (addr < a.first || addr > a.last) continue;
        if (a.now(addr, value, pc, a.user)) {
            a.asked++;
            tell = true;
        }
    }
    return tell;
}

static bool access_hook(uint8_t kind, uint16_t addr, uint8_t value, uint16_t pc, int32_t left) {
    if (InspectDivert) return false;
    AccessLeft = left;
    const int k = kind == WATCH_READ ? 0 : 1;
    if (OnlyAccess[k] < 0) return access_walk(k, addr, value, pc);
    // The callback may not add or remove access callbacks, so the entry stays where it is.
    Access &a = Accesses[static_cast<size_t>(OnlyAccess[k])];
    const bool tell = a.now(addr, value, pc, a.user);
    a.asked += tell;
    return tell;
}

// The `then` callbacks that the access callbacks asked for this access, once it is done. Walked
// by index, as a callback may add access callbacks.
static void tell_accesses(InspectKind kind, uint16_t addr, uint8_t value, uint16_t pc) {
    for (size_t i = 0; i < Accesses.size(); i++) {
        Access &a = Accesses[i];
        if (!a.live || !a.asked || a.kind != kind || addr < a.first || addr > a.last) continue;
        a.asked--;
        InspectFn then = a.then;
        void *user = a.user;
        if (then) then(addr, value, pc, user);
    }
}

static void read_hook(uint16_t addr, uint8_t value, uint16_t pc) {
    tell(InspectRead, addr, value, pc);
    if (LiveAccesses) tell_accesses(InspectRead, addr, value, pc);
}

static void write_hook(uint16_t addr, uint8_t value, uint16_t pc) {
    tell(InspectWrite, addr, value, pc);
    if (LiveAccesses) tell_accesses(InspectWrite, addr, value, pc);
}

// The live entry with the handle, or null. Handles grow with the list's order, so a binary
// search finds it.
template <typename T> static T *find_live(std::vector<T> &list, int handle) {
    auto it = std::lower_bound(list.begin(), list.end(), handle,
                               [](const T &e, int h) { return e.handle < h; });
    return it != list.end() && it->handle == handle && it->live ? &*it : nullptr;
}

int InspectAdd(InspectKind kind, uint16_t first, uint16_t last, InspectFn fn, void *user) {
    if (kind == InspectExec) last = first;
    if (last < first || NextPoint == INT32_MAX) return 0;
    int handle = NextPoint++;
    Points[kind].push_back({handle, kind, first, last, fn, user, true});
    (kind == InspectExec ? LiveExec : LiveWatch)++;
    for (uint32_t a = first; a <= last; a++)
        Covering[kind][a]++;
    update_maps(first, last);
    update_core();
    return handle;
}

// The live point with the handle, of any kind, or null.
static Point *find_point(int handle) {
    for (std::vector<Point> &list : Points)
        if (Point *p = find_live(list, handle)) return p;
    return nullptr;
}

int InspectRemove(int handle) {
    Point *found = find_point(handle);
    if (!found) return 0;
    found->live = false;
    Dead++;
    Point p = *found;
    (p.kind == InspectExec ? LiveExec : LiveWatch)--;
    for (uint32_t a = p.first; a <= p.last; a++)
        Covering[p.kind][a]--;
    update_maps(p.first, p.last);
    sweep();
    update_core();
    return 1;
}

static int add_step(InspectStepFn fn, void *user, bool search) {
    if (NextStep == INT32_MAX) return 0;
    int handle = NextStep++;
    Steps.push_back({handle, fn, user, true, search});
    StepChanges++;
    if (LiveSteps++ == 0) update_maps(0x0000, 0xFFFF);
    update_core();
    return handle;
}

int InspectAddStep(InspectStepFn fn, void *user) { return add_step(fn, user, false); }
int InspectAddSearchStep(InspectStepFn fn, void *user) { return add_step(fn, user, true); }

int InspectRemoveStep(int handle) {
    Step *found = find_live(Steps, handle);
    if (!found) return 0;
    found->live = false;
    Dead++;
    StepChanges++;
    if (--LiveSteps == 0) update_maps(0x0000, 0xFFFF);
    sweep();
    update_core();
    return 1;
}

// The core's interrupt hook while any interrupt callback is live; walked by index, as a callback
// may add or remove callbacks.
static void int_hook(M6502 *R, uint8_t code, uint8_t taken) {
    for (size_t i = 0; i < IntCallbacks.size(); i++) {
        IntCallback c = IntCallbacks[i];
        if (c.live && !InspectDivert) c.fn(R, code, taken, c.user);
    }
}

static void update_int_hook() {
    bool live = false;
    for (const IntCallback &c : IntCallbacks)
        live |= c.live;
    IntHook6502 = live ? int_hook : nullptr;
}

int InspectAddInterrupt(InspectIntFn fn, void *user) {
    IntCallbacks.push_back({fn, user, true});
    update_int_hook();
    return static_cast<int>(IntCallbacks.size());
}

int InspectRemoveInterrupt(int handle) {
    if (handle < 1 || handle > static_cast<int>(IntCallbacks.size())) return 0;
    IntCallback &c = IntCallbacks[handle - 1];
    if (!c.live) return 0;
    c.live = false;
    update_int_hook();
    return 1;
}

int InspectAddAccess(InspectKind kind, uint16_t first, uint16_t last, InspectAccessFn now,
                     InspectFn then, void *user) {
    if (kind == InspectExec || last < first || !now) return 0;
    Accesses.push_back({kind, first, last, now, then, user, true, 0});
    LiveAccesses++;
    for (uint32_t a = first; a <= last; a++)
        AccessCovering[kind - InspectRead][a]++;
    update_maps(first, last);
    update_core();
    return static_cast<int>(Accesses.size());
}

int InspectRemoveAccess(int handle) {
    if (handle < 1 || handle > static_cast<int>(Accesses.size())) return 0;
    Access &e = Accesses[handle - 1];
    if (!e.live) return 0;
    e.live = false;
    LiveAccesses--;
    for (uint32_t a = e.first; a <= e.last; a++)
        AccessCovering[e.kind - InspectRead][a]--;
    update_maps(e.first, e.last);
    update_core();
    return 1;
}

int InspectKindOf(int handle) {
    Point *p = find_point(handle);
    return p ? p->kind : -1;
}

void InspectClear() {
    // Inside a walk the entries are only marked, so that the walk's indexes stay valid.
    Dead = Steps.size();
    for (std::vector<Point> &list : Points) {
        for (Point &p : list)
            p.live = false;
        Dead += list.size();
    }
    for (Step &s : Steps)
        s.live = false;
    StepChanges++;
    LiveSteps = LiveExec = LiveWatch = 0;
    sweep();
    IntCallbacks.clear();
    update_int_hook();
    for (Event &e : Events)
        e.live = false;
    EventRemovals++;
    for (Access &a : Accesses)
        a.live = false;
    LiveAccesses = 0;
    memset(AccessCovering, 0, sizeof AccessCovering);
    Counting = false;
    rebuild_events();
    for (auto &kind : Covering)
        for (uint32_t &n : kind)
            n = 0;
    update_maps(0x0000, 0xFFFF);
    update_core();
    InspectStopClear();
}

void InspectStop() {
    InspectStopped = 1;
    Stop6502();
}

// ---- Events ----

// The direct lists from LiveEvents, where they hold every live event of their kind.
static void build_direct() {
    const std::vector<int> &ops = LiveEvents[EventOpcodes], &bounds = LiveEvents[EventBoundary];
    OpDirect = ops.size() <= DirectMax;
    BoundaryDirect = bounds.size() <= DirectMax;
    memset(OpCalls, 0, sizeof OpCalls);
    memset(BoundaryCalls, 0, sizeof BoundaryCalls);
    for (int op = 0; OpDirect && op < 256; op++) {
        size_t n = 0;
        for (int h : ops)
            if (Events[h - 1].ops[op]) OpCalls[op][n++] = {Events[h - 1].fn, Events[h - 1].user, h};
    }
    for (size_t i = 0; BoundaryDirect && i < bounds.size(); i++)
        BoundaryCalls[i] = {Events[bounds[i] - 1].fn, Events[bounds[i] - 1].user, bounds[i]};
}

// The live lists and the merged opcode marks from Events, and the core's seams from them; while
// a walk is in progress, once it is over (a callback may add or remove events).
static void rebuild_events() {
    if (Walking) {
        EventsStale = true;
        return;
    }
    EventsStale = false;
    for (std::vector<int> &list : LiveEvents)
        list.clear();
    memset(OpMarks, 0, sizeof OpMarks);
    for (size_t i = 0; i < Events.size(); i++) {
        const Event &e = Events[i];
        if (!e.live) continue;
        LiveEvents[e.kind].push_back(static_cast<int>(i + 1));
        if (e.kind == EventOpcodes)
            for (int op = 0; op < 256; op++)
                OpMarks[op] |= e.ops[op];
    }
    build_direct();
    update_maps(0x0000, 0xFFFF);
    update_core();
}

// The live events of a kind for the instruction at R->PC: by index and handle, as a callback
// may add or remove events.
static void call_events(EventKind kind, M6502 *R) {
    if (InspectDivert) return;
    Walking++;
    const uint8_t op = RAM[R->PC];
    for (size_t i = 0; i < LiveEvents[kind].size(); i++) {
        const Event &e = Events[LiveEvents[kind][i] - 1];
        if (e.live && (kind != EventOpcodes || e.ops[op])) e.fn(R, e.user);
    }
    Walking--;
    sweep();
    if (InspectStopped) InspectStoppedBefore = 1;
}

// A direct list's calls (see DirectCall), as call_events makes them.
static void call_direct(const DirectCall *calls, M6502 *R) {
    Walking++;
    const uint32_t removals = EventRemovals;
    for (; calls->fn; calls++)
        if (EventRemovals == removals || Events[calls->handle - 1].live) calls->fn(R, calls->user);
    Walking--;
    sweep();
    if (InspectStopped) InspectStoppedBefore = 1;
}

static void op_hook(M6502 *R) {
    if (!OpDirect) return call_events(EventOpcodes, R);
    if (!InspectDivert) call_direct(OpCalls[RAM[R->PC]], R);
}

static void boundary_hook(M6502 *R) {
    if (!BoundaryDirect) return call_events(EventBoundary, R);
    if (!InspectDivert) call_direct(BoundaryCalls, R);
}

static int add_event(EventKind kind, const uint8_t *ops, const uint8_t *map, InspectStepFn fn,
                     void *user) {
    Event e{kind, {}, map, fn, user, true};
    if (ops) memcpy(e.ops, ops, sizeof e.ops);
    Events.push_back(e);
    rebuild_events();
    return static_cast<int>(Events.size());
}

int InspectAddOpcodes(const uint8_t *ops, InspectStepFn fn, void *user) {
    return add_event(EventOpcodes, ops, nullptr, fn, user);
}

int InspectAddExecMap(const uint8_t *map, InspectStepFn fn, void *user) {
    return add_event(EventExecMap, nullptr, map, fn, user);
}

int InspectAddBoundary(InspectStepFn fn, void *user) {
    return add_event(EventBoundary, nullptr, nullptr, fn, user);
}

void InspectExecMapChanged(uint16_t first, uint16_t last) { update_maps(first, last); }

void InspectRevisit() { Revisit6502(); }

int InspectRemoveEvent(int handle) {
    if (handle < 1 || handle > static_cast<int>(Events.size()) || !Events[handle - 1].live)
        return 0;
    Events[handle - 1].live = false;
    EventRemovals++;
    rebuild_events();
    return 1;
}

void InspectSetCounting(bool on) {
    Counting = on;
    update_core();
}

void InspectSetDivert(void (*divert)(int handle, uint16_t addr, uint8_t value, uint16_t pc)) {
    InspectDivert = divert;
    update_core();
}

// ---- Counters ----

// A frame begins at the vertical-blank step that ends the one before (the first at power-on):
// the rest of the blank period, then the 192 line periods. Each period counts its full length
// once it is over; the current one counts the cycles spent of its budget.
int32_t InspectFrameCycle() {
    int32_t spent = CPU.LoopPeriod - CPU.CyclesLeft;
    if (CurLine >= VisibleLines) return spent;
    int32_t blank = MachineFrame ? VPeriod - VisibleLines * HPeriod : 0;
    return blank + CurLine * HPeriod + spent;
}

// The first frame has no blank period before its lines; every later one is a whole VPeriod.
// After the first frame, InspectFrameCycle's sum with the frames before folds to the frames'
// whole periods and the lines' (the tools' events ask for the count many times a line).
uint64_t InspectCycles() {
    if (!MachineFrame) return static_cast<uint64_t>(InspectFrameCycle());
    const uint64_t spent = static_cast<uint64_t>(CPU.LoopPeriod - CPU.CyclesLeft);
    const uint64_t hperiod = static_cast<uint64_t>(HPeriod),
                   vperiod = static_cast<uint64_t>(VPeriod);
    if (CurLine < VisibleLines) return MachineFrame * vperiod + CurLine * hperiod + spent;
    return VisibleLines * hperiod + (MachineFrame - 1) * vperiod + spent;
}

uint64_t InspectInstructions() { return Instructions6502; }

// ---- Exact points ----

static uint64_t TargetInstruction;
static bool TargetReached;

static void stop_at_target(M6502 *, void *) {
    if (Instructions6502 != TargetInstruction) return;
    TargetReached = true;
    Stop6502();
}

// A step callback sees the count without the instruction at PC: it stops the run at the
// boundary before instruction k, and the next run goes on from there.
bool InspectRunToInstruction(uint64_t k) {
    if (Instructions6502 >= k) return Instructions6502 == k;
    TargetInstruction = k;
    TargetReached = false;
    int step = InspectAddStep(stop_at_target, nullptr);
    MachineRun();
    InspectRemoveStep(step);
    return TargetReached && Instructions6502 == k;
}

// ---- Peeks ----

// The address decoders' read side without its side effects (machine/bus.h).
uint8_t PeekZenbo(uint16_t addr) { return ZenboPeek(addr); }

uint8_t PeekVDPStatus() { return VDPStatus; }
