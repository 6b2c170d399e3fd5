// Inspection on the whole machine: machine time in CPU cycles as the scheduler counts it (the
// first frame is its 192 line periods, every later one a whole frame period), and breakpoints,
// watchpoints and step callbacks over the CPU's seams.
#include "monitor.h"

#include <algorithm>
#include <vector>

#include "machine_harness.h"
#include "points.h"
#include "state.h"
#include "zenbo.h"

namespace {

constexpr uint64_t LineCycles = 128;
constexpr uint64_t FrameCycles = 40000;

TEST(InspectCounters, CyclesCountTheFirstFrameAsItsLinesAndTheOthersWhole) {
    MachineSession m;
    ASSERT_TRUE(MachineStartRom("headless_verdict"));
    EXPECT_EQ(InspectCycles(), 0u) << "nothing run at power-on";
    ASSERT_EQ(RunFrames(1), 1u);
    EXPECT_EQ(InspectCycles(), 192 * LineCycles);
    EXPECT_EQ(InspectFrameCycle(), 0) << "a run ended at a blank step is at a frame's start";
    ASSERT_EQ(RunFrames(3), 3u);
    EXPECT_EQ(InspectCycles(), 192 * LineCycles + 3 * FrameCycles);
    EXPECT_EQ(InspectFrameCycle(), 0);
}

// Breakpoints, watchpoints and step callbacks on the probe cartridge, whose frame interrupt
// handler bumps ticks at bump and whose main loop reads flag at poll.
class InspectPoints : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(MachineStartRom("script_probe"));
        // The boot ROM's frames, then the probe's start: from here on each frame takes one
        // frame interrupt.
        ASSERT_EQ(RunFrames(10), 10u);
        ASSERT_EQ(Peek(Label("result")), 0);
    }
    void TearDown() override {
        InspectClear();
        MachineStop();
    }
};

struct Hit {
    uint16_t addr;
    uint8_t value;
    uint16_t pc;
};

static void record(uint16_t addr, uint8_t value, uint16_t pc, void *user) {
    static_cast<std::vector<Hit> *>(user)->push_back({addr, value, pc});
}

static void record_and_stop(uint16_t addr, uint8_t value, uint16_t pc, void *user) {
    record(addr, value, pc, user);
    InspectStop();
}

TEST_F(InspectPoints, ABreakpointIsHitEveryTimeItsInstructionRuns) {
    std::vector<Hit> hits;
    int h = InspectAdd(InspectExec, Label("irq"), Label("irq"), record, &hits);
    ASSERT_EQ(RunFrames(30), 30u);
    ASSERT_EQ(hits.size(), 30u) << "one frame interrupt a frame";
    EXPECT_EQ(hits[0].pc, Label("irq"));
    EXPECT_EQ(InspectRemove(h), 1);
    EXPECT_EQ(InspectRemove(h), 0) << "a handle is removed once";
    EXPECT_EQ(Checked6502, 0) << "with nothing set the plain loop runs again";
    RunFrames(5);
    EXPECT_EQ(hits.size(), 30u);
}

TEST_F(InspectPoints, AWatchpointSeesAddressValueAndTheAccessingInstruction) {
    std::vector<Hit> writes, reads;
    InspectAdd(InspectWrite, Label("ticks"), Label("ticks"), record, &writes);
    InspectAdd(InspectRead, Label("ticks"), Label("ticks"), record, &reads);
    uint8_t before = Peek(Label("ticks"));
    RunFrames(3);
    ASSERT_EQ(writes.size(), 3u);
    ASSERT_EQ(reads.size(), 3u) << "inc reads the byte before it writes it";
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(writes[i].addr, Label("ticks"));
        EXPECT_EQ(writes[i].value, static_cast<uint8_t>(before + i + 1));
        EXPECT_EQ(writes[i].pc, Label("bump"));
        EXPECT_EQ(reads[i].value, static_cast<uint8_t>(before + i));
    }
}

