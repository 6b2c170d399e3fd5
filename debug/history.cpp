// The history: keyframes, frame ends and input events kept from the machine's seams, and the
// quiet runs from a keyframe that take the machine back to a point.
#include "history.h"

#include <algorithm>
#include <deque>
#include <string>

#include "M6502.h"
#include "machine.h"
#include "monitor.h"
#include "state.h"
#include "zenbo.h"

namespace {

// ---- What is kept ----

// A save state and where it was taken: at a frame end (before that frame's interrupt), or at a
// boundary. nextInput: the first input (absolute index) that came after it.
struct Keyframe {
    uint64_t count;
    uint32_t frame; // MachineFrame when it was taken
    bool frameEnd;
    bool picture;
    uint64_t nextInput;
    std::string state;
};

struct FrameEnd {
    uint32_t frame;
    uint64_t count;
};

// A key matrix row as a host left it, or the reset key (row MachineKeyReset). beforeEnd: it came
// after the instruction at its count and before the frame's interrupt (in the blank step, a watch
// callback of the frame's last instruction, or between runs at the frame end), so that it is put
// back in the blank step; any other at the boundary at its count.
struct Input {
    uint64_t count;
    uint8_t row, value;
    bool beforeEnd;
};

// A point a search can land on.
struct Point {
    uint64_t count;
    uint32_t frame;
    bool frameEnd;
};

} // namespace

static uint32_t Window; // frames; 0 = off
static std::deque<Keyframe> Keys;
static std::deque<FrameEnd> Ends;
static std::deque<Input> Inputs;
static uint64_t InputBase; // absolute index of Inputs.front()
static uint64_t NextInput; // absolute index of the first input not yet put back: the future

static bool Searching;
static int ApplyStep; // the step that puts future inputs back on a run in the past, else 0
static int SnapStep;  // the step that keeps a changed machine at the next boundary, else 0
static bool SnapDue;

// The whole run for a replay file, while recording: the inputs from RecordBase (absolute index)
// on are kept past the window, with a checksum every ReplayCheckFrames frames.
static bool Recording;
static uint64_t RecordBase;
static std::string RecordStart; // the state the recording began from; empty at power-on
static std::vector<ReplayCheck> Checks;
// A replay being played: its checksums, compared at their frames; the first that differed.
static bool Playing;
static std::vector<ReplayCheck> Expected;
static uint32_t Diverged;

static void on_blank(uint8_t code);
static void on_key(uint8_t row);

static uint64_t input_end() { return InputBase + Inputs.size(); }
static Input &input(uint64_t i) { return Inputs[i - InputBase]; }

// Where the machine rests between runs: at a frame end when a run returned at a blank step.
static bool at_frame_end() { return MachineEnd == RunEndFrames || MachineEnd == RunEndPC; }

// ---- Putting inputs back ----

static void put(const Input &in) {
    if (in.row == MachineKeyReset)
        Reset6502(&CPU);
    else
        KEYTBL[in.row & 15] = in.value;
}

// At the boundary at count c: every input up to it.
static void apply_due(uint64_t c) {
    while (NextInput < input_end() && input(NextInput).count <= c)
        put(input(NextInput++));
}

// In the blank step at count c: the inputs that came before that frame's end.
static void apply_blank(uint64_t c) {
    while (NextInput < input_end()) {
        const Input &in = input(NextInput);
        if (in.count > c || (in.count == c && !in.beforeEnd)) break;
        put(in);
        NextInput++;
    }
}

static void remove_step(int *handle) {
    if (*handle) InspectRemoveStep(*handle);
    *handle = 0;
}

// On a run in the past: each boundary puts back the inputs due there, until the future is spent.
static void apply_step(M6502 *, void *) {
    apply_due(Instructions6502);
    if (NextInput == input_end()) remove_step(&ApplyStep);
}

// A new input or change in the past: the recorded future is dropped.
static void drop_future() {
    Inputs.resize(NextInput - InputBase);
    remove_step(&ApplyStep);
}

// ---- Keyframes ----

static void keep(uint64_t count, bool frameEnd, bool picture, std::string state) {
    Keys.push_back({count, MachineFrame, frameEnd, picture, NextInput, std::move(state)});
}

