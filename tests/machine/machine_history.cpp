// The history on the whole machine: going back to instruction boundaries and frame ends gives
// the very states the run had there (compared as whole save states, picture and sound chip
// included), across frames, interrupts and key events; reverse-continue finds the latest
// breakpoint or watchpoint call; the start of the window bounds every way back; a change made
// between runs is kept; and running on from the past takes the same way again.
#include <SDL.h>

#include <map>
#include <string>
#include <vector>

#include "M6502.h"
#include "history.h"
#include "machine.h"
#include "machine_harness.h"
#include "monitor.h"
#include "replay.h"
#include "state.h"
#include "zenbo.h"

namespace {

// Stops the run at the boundary at count *user.
void stop_at_count(M6502 *, void *user) {
    if (Instructions6502 >= *static_cast<uint64_t *>(user)) InspectStop();
}

// Runs forward to the boundary at count k (the machine is before it).
void run_to_count(uint64_t k) {
    int step = InspectAddStep(stop_at_count, &k);
    while (Instructions6502 < k && !ExitNow) {
        InspectStopClear();
        MachineRun();
    }
    InspectRemoveStep(step);
}

// The demo with sound, every frame drawn, a few key presses by the host's script: the ship
// moves and the page changes.
bool start_demo(const std::vector<std::pair<uint32_t, int>> &downs = {}, uint8_t uperiod = 1) {
    MachineConfig cfg;
    cfg.audio = true;
    cfg.uperiod = uperiod;
    if (!MachineStart(BuildPath("roms/CART.ROM"), cfg)) return false;
    for (auto [frame, sym] : downs) {
        KeyDown(frame, sym);
        KeyUp(frame + 6, sym);
    }
    HistorySetWindow(HistoryDefaultFrames);
    return true;
}

struct HistoryTest : ::testing::Test {
    MachineSession session;
    void TearDown() override {
        HistorySetWindow(0);
        InspectClear();
    }
};

// Counts spread over frames 40 to 70 of the demo, with the keys at 45 and 60 among them.
std::vector<uint64_t> spread_counts(uint64_t from, uint64_t to, int n) {
    std::vector<uint64_t> k;
    for (int i = 0; i < n; i++)
        k.push_back(from + (to - from) * i / (n - 1));
    return k;
}

TEST_F(HistoryTest, StepBackReachesEveryBoundaryExactly) {
    ASSERT_TRUE(start_demo({{45, SDLK_RIGHT}, {60, SDLK_SPACE}, {62, SDLK_RETURN}}));
    RunFrames(40);
    uint64_t from = Instructions6502;
    RunFrames(30);
    std::vector<uint64_t> counts = spread_counts(from, Instructions6502, 25);
    counts.insert(counts.begin() + 1, from + 1);
    std::map<uint64_t, std::string> forward;
    MachineStart(BuildPath("roms/CART.ROM"), {}); // a fresh run records the same way again
    ASSERT_TRUE(start_demo({{45, SDLK_RIGHT}, {60, SDLK_SPACE}, {62, SDLK_RETURN}}));
    for (uint64_t k : counts) {
        run_to_count(k);
        forward[k] = StateSave();
    }
    size_t samples = AudioSamples().size();
    std::string end = StateSave();
    uint64_t now = Instructions6502;
    // Backwards one target after another, each from where the last landed.
    for (auto k = forward.rbegin(); k != forward.rend(); ++k) {
        uint64_t here = Instructions6502;
        EXPECT_EQ(HistoryStepBack(here - k->first), here - k->first);
        ASSERT_EQ(Instructions6502, k->first);
        EXPECT_TRUE(StateSave() == k->second) << "the state at count " << k->first;
    }
    EXPECT_EQ(AudioSamples().size(), samples) << "going back plays nothing";
    // Forwards again from the past: the recorded keys come back where they were.
    run_to_count(now);
    EXPECT_TRUE(StateSave() == end) << "running on from the past takes the same way";
}

TEST_F(HistoryTest, StepBackOneAfterEachOfManyInstructions) {
    ASSERT_TRUE(start_demo());
    RunFrames(20);
    // Around the frame's end and its interrupt: a few hundred boundaries one by one.
    std::vector<std::string> states;
    for (int i = 0; i < 300; i++) {
        uint64_t k = Instructions6502 + 1;
        run_to_count(k);
        states.push_back(StateSave());
    }
    for (int i = 298; i >= 0; i--) {
        ASSERT_EQ(HistoryStepBack(1), 1u);
        ASSERT_TRUE(StateSave() == states[i]) << "boundary " << i;
    }
}

// Drawn every frame, and one frame in three (the picture of a frame end then comes from a
// frame drawn before it).
TEST_F(HistoryTest, RewindReachesFrameEnds) {
    for (uint8_t uperiod : {1, 3}) {
        SCOPED_TRACE(uperiod);
        ASSERT_TRUE(start_demo({{12, SDLK_RIGHT}, {30, SDLK_RETURN}}, uperiod));
        std::map<uint32_t, std::string> ends;
        for (uint32_t f = 1; f <= 60; f++) {
            RunFrames(1);
            ends[f] = StateSave();
        }
        struct Case {
            uint32_t back, frame;
        };
        for (Case c : {Case{1, 59}, Case{9, 50}, Case{1, 49}, Case{17, 32}, Case{20, 12}}) {
            EXPECT_EQ(HistoryRewind(c.back), c.back);
            ASSERT_EQ(MachineFrame, c.frame);
            EXPECT_TRUE(StateSave() == ends[c.frame]) << "frame " << c.frame;
        }
        // From the middle of a frame, one frame back is that frame's start.
        RunFrames(3);
        run_to_count(Instructions6502 + 500);
        EXPECT_EQ(HistoryRewind(1), 1u);
        EXPECT_EQ(MachineFrame, 15u);
        EXPECT_TRUE(StateSave() == ends[15]);
    }
}

// The latest call before the end of each callback as a run that stops at every call rests.
struct Hit {
    uint64_t count;
    std::string state;
};

void stop_here(uint16_t, uint8_t, uint16_t, void *) { InspectStop(); }

// Runs to the end of frame `frames`, stopping at every call of a point; the hits, in order.
std::vector<Hit> hits_until(uint32_t frames) {
    std::vector<Hit> hits;
    while (MachineFrame < frames) {
        InspectStopClear();
        MachineRunFrames(frames - MachineFrame);
        if (InspectStopped) hits.push_back({Instructions6502, StateSave()});
    }
    return hits;
}

TEST_F(HistoryTest, ReverseContinueFindsTheLatestCall) {
    struct Case {
        InspectKind kind;
        const char *what;
    };
    for (Case c : {Case{InspectExec, "breakpoint"}, Case{InspectRead, "read watchpoint"},
                   Case{InspectWrite, "write watchpoint"}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MachineStartRom("machine_irq"));
        HistorySetWindow(HistoryDefaultFrames);
        // The handler's first instruction, and the counter it reads and writes.
        uint16_t at = c.kind == InspectExec ? Label("irq") : Label("irqs");
        int h = InspectAdd(c.kind, at, at, stop_here, nullptr);
        std::vector<Hit> hits = hits_until(40);
        ASSERT_GE(hits.size(), 30u);
        std::string end = StateSave();
        // Two calls back, each the one before; the run ends were between them.
        for (size_t back = 1; back <= 2; back++) {
            const Hit &want = hits[hits.size() - back];
            EXPECT_EQ(HistoryReverseContinue(), h);
            EXPECT_EQ(Instructions6502, want.count);
            EXPECT_TRUE(StateSave() == want.state);
        }
        // Going on stops at the next call again, then the run reaches the end as before.
        InspectStopClear();
        MachineRunFrames(40 - MachineFrame);
        EXPECT_EQ(Instructions6502, hits[hits.size() - 1].count);
        InspectRemove(h);
        MachineRunFrames(40 - MachineFrame);
        EXPECT_TRUE(StateSave() == end);
        HistorySetWindow(0);
        InspectClear();
    }
}

bool reject_all(int, void *) { return false; }

TEST_F(HistoryTest, TheWindowBoundsEveryWayBack) {
    ASSERT_TRUE(MachineStartRom("machine_irq"));
    HistorySetWindow(50);
    RunFrames(200);
    HistoryInfo info = HistoryStats();
    EXPECT_GE(info.firstFrame, 150u);
    EXPECT_LE(info.firstFrame, 151u);
    uint64_t now = Instructions6502;
    EXPECT_EQ(HistoryStepBack(now), now - info.firstInstruction) << "fewer at the start";
    EXPECT_EQ(MachineFrame, info.firstFrame);
    std::string start = StateSave();
    RunFrames(200 - MachineFrame);
    EXPECT_LE(HistoryRewind(1000), 50u);
    EXPECT_TRUE(StateSave() == start);
    RunFrames(200 - MachineFrame);
    int h = InspectAdd(InspectExec, Label("irq"), Label("irq"), stop_here, nullptr);
    EXPECT_EQ(HistoryReverseContinue(reject_all, nullptr), 0) << "no call is wanted";
    EXPECT_TRUE(StateSave() == start) << "it rests at the start of the window";
    InspectRemove(h);
    // The memory a minute of history takes stays small; the window can be turned off.
    EXPECT_LT(HistoryStats().bytes, 4u << 20);
    HistorySetWindow(0);
    EXPECT_EQ(HistoryStepBack(1), 0u);
    EXPECT_EQ(HistoryRewind(1), 0u);
}

TEST_F(HistoryTest, AChangeBetweenRunsIsKept) {
    ASSERT_TRUE(MachineStartRom("machine_irq"));
    HistorySetWindow(HistoryDefaultFrames);
    RunFrames(10);
    uint64_t before = Instructions6502;
    uint8_t was = RAM[0x0300];
    RAM[0x0300] = 0x5A; // a byte the cartridge never touches
    HistoryChanged(true);
    RunFrames(20);
    std::string end = StateSave();
    EXPECT_EQ(HistoryRewind(5), 5u);
    EXPECT_EQ(RAM[0x0300], 0x5A) << "after the change, the change is there";
    RunFrames(5);
    EXPECT_TRUE(StateSave() == end);
    HistoryStepBack(Instructions6502 - before + 100);
    EXPECT_EQ(RAM[0x0300], was) << "before the change, it is not";
}

// A recording played back in a fresh machine ends in the very state the run ended in; a key the
// host presses during the playback takes another way, which the next checksum finds.
TEST_F(HistoryTest, ARecordingPlaysBackExactly) {
    ASSERT_TRUE(start_demo({{20, SDLK_6}, {40, SDLK_RIGHT}, {70, SDLK_SPACE}}));
    HistoryRecordStart();
    RunFrames(120);
    run_to_count(Instructions6502 + 333);
    std::string bytes = ReplayBytes(HistoryRecorded()), end = StateSave();
    Replay r;
    std::string error;
    ASSERT_EQ(ReplayParse(bytes, &r, &error), ReplayOk) << error;
    EXPECT_EQ(r.inputs.size(), 6u);
    EXPECT_EQ(r.checks.size(), 2u) << "frames 50 and 100";
    for (bool extraKey : {false, true}) {
        SCOPED_TRACE(extraKey ? "a key of the host's own" : "the replay alone");
        ASSERT_TRUE(start_demo());
        if (extraKey) KeyDown(30, SDLK_LEFT);
        ASSERT_TRUE(HistoryPlay(r, &error)) << error;
        RunFrames(r.endFrame);
        run_to_count(r.endCount);
        EXPECT_EQ(HistoryDiverged(), extraKey ? 50u : 0u);
        if (!extraKey) {
            EXPECT_TRUE(StateSave() == end);
        }
    }
    ASSERT_TRUE(MachineStartRom("machine_irq"));
    EXPECT_FALSE(HistoryPlay(r, &error));
    EXPECT_NE(error.find("made with other ROMs"), std::string::npos) << error;
}

} // namespace