// An access callback during the access: the cycle count it is given is the one its `then`
// callback sees once the instruction is done; `then` runs only for the accesses it asked for.
struct AccessLog {
    std::vector<uint64_t> asked; // cycles given to the access callback where it asked
    std::vector<uint64_t> after; // InspectCycles() in `then`
    std::vector<Hit> hits;       // `then`'s arguments
    int calls = 0;
};

static bool even_values(uint16_t, uint8_t value, uint16_t, void *user) {
    auto *log = static_cast<AccessLog *>(user);
    log->calls++;
    if (value % 2 != 0) return false;
    log->asked.push_back(InspectAccessCycles());
    return true;
}

static void after_access(uint16_t addr, uint8_t value, uint16_t pc, void *user) {
    auto *log = static_cast<AccessLog *>(user);
    log->after.push_back(InspectCycles());
    log->hits.push_back({addr, value, pc});
}

TEST_F(InspectPoints, AnAccessCallbackIsGivenTheCyclesAtTheEndOfItsInstruction) {
    AccessLog log;
    int h = InspectAddAccess(InspectWrite, Label("ticks"), Label("ticks"), even_values,
                             after_access, &log);
    ASSERT_NE(h, 0);
    RunFrames(6);
    EXPECT_EQ(log.calls, 6) << "one write of ticks a frame";
    ASSERT_EQ(log.hits.size(), 3u) << "every other one asked for";
    EXPECT_EQ(log.after, log.asked);
    for (const Hit &hit : log.hits) {
        EXPECT_EQ(hit.addr, Label("ticks"));
        EXPECT_EQ(hit.pc, Label("bump"));
        EXPECT_EQ(hit.value % 2, 0);
    }
    EXPECT_EQ(InspectRemoveAccess(h), 1);
    EXPECT_EQ(InspectRemoveAccess(h), 0) << "a handle is removed once";
    EXPECT_EQ(Checked6502, 0) << "with nothing set the plain loop runs again";
}

TEST_F(InspectPoints, AStopEndsTheRunAndTheNextRunGoesOnWithoutAHitAgain) {
    std::vector<Hit> hits;
    InspectAdd(InspectExec, Label("bump"), Label("bump"), record_and_stop, &hits);
    uint32_t frame = Frame();
    EXPECT_EQ(RunFrames(10), 0u) << "stopped inside the first frame";
    EXPECT_EQ(CPU.PC, Label("bump")) << "before the instruction at the breakpoint";
    EXPECT_EQ(hits.size(), 1u);
    uint8_t ticks = Peek(Label("ticks"));
    EXPECT_EQ(RunFrames(1), 1u) << "the stop asked for one run only";
    EXPECT_EQ(Peek(Label("ticks")), static_cast<uint8_t>(ticks + 1)) << "inc ticks ran once";
    EXPECT_EQ(hits.size(), 1u) << "the breakpoint is not hit again for the same instruction";
    EXPECT_EQ(Frame(), frame + 1);
}

static void count_step(M6502 *, void *user) { ++*static_cast<uint64_t *>(user); }
static void count_step_nothing(M6502 *, void *) {}

TEST_F(InspectPoints, AStepCallbackSeesEveryInstruction) {
    uint64_t steps = 0;
    int h = InspectAddStep(count_step, &steps);
    uint64_t before = InspectInstructions();
    RunFrames(2);
    EXPECT_GT(steps, 1000u);
    EXPECT_EQ(InspectInstructions() - before, steps);
    EXPECT_EQ(InspectRemoveStep(h), 1);
    RunFrames(1);
    EXPECT_GT(InspectInstructions() - before, steps + 1000) << "the plain loop counts on";
}