// The machine between runs or at a boundary, as it stands.
static void keep_now(bool picture) {
    keep(Instructions6502, at_frame_end(), picture, StateSave(picture));
}

// Inside the blank step: the machine as it will be at the frame end, once the run loop has
// refilled the budget and, if the run returns here, held the interrupt the step asks for.
static std::string frame_end_state(uint8_t code, bool picture) {
    int32_t left = CPU.CyclesLeft;
    uint8_t held = MachineHeldInt;
    CPU.CyclesLeft = CPU.LoopPeriod;
    if (code != IntQuit) MachineHeldInt = code;
    std::string state = StateSave(picture);
    CPU.CyclesLeft = left;
    MachineHeldInt = held;
    return state;
}

// A state's own CRC-32, its last four bytes.
static uint32_t state_crc(const std::string &state) {
    uint32_t crc = 0;
    for (int i = 0; i < 4; i++)
        crc |= static_cast<uint32_t>(static_cast<uint8_t>(state[state.size() - 4 + i])) << (8 * i);
    return crc;
}

// The checksum of a frame end, recorded or compared with the replay's.
static void check_frame(const std::string &state) {
    uint32_t crc = state_crc(state);
    if (Recording) Checks.push_back({MachineFrame, crc});
    if (!Playing || Diverged) return;
    auto it = std::lower_bound(Expected.begin(), Expected.end(), MachineFrame,
                               [](const ReplayCheck &c, uint32_t f) { return c.frame < f; });
    if (it == Expected.end() || it->frame != MachineFrame || it->crc == crc) return;
    Diverged = MachineFrame;
    InspectStop(); // the run goes no further another way
}

// The one-shot step that keeps a machine changed inside a run at the next boundary.
static void snap_step(M6502 *, void *) {
    keep_now(true);
    SnapDue = false;
    remove_step(&SnapStep);
}

// Drops what lies outside the window: keyframes while the next one still reaches the window's
// first frame end exactly, then the frame ends and inputs before the first keyframe.
static void trim() {
    if (!Window || Keys.empty() || MachineFrame <= Window) return;
    uint32_t limit = MachineFrame - Window;
    while (Keys.size() >= 2 && Keys[1].frame + UPeriod <= limit)
        Keys.pop_front();
    while (!Ends.empty() && Ends.front().frame < Keys.front().frame)
        Ends.pop_front();
    uint64_t keep =
        Recording ? std::min(Keys.front().nextInput, RecordBase) : Keys.front().nextInput;
    while (InputBase < keep && !Inputs.empty()) {
        Inputs.pop_front();
        InputBase++;
    }
}

// ---- The seams ----

static void on_blank(uint8_t code) {
    uint64_t c = Instructions6502;
    if (Searching) {
        apply_blank(c);
        return;
    }
    if (NextInput == input_end()) {
        for (auto in = Inputs.rbegin(); in != Inputs.rend() && in->count == c; ++in)
            in->beforeEnd = true;
    } else {
        apply_blank(c);
    }
    bool check = (Recording || Playing) && MachineFrame % ReplayCheckFrames == 0;
    if (check) check_frame(frame_end_state(code, false));
    if (!Window) return;
    Ends.push_back({MachineFrame, c});
    if (SnapDue || MachineFrame % HistoryKeyframeFrames == 0)
        keep(c, true, SnapDue, frame_end_state(code, SnapDue));
    if (SnapDue) {
        SnapDue = false;
        remove_step(&SnapStep);
    }
    trim();
}

static void on_key(uint8_t row) {
    if (Searching) return;
    drop_future();
    uint8_t value = row == MachineKeyReset ? 0 : KEYTBL[row & 15];
    Inputs.push_back({Instructions6502, row, value, at_frame_end()});
    NextInput = input_end();
}

// ---- The window ----

static void forget() {
    Keys.clear();
    Ends.clear();
    Inputs.clear();
    InputBase = NextInput = 0;
    remove_step(&ApplyStep);
    remove_step(&SnapStep);
    SnapDue = false;
}

// The seams are set while the history, a recording or a playback needs them.
static bool hooked() { return MachineBlankHook == on_blank && MachineKeyHook == on_key; }
static void update_hooks() {
    bool on = Window || Recording || Playing;
    MachineBlankHook = on ? on_blank : nullptr;
    MachineKeyHook = on ? on_key : nullptr;
}

