// Idle loops that the CPU core skips leave the machine exactly as running them would: the test
// cartridge machine_idle waits in each way it knows, and at the end of every frame the RAM,
// video memory, registers, cycle budget, instruction count, VDP status, picture and sound are
// the same with the skipping on and off. The phases that wait in an idle loop are skipped.
#include <SDL.h>

#include <cstring>
#include <vector>

#include "M6502.h"
#include "coverage.h"
#include "headless.h"
#include "lint.h"
#include "machine_harness.h"
#include "monitor.h"
#include "profile.h"
#include "zenbo.h"

namespace {

// FNV-1a 64 over bytes, folded into h.
uint64_t fnv(uint64_t h, const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

struct FrameEnd {
    uint64_t memory, screen, sound, instructions;
    uint8_t a, p, x, y, s, status;
    uint16_t pc;
    int32_t cycles_left;
    uint8_t phase;
    uint64_t skipped; // idle iterations skipped in this frame
    bool operator==(const FrameEnd &o) const {
        return memory == o.memory && screen == o.screen && sound == o.sound &&
               instructions == o.instructions && a == o.a && p == o.p && x == o.x && y == o.y &&
               s == o.s && status == o.status && pc == o.pc && cycles_left == o.cycles_left;
    }
};

constexpr uint32_t Frames = 60;
constexpr uint32_t TabDown = 20, TabUp = 24; // phase 3 waits for the key

std::vector<FrameEnd> run_idle_cartridge(bool skip) {
    IdleSkip6502 = skip;
    std::vector<FrameEnd> ends;
    MachineSession session;
    MachineConfig cfg;
    cfg.audio = true;
    if (!MachineStartRom("machine_idle", cfg)) {
        ADD_FAILURE() << "machine_idle not loaded";
        return ends;
    }
    KeyDown(TabDown, SDLK_TAB);
    KeyUp(TabUp, SDLK_TAB);
    const uint16_t phase = Label("phase");
    for (uint32_t f = 1; f <= Frames; f++) {
        uint64_t skipped = IdleSkipped6502;
        RunFrames(1);
        FrameEnd e{};
        e.memory = fnv(fnv(14695981039346656037ull, RAM, 0x10000), VRAM, VRAMSize);
        e.screen = ScreenHash();
        const std::vector<int16_t> &audio = AudioSamples();
        e.sound =
            fnv(14695981039346656037ull, audio.data() + audio.size() - HeadlessSamplesPerFrame,
                HeadlessSamplesPerFrame * sizeof(int16_t));
        e.instructions = Instructions6502;
        e.a = CPU.A, e.p = CPU.P, e.x = CPU.X, e.y = CPU.Y, e.s = CPU.S, e.pc = CPU.PC;
        e.cycles_left = CPU.CyclesLeft;
        e.status = VDPStatus;
        e.phase = Peek(phase);
        e.skipped = IdleSkipped6502 - skipped;
        ends.push_back(e);
    }
    EXPECT_EQ(Result(), 0) << "the cartridge went through all its phases";
    IdleSkip6502 = 1;
    return ends;
}

TEST(IdleLoops, EveryFrameEndsAsWithoutSkipping) {
    std::vector<FrameEnd> skipping = run_idle_cartridge(true);
    std::vector<FrameEnd> running = run_idle_cartridge(false);
    ASSERT_EQ(skipping.size(), Frames);
    ASSERT_EQ(running.size(), Frames);
    for (uint32_t f = 0; f < Frames; f++)
        EXPECT_TRUE(skipping[f] == running[f])
            << "frame " << f + 1 << ", phase " << int(running[f].phase);
    // Each waiting phase that spans a whole frame was skipped in it; nothing is ever skipped
    // with the skipping off.
    uint64_t by_phase[8] = {};
    for (const FrameEnd &e : skipping)
        if (e.phase < 8) by_phase[e.phase] += e.skipped;
    for (int phase : {1, 2, 3, 4, 6, 7})
        EXPECT_GT(by_phase[phase], 0u) << "phase " << phase;
    for (const FrameEnd &e : running)
        EXPECT_EQ(e.skipped, 0u);
}

// The profile, the coverage and the lint run in the checked loop, which skips the idle loops
// that none of them asks to see instruction by instruction: what they report is what they
// report with every instruction run.
struct Inspected {
    std::vector<uint64_t> exec, read, written;
    std::vector<std::string> rows;
    uint64_t frameMax, frameP99;
    uint32_t frames, lint;
    uint64_t skipped;
};

Inspected inspect_idle_cartridge(bool skip) {
    IdleSkip6502 = skip;
    Inspected in{};
    MachineSession session;
    if (!MachineStartRom("machine_idle")) {
        ADD_FAILURE() << "machine_idle not loaded";
        return in;
    }
    KeyDown(TabDown, SDLK_TAB);
    KeyUp(TabUp, SDLK_TAB);
    ProfileIdleClear();
    ProfileStart();
    CoverageStart();
    LintStart(nullptr);
    const uint64_t skipped = IdleSkipped6502;
    RunFrames(Frames);
    in.skipped = IdleSkipped6502 - skipped;
    for (uint32_t a = 0; a <= 0xFFFF; a++) {
        in.exec.push_back(CoverageExecuted(static_cast<uint16_t>(a)));
        in.read.push_back(CoverageRead(static_cast<uint16_t>(a)));
        in.written.push_back(CoverageWritten(static_cast<uint16_t>(a)));
    }
    for (const ProfileRow &r : ProfileRows())
        in.rows.push_back(r.routine + " " + std::to_string(r.calls) + " " +
                          std::to_string(r.inclusive) + " " + std::to_string(r.exclusive));
    ProfileFrameStats st = ProfileFrames();
    in.frames = st.frames;
    in.frameMax = st.max;
    in.frameP99 = st.p99;
    in.lint = LintCount();
    EXPECT_EQ(Result(), 0) << "the cartridge went through all its phases";
    LintStop();
    CoverageStop();
    ProfileStop();
    InspectClear();
    IdleSkip6502 = 1;
    return in;
}

TEST(IdleLoops, TheInspectionToolsReportAsWithoutSkipping) {
    Inspected skipping = inspect_idle_cartridge(true);
    Inspected running = inspect_idle_cartridge(false);
    EXPECT_GT(skipping.skipped, 0u) << "idle loops are skipped with the tools on";
    EXPECT_EQ(running.skipped, 0u);
    EXPECT_TRUE(skipping.exec == running.exec) << "instruction starts by address";
    EXPECT_TRUE(skipping.read == running.read) << "reads by address";
    EXPECT_TRUE(skipping.written == running.written) << "writes by address";
    EXPECT_EQ(skipping.rows, running.rows);
    EXPECT_EQ(skipping.frames, running.frames);
    EXPECT_EQ(skipping.frameMax, running.frameMax);
    EXPECT_EQ(skipping.frameP99, running.frameP99);
    EXPECT_EQ(skipping.lint, running.lint);
}

} // namespace