// The instruction point K is the same machine whichever way the run gets there: straight from
// power-on, in legs through frame points, or with the plain loop up to a frame and the checked
// loop after it; and a breakpoint's count is K there.
TEST(ExactPoints, AnInstructionPointIsTheSameMachineByEveryRoad) {
    MachineSession m;
    ASSERT_TRUE(MachineStartRom("script_probe"));
    ASSERT_EQ(RunFrames(12), 12u);
    const uint64_t k = MachinePointInstruction() + 777; // inside frame 13
    ASSERT_TRUE(InspectRunToInstruction(k));
    EXPECT_EQ(MachinePointInstruction(), k);
    EXPECT_EQ(MachinePointFrame(), 12u);
    const std::string legs = StateSave();
    EXPECT_FALSE(InspectRunToInstruction(k - 1)) << "a point behind is not reached again";
    EXPECT_TRUE(InspectRunToInstruction(k)) << "the point the machine is at";
    MachineStop();

    ASSERT_TRUE(MachineStartRom("script_probe"));
    ASSERT_TRUE(InspectRunToInstruction(k));
    EXPECT_TRUE(StateSave() == legs) << "straight from power-on";
    ASSERT_EQ(RunFrames(1), 1u);
    const uint64_t frame13 = MachinePointInstruction();
    MachineStop();

    ASSERT_TRUE(MachineStartRom("script_probe"));
    ASSERT_EQ(RunFrames(13), 13u);
    EXPECT_EQ(MachinePointInstruction(), frame13) << "the plain loop counts as the checked one";
}

// The per-address count of points behind the core's map is wide enough for any number of
// points: 65,536 on one address (a count of 16 bits wraps to 0 there) are each called.
TEST_F(InspectPoints, EveryOneOfManyBreakpointsOnOneAddressIsCalled) {
    std::vector<Hit> hits;
    std::vector<int> handles;
    for (int i = 0; i < 65536; i++)
        handles.push_back(InspectAdd(InspectExec, Label("irq"), Label("irq"), record, &hits));
    ASSERT_EQ(RunFrames(1), 1u);
    EXPECT_EQ(hits.size(), 65536u) << "one frame interrupt, every breakpoint called once";
    for (int h : handles)
        ASSERT_EQ(InspectRemove(h), 1);
    EXPECT_EQ(Checked6502, 0);
}

// A callback that removes a later point of the same address: the removed one is not called any
// more. Step handles stay unique, and removed handles stay removed, after the lists drop their
// removed entries.
struct Juggle {
    int victim;
    int calls;
};

static void remove_victim(uint16_t, uint8_t, uint16_t, void *user) {
    Juggle *j = static_cast<Juggle *>(user);
    j->calls++;
    if (j->victim) InspectRemove(j->victim);
    j->victim = 0;
}

TEST_F(InspectPoints, ACallbackMayRemoveAnotherPointWhileThePointsAreWalked) {
    Juggle j{0, 0};
    std::vector<Hit> victim_hits;
    int first = InspectAdd(InspectExec, Label("irq"), Label("irq"), remove_victim, &j);
    j.victim = InspectAdd(InspectExec, Label("irq"), Label("irq"), record, &victim_hits);
    int victim = j.victim;
    ASSERT_EQ(RunFrames(3), 3u);
    EXPECT_EQ(j.calls, 3);
    EXPECT_TRUE(victim_hits.empty()) << "removed before its turn in the first walk";
    EXPECT_EQ(InspectRemove(victim), 0);
    std::vector<int> seen;
    for (int i = 0; i < 100; i++) {
        int h = InspectAddStep(count_step_nothing, nullptr);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), h), 0) << "a handle is never given twice";
        seen.push_back(h);
        EXPECT_EQ(InspectRemoveStep(h), 1);
        EXPECT_EQ(InspectRemoveStep(h), 0);
    }
    EXPECT_EQ(InspectRemove(first), 1);
    EXPECT_EQ(Checked6502, 0);
}

// Opcode and boundary events, few or many of a kind: each live one is called in handle order,
// and one removed by another's callback is not called again, not even later in the same walk.
struct EventLog {
    std::vector<int> calls; // the events' indexes, in the order they were called
    std::vector<int> handles;
    bool removed = false; // event 0 has removed the last one
};
struct EventUser {
    EventLog *log;
    int index;
};