void HistorySetWindow(uint32_t frames) {
    bool running = Window && hooked();
    Window = frames;
    if (!frames) {
        Keys.clear();
        Ends.clear();
        remove_step(&SnapStep);
        SnapDue = false;
        if (!Recording && !Playing) forget();
        update_hooks();
        return;
    }
    if (running)
        trim();
    else
        HistoryRestart();
}

uint32_t HistoryWindow() { return Window; }

// The machine as it is now as the state a recording begins from: none at power-on.
static std::string start_state() {
    return Instructions6502 || MachineFrame ? StateSave(true) : std::string();
}

void HistoryRestart() {
    if (!Window && !Recording) return;
    forget();
    Playing = false;
    if (Recording) {
        RecordBase = 0;
        RecordStart = start_state();
        Checks.clear();
    }
    update_hooks();
    if (Window) keep_now(true);
}

void HistoryChanged(bool exact) {
    drop_future();
    if (!Window || Keys.empty()) return;
    if (exact) {
        keep_now(true);
    } else if (!SnapDue) {
        SnapDue = true;
        SnapStep = InspectAddSearchStep(snap_step, nullptr);
    }
}

// ---- Points ----

// The earliest point that can be reached exactly: the first keyframe when it has its picture,
// else the first frame end UPeriod frames after it, and never more than the window back.
static Point start_point() {
    const Keyframe &k = Keys.front();
    uint32_t least = MachineFrame > Window ? MachineFrame - Window : 0;
    if (k.picture && k.frame >= least) return {k.count, k.frame, k.frameEnd};
    uint32_t want = k.picture ? least : k.frame + UPeriod;
    if (want < least) want = least;
    for (const FrameEnd &e : Ends)
        if (e.frame >= want && (e.frame > k.frame || k.frameEnd)) return {e.count, e.frame, true};
    return {Instructions6502, MachineFrame, at_frame_end()}; // nothing before now yet
}

// The frame of the latest frame end at or before count c; the first keyframe's when none is.
static uint32_t frame_before(uint64_t c) {
    for (auto e = Ends.rbegin(); e != Ends.rend(); ++e)
        if (e->count <= c) return e->frame;
    return Keys.front().frame;
}

// A keyframe without its picture reaches only points at least UPeriod frames on.
static bool reaches(const Keyframe &k, uint32_t lastFrame) {
    return k.picture || k.frame + UPeriod <= lastFrame;
}

// ---- Searching ----

// What a search sets aside and gives back.
static struct {
    uint8_t stopped, traceOn;
    uint16_t trapAddr;
    uint32_t frameLimit;
    int32_t stopPC;
} Saved;

static int SearchStep;
static bool TargetOn;
static uint64_t TargetCount;
// The search stopped the machine from a step callback before the instruction at the PC: the
// core will not call the exec hook for it again when the next run starts there.
static bool StoppedInStep;

// At every boundary of a search: the inputs due, then the target.
static void search_step(M6502 *, void *) {
    uint64_t c = Instructions6502;
    apply_due(c);
    if (TargetOn && c >= TargetCount) InspectStop();
}

// Hits the scan of a reverse-continue looks for: at counts from ScanFrom to before ScanBefore.
static bool Scanning;
static uint64_t ScanFrom, ScanBefore;
static bool (*Accept)(int, void *);
static void *AcceptUser;
static int HitHandle;
static uint64_t HitCount;

static void divert(int handle, uint16_t, uint8_t, uint16_t) {
    uint64_t c = Instructions6502;
    if (!Scanning || c < ScanFrom || c >= ScanBefore) return;
    if (Accept && !Accept(handle, AcceptUser)) return;
    HitHandle = handle;
    HitCount = c;
}

// The core does not call the exec hook again for the first instruction of a run that starts
// where an exec hook stopped the last one; after a state is loaded that belongs to no run, so an
// empty run spends it.
static void forget_resume() {
    Stop6502();
    Run6502(&CPU);
    StoppedInStep = false;
}

