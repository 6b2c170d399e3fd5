// The cycle profiler on the whole machine: the profile fixture's routines against the 6502's
// published cycle counts, calls with interrupts inside them against what breakpoints measure,
// and the frame budget with idle loops found by their shape or named.
#include "profile.h"

#include <map>
#include <string>

#include "labels.h"
#include "machine_harness.h"
#include "monitor.h"

namespace {

class Profile : public ::testing::Test {
  protected:
    void start(const std::string &rom) {
        ASSERT_TRUE(MachineStartRom(rom));
        LabelsClear();
        std::string error;
        ASSERT_TRUE(LabelsRead(BuildPath("tests/roms/" + rom + ".lbl").c_str(), &error)) << error;
        ProfileIdleClear();
        ProfileStart();
    }
    void TearDown() override {
        ProfileStop();
        ProfileIdleClear();
        InspectClear();
        LabelsClear();
        MachineStop();
    }
    // The rows by routine name.
    static std::map<std::string, ProfileRow> rows() {
        std::map<std::string, ProfileRow> by;
        for (const ProfileRow &r : ProfileRows())
            by[r.routine] = r;
        return by;
    }
    // What breakpoints at a call's JSR (label main) and at the instruction after it (label after)
    // measure: the cycles of the calls done, summed. The run stops once done(calls) says so.
    struct Calls {
        uint64_t at = 0, total = 0, calls = 0;
        bool inside = false; // between the two
        bool (*done)(uint64_t calls) = nullptr;
    };
    static void measure(Calls &m) {
        InspectAdd(
            InspectExec, Label("main"), Label("main"),
            [](uint16_t, uint8_t, uint16_t, void *u) {
                auto *m = static_cast<Calls *>(u);
                m->at = InspectCycles();
                m->inside = true;
            },
            &m);
        InspectAdd(
            InspectExec, Label("after"), Label("after"),
            [](uint16_t, uint8_t, uint16_t, void *u) {
                auto *m = static_cast<Calls *>(u);
                m->total += InspectCycles() - m->at;
                m->inside = false;
                if (m->done(++m->calls)) InspectStop();
            },
            &m);
    }
};

// Cycle counts of the fixture's routines, from the published timings (see profile_calls.asm).
constexpr uint64_t Leaf = 28, Outer = 68, OuterOwn = 12, Irq = 141, IrqOwn = 45;

TEST_F(Profile, RoutinesCountTheirPublishedCyclesAndCalls) {
    start("profile_calls");
    ASSERT_EQ(RunFrames(20), 20u);
    uint64_t ticks = Peek(Label("ticks"));
    ASSERT_GT(ticks, 10u) << "the frame interrupt runs from the cartridge's start";
    std::map<std::string, ProfileRow> by = rows();
    ASSERT_TRUE(by.count("leaf") && by.count("outer") && by.count("irq") && by.count("busy"));
    EXPECT_EQ(by["leaf"].calls, 3 * ticks);
    EXPECT_EQ(by["leaf"].inclusive, Leaf * 3 * ticks);
    EXPECT_EQ(by["leaf"].exclusive, Leaf * 3 * ticks);
    EXPECT_EQ(by["outer"].calls, ticks);
    EXPECT_EQ(by["outer"].inclusive, Outer * ticks);
    EXPECT_EQ(by["outer"].exclusive, OuterOwn * ticks);
    EXPECT_TRUE(by["irq"].interrupt) << "named by the handler the boot ROM passes it on to";
    EXPECT_EQ(by["irq"].calls, ticks);
    EXPECT_EQ(by["irq"].inclusive, Irq * ticks);
    EXPECT_EQ(by["irq"].exclusive, IrqOwn * ticks);
    EXPECT_FALSE(by["busy"].interrupt);
    EXPECT_EQ(by.count("never"), 0u) << "a routine never called has no row";
}

// busy is measured with breakpoints at its JSR and at the instruction after it, less the
// handler's cycles for each interrupt taken in between: the profile must say the same.
TEST_F(Profile, ACallWithInterruptsInsideMatchesWhatBreakpointsMeasure) {
    start("profile_calls");
    struct Measure : Calls {
        uint64_t irqs = 0;
    } m;
    m.done = [](uint64_t calls) { return calls == 3; };
    measure(m);
    InspectAdd(
        InspectExec, Label("irq"), Label("irq"),
        [](uint16_t, uint8_t, uint16_t, void *u) {
            auto *m = static_cast<Measure *>(u);
            if (m->inside) m->irqs++;
        },
        &m);
    InspectStopClear();
    MachineRunFrames(20);
    ASSERT_TRUE(InspectStopped) << "three calls of busy end within 20 frames";
    ASSERT_GE(m.irqs, 3u) << "each call of busy spans a frame's end";
    std::map<std::string, ProfileRow> by = rows();
    EXPECT_EQ(by["busy"].calls, 3u);
    EXPECT_EQ(by["busy"].inclusive, m.total - Irq * m.irqs);
    EXPECT_EQ(by["busy"].exclusive, by["busy"].inclusive) << "busy calls nothing";
}

// A routine called back to back, whose RTS ends at every place in the periods in turn, the ends
// of periods included: the profile says what breakpoints at its JSR and at the instruction after
// it measure.
TEST_F(Profile, ReturnsAtTheEndsOfPeriodsMatchWhatBreakpointsMeasure) {
    start("profile_returns");
    Calls m;
    m.done = [](uint64_t) { return MachineFrame >= 6; }; // with no call of leaf open
    measure(m);
    InspectStopClear();
    MachineRunFrames(20);
    ASSERT_TRUE(InspectStopped);
    std::map<std::string, ProfileRow> by = rows();
    ASSERT_GT(m.calls, 1000u) << "calls across hundreds of periods";
    EXPECT_EQ(by["leaf"].calls, m.calls);
    EXPECT_EQ(by["leaf"].inclusive, m.total);
    EXPECT_EQ(by["leaf"].exclusive, m.total);
}

TEST_F(Profile, FoldedStacksGiveEachPathItsOwnCycles) {
    start("profile_calls");
    ASSERT_EQ(RunFrames(10), 10u);
    uint64_t ticks = Peek(Label("ticks"));
    std::map<std::string, uint64_t> folded;
    for (const std::string &line : ProfileFolded()) {
        size_t space = line.rfind(' ');
        folded[line.substr(0, space)] = std::stoull(line.substr(space + 1));
    }
    EXPECT_EQ(folded["irq"], IrqOwn * ticks) << "an interrupt entry starts a path of its own";
    EXPECT_EQ(folded["irq;outer"], OuterOwn * ticks);
    EXPECT_EQ(folded["irq;outer;leaf"], 2 * Leaf * ticks);
    EXPECT_EQ(folded["irq;leaf"], Leaf * ticks);
    bool rootBusy = false;
    for (const auto &[path, cycles] : folded)
        rootBusy |= path.size() > 5 && path.compare(path.size() - 5, 5, ";busy") == 0;
    EXPECT_TRUE(rootBusy) << "busy is called from the root";
}

// machine_irq idles in `done jmp done`; its handler takes, by the published timings: entry 7,
// JMP (CART_IRQ) 5, PHA 3, INC zp 5, BNE taken 3, LDA abs 4, STA zp 3, PLA 4, RTI 6 = 40.
TEST_F(Profile, FrameBudgetLeavesOutAnIdleLoopFoundByItsShape) {
    start("machine_irq");
    ASSERT_EQ(RunFrames(5), 5u); // the boot ROM's clearing frames
    ProfileReset();
    ASSERT_EQ(RunFrames(50), 50u);
    ProfileFrameStats st = ProfileFrames();
    EXPECT_EQ(st.frames, 50u);
    EXPECT_FALSE(st.namedIdle);
    EXPECT_EQ(st.max, 40u);
    EXPECT_EQ(st.p99, 40u);
    EXPECT_DOUBLE_EQ(st.mean, 40.0);
    EXPECT_EQ(st.period, 40000u);
}

// With busy named idle, a frame's busy cycles are the handler's 141 and, in a frame where busy
// returns, the 3 of JMP main.
TEST_F(Profile, FrameBudgetLeavesOutTheNamedIdleRoutines) {
    start("profile_calls");
    ProfileIdleAdd(Label("busy"));
    ASSERT_EQ(RunFrames(5), 5u);
    ProfileReset();
    ASSERT_EQ(RunFrames(40), 40u);
    ProfileFrameStats st = ProfileFrames();
    EXPECT_TRUE(st.namedIdle);
    EXPECT_EQ(st.frames, 40u);
    EXPECT_EQ(st.max, Irq + 3);
    EXPECT_GE(st.mean, static_cast<double>(Irq));
    EXPECT_LE(st.mean, static_cast<double>(Irq + 3));
}

TEST_F(Profile, ResetClearsTheFiguresAndKeepsTheOpenCalls) {
    start("profile_calls");
    ASSERT_EQ(RunFrames(10), 10u);
    ProfileReset();
    std::map<std::string, ProfileRow> by = rows();
    EXPECT_EQ(by.count("leaf"), 0u) << "nothing ran since the reset";
    ASSERT_EQ(by.count("busy"), 1u) << "the open call of busy goes on counting";
    EXPECT_EQ(by["busy"].calls, 1u);
    EXPECT_EQ(by["busy"].inclusive, 0u);
}

} // namespace