static void log_event(M6502 *, void *user) {
    EventUser *u = static_cast<EventUser *>(user);
    u->log->calls.push_back(u->index);
    if (u->index == 0 && !u->log->removed && u->log->handles.size() > 1) {
        EXPECT_EQ(InspectRemoveEvent(u->log->handles.back()), 1);
        u->log->removed = true;
    }
}

TEST_F(InspectPoints, EventsAreCalledInHandleOrderAndARemovedOneNoMore) {
    uint8_t ops[256] = {};
    ops[Peek(Label("bump"))] = 1; // inc ticks, once a frame
    for (bool boundary : {false, true}) {
        for (int n : {1, 2, 4, 5, 7}) {
            SCOPED_TRACE(testing::Message()
                         << (boundary ? "boundary" : "opcode") << " events: " << n);
            EventLog log;
            std::vector<EventUser> users(static_cast<size_t>(n));
            for (int i = 0; i < n; i++) {
                users[static_cast<size_t>(i)] = {&log, i};
                log.handles.push_back(boundary ? InspectAddBoundary(log_event, &users[i])
                                               : InspectAddOpcodes(ops, log_event, &users[i]));
            }
            ASSERT_EQ(RunFrames(3), 3u);
            // Every walk calls 0..n-1 in turn, except the last one from the first walk on.
            const int live = n > 1 ? n - 1 : 1;
            ASSERT_GE(log.calls.size(), static_cast<size_t>(3 * live));
            ASSERT_EQ(log.calls.size() % static_cast<size_t>(live), 0u);
            for (size_t i = 0; i < log.calls.size(); i++)
                EXPECT_EQ(log.calls[i], static_cast<int>(i % static_cast<size_t>(live)));
            if (!boundary) {
                EXPECT_EQ(log.calls.size(), static_cast<size_t>(3 * live)) << "one inc a frame";
            }
            for (int i = 0; i < live; i++)
                EXPECT_EQ(InspectRemoveEvent(log.handles[static_cast<size_t>(i)]), 1);
            EXPECT_EQ(Checked6502, 0);
        }
    }
}

// Two access callbacks of one kind on overlapping ranges: each is given the accesses of its own.
TEST_F(InspectPoints, AccessCallbacksOfOneKindEachSeeTheirOwnRange) {
    AccessLog ticks, page;
    int h1 = InspectAddAccess(InspectWrite, Label("ticks"), Label("ticks"), even_values,
                              after_access, &ticks);
    int h2 = InspectAddAccess(InspectWrite, 0x0000, 0x00FF, even_values, after_access, &page);
    RunFrames(6);
    EXPECT_EQ(ticks.calls, 6);
    EXPECT_EQ(ticks.hits.size(), 3u);
    EXPECT_EQ(ticks.after, ticks.asked);
    EXPECT_GE(page.calls, 6) << "the zero page's writes, ticks' among them";
    EXPECT_EQ(page.after, page.asked);
    EXPECT_EQ(InspectRemoveAccess(h2), 1);
    RunFrames(2);
    EXPECT_EQ(ticks.calls, 8) << "the one left goes on alone";
    EXPECT_EQ(InspectRemoveAccess(h1), 1);
}

// The count runs on smoothly through lines, blanks and frames: from one instruction's start to
// the next, the instruction's own cycles (2 to 7, an interrupt's entry 7 more), the cycles an
// instruction ran past its period's end (Overrun6502) put back.
struct Clock {
    uint64_t last = 0;
    bool started = false;
    int bad = 0;
};

static void check_clock(M6502 *, void *user) {
    Clock *c = static_cast<Clock *>(user);
    const uint64_t now = InspectCycles() + Overrun6502;
    if (c->started && (now - c->last < 2 || now - c->last > 14)) c->bad++;
    c->last = now;
    c->started = true;
}

TEST_F(InspectPoints, TheCycleCountGrowsByEachInstructionsCyclesAcrossLinesAndFrames) {
    Clock clock;
    int h = InspectAddStep(check_clock, &clock);
    ASSERT_EQ(RunFrames(3), 3u);
    EXPECT_EQ(clock.bad, 0);
    EXPECT_EQ(InspectRemoveStep(h), 1);
}

} // namespace