static void enter_search() {
    if (SnapDue) snap_step(&CPU, nullptr); // between runs: an exact point
    Saved = {InspectStopped, CPU.TraceOn, CPU.TrapAddr, MachineFrameLimit, MachineStopPC};
    Searching = true;
    MachineReplaying = 1;
    InspectSetDivert(divert);
    CPU.TraceOn = 0;
    CPU.TrapAddr = 0xFFFF;
    MachineFrameLimit = 0;
    MachineStopPC = -1;
    remove_step(&ApplyStep);
    SearchStep = InspectAddSearchStep(search_step, nullptr);
}

// Drops the keyframes and frame ends after the point landed on, and starts putting the future's
// inputs back on the runs to come.
static void leave_search(const Point &p) {
    remove_step(&SearchStep);
    TargetOn = false;
    Searching = false;
    MachineReplaying = 0;
    InspectSetDivert(nullptr);
    // A landing before an instruction is a stop as a step callback makes it; any other leaves
    // the stop as the search found it.
    InspectStopped = StoppedInStep ? 1 : Saved.stopped;
    InspectStoppedBefore = StoppedInStep ? 1 : 0;
    CPU.TraceOn = Saved.traceOn;
    CPU.TrapAddr = Saved.trapAddr;
    MachineFrameLimit = Saved.frameLimit;
    MachineStopPC = Saved.stopPC;
    auto after = [&p](const Keyframe &k) {
        if (p.frameEnd) return k.frame > p.frame || (k.frame == p.frame && !k.frameEnd);
        return k.count > p.count;
    };
    while (Keys.size() > 1 && after(Keys.back()))
        Keys.pop_back();
    while (!Ends.empty() &&
           (p.frameEnd ? Ends.back().frame > p.frame : Ends.back().count > p.count))
        Ends.pop_back();
    while (!Checks.empty() && Checks.back().frame > p.frame)
        Checks.pop_back();
    if (Diverged > p.frame) Diverged = 0;
    if (NextInput < input_end()) ApplyStep = InspectAddSearchStep(apply_step, nullptr);
}

static void load(const Keyframe &k) {
    std::string error;
    StateLoad(k.state, &error); // made by this machine: it loads
    forget_resume();
    NextInput = k.nextInput;
    if (k.frameEnd) apply_blank(k.count); // those between runs there, before its interrupt
}

// Runs from the loaded keyframe to the boundary at count c.
static void run_to_count(uint64_t c) {
    TargetOn = true;
    TargetCount = c;
    InspectStopClear();
    MachineRun();
    TargetOn = false;
    StoppedInStep = InspectStoppedBefore && Instructions6502 == c;
}

// The boundary at count c, from the latest keyframe that reaches it.
static Point go_to_count(uint64_t c) {
    uint32_t last = frame_before(c);
    size_t i = Keys.size() - 1;
    while (i > 0 && !(Keys[i].count <= c && reaches(Keys[i], last)))
        i--;
    load(Keys[i]);
    if (Keys[i].count == c && !Keys[i].frameEnd)
        apply_due(c);
    else
        run_to_count(c);
    return {Instructions6502, MachineFrame, false};
}

// The end of frame n, from the latest keyframe that reaches it.
static Point go_to_frame(uint32_t n) {
    size_t i = Keys.size() - 1;
    while (i > 0 && !((Keys[i].frame < n || (Keys[i].frame == n && Keys[i].frameEnd)) &&
                      reaches(Keys[i], n)))
        i--;
    load(Keys[i]);
    if (MachineFrame < n) {
        InspectStopClear();
        MachineRunFrames(n - MachineFrame);
    }
    MachineEnd = RunEndFrames;
    return {Instructions6502, MachineFrame, true};
}

static Point go_to(const Point &p) {
    if (p.frameEnd) return go_to_frame(p.frame);
    return go_to_count(p.count);
}

// ---- Going back ----

uint64_t HistoryStepBack(uint64_t n) {
    if (!Window || Keys.empty() || n == 0) return 0;
    uint64_t now = Instructions6502;
    Point start = start_point();
    uint64_t target = now > n ? now - n : 0;
    enter_search();
    Point landed = target < start.count ? go_to(start) : go_to_count(target);
    leave_search(landed);
    return now - landed.count;
}

int HistoryReverseContinue(bool (*accept)(int handle, void *user), void *user) {
    if (!Window || Keys.empty()) return 0;
    uint64_t now = Instructions6502;
    Point start = start_point();
    enter_search();
    Accept = accept, AcceptUser = user;
    Scanning = true;
    ScanFrom = start.count;
    HitHandle = 0;
    // Segment by segment backwards, each from its keyframe to where the last one began; the
    // latest hit of the first segment that has one is the answer.
    uint64_t end = now;
    for (size_t i = Keys.size(); i-- > 0 && end > start.count;) {
        if (Keys[i].count >= end) continue;
        ScanBefore = end;
        load(Keys[i]);
        run_to_count(end);
        if (HitHandle) break;
        end = Keys[i].count;
    }
    Scanning = false;
    Point landed;
    if (HitHandle) {
        landed = go_to_count(HitCount);
        // A watchpoint's stop comes after its instruction, not in the exec hook, so a
        // breakpoint at the next instruction is called when the run goes on.
        if (InspectKindOf(HitHandle) != InspectExec) forget_resume();
    } else {
        landed = go_to(start);
    }
    leave_search(landed);
    return HitHandle;
}

uint32_t HistoryRewind(uint32_t n) {
    if (!Window || Keys.empty()) return 0;
    bool end = at_frame_end();
    uint32_t current = MachineFrame + (end ? 0 : 1);
    if (n == 0 && end) return 0;
    uint32_t target = current > n ? current - n : 0;
    Point start = start_point();
    enter_search();
    Point landed = target < start.frame || (target == start.frame && !start.frameEnd)
                       ? go_to(start)
                       : go_to_frame(target);
    leave_search(landed);
    return current > landed.frame ? current - landed.frame : 0;
}

HistoryInfo HistoryStats() {
    HistoryInfo info{};
    if (!Window || Keys.empty()) return info;
    Point start = start_point();
    info.firstFrame = start.frame;
    info.firstInstruction = start.count;
    info.keyframes = Keys.size();
    info.inputs = Inputs.size();
    info.bytes = Ends.size() * sizeof(FrameEnd) + Inputs.size() * sizeof(Input);
    for (const Keyframe &k : Keys)
        info.bytes += sizeof k + k.state.capacity();
    return info;
}

// ---- Recording and playing back ----

void HistoryRecordStart() {
    Recording = true;
    RecordBase = NextInput;
    RecordStart = start_state();
    Checks.clear();
    update_hooks();
}

Replay HistoryRecorded() {
    Replay r;
    r.bootCrc = StateBootCrc(), r.cartCrc = StateCartCrc();
    r.hperiod = HPeriod, r.vperiod = VPeriod, r.uperiod = UPeriod;
    r.endFrame = MachineFrame;
    r.endCount = Instructions6502;
    r.flags = at_frame_end() ? REPLAY_FRAME_END : 0;
    r.startState = RecordStart;
    for (uint64_t i = std::max(RecordBase, InputBase); i < NextInput; i++) {
        const Input &in = input(i);
        r.inputs.push_back({in.count, in.row, in.value,
                            static_cast<uint8_t>(in.beforeEnd ? REPLAY_BEFORE_END : 0)});
    }
    for (const ReplayCheck &c : Checks)
        if (c.frame <= MachineFrame) r.checks.push_back(c);
    return r;
}

bool HistoryPlay(const Replay &r, std::string *error) {
    if (ReplayCheckRoms(r, error) != ReplayOk) return false;
    if (!r.startState.empty() && StateLoad(r.startState, error) != StateLoaded) {
        *error = "its start state: " + *error;
        return false;
    }
    forget();
    if (Recording) {
        RecordStart = r.startState;
        RecordBase = 0;
        Checks.clear();
    }
    if (Window) keep_now(true);
    for (const ReplayInput &in : r.inputs)
        Inputs.push_back({in.count, in.row, in.value, (in.flags & REPLAY_BEFORE_END) != 0});
    NextInput = InputBase;
    Expected = r.checks;
    Diverged = 0;
    Playing = true;
    update_hooks();
    if (NextInput < input_end()) ApplyStep = InspectAddSearchStep(apply_step, nullptr);
    return true;
}

uint32_t HistoryDiverged() { return Diverged; }
