// The machine's life cycle on the whole machine: a load after another run starts from exactly
// the state of the first load, and a run split into parts by the frame calls is the same run as
// one call, down to the picture and the sound.
#include <SDL.h>

#include <cstring>
#include <vector>

#include "M6502.h"
#include "machine.h"
#include "machine_harness.h"
#include "sn76496.h"
#include "zenbo.h"

namespace {

// What a run leaves behind: memories, picture, sound, CPU registers and the frame count.
struct Snapshot {
    std::vector<uint8_t> ram, vram;
    uint64_t screen;
    std::vector<int16_t> audio;
    std::vector<uint32_t> shown; // the frames presented
    uint8_t a, x, y, s, p;
    uint16_t pc;
    uint32_t frame;
};

Snapshot snapshot(const std::vector<uint32_t> &shown) {
    return {std::vector<uint8_t>(RAM, RAM + 0x10000),
            std::vector<uint8_t>(VRAM, VRAM + VRAMSize),
            ScreenHash(),
            AudioSamples(),
            shown,
            CPU.A,
            CPU.X,
            CPU.Y,
            CPU.S,
            CPU.P,
            CPU.PC,
            Frame()};
}

void expect_same(const Snapshot &a, const Snapshot &b) {
    EXPECT_EQ(a.frame, b.frame);
    EXPECT_TRUE(a.ram == b.ram) << "RAM differs";
    EXPECT_TRUE(a.vram == b.vram) << "VRAM differs";
    EXPECT_EQ(a.screen, b.screen) << "the picture differs";
    EXPECT_TRUE(a.audio == b.audio) << "the sound differs";
    EXPECT_EQ(a.shown, b.shown) << "other frames were presented";
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.s, b.s);
    EXPECT_EQ(a.p, b.p);
}

// The demo cartridge with sound collected, one frame in three drawn, so that the frame count,
// the skip counter, the key matrix and the sound chip all carry over between frames.
MachineConfig demo_config() {
    MachineConfig cfg;
    cfg.uperiod = 3;
    cfg.audio = true;
    return cfg;
}

// The demo for 200 frames, turning to its next page with Return (released at frame 60) and
// going back with Backspace, in runs of the given lengths.
Snapshot run_demo(const std::vector<uint32_t> &parts) {
    if (!MachineStart(BuildPath("roms/CART.ROM"), demo_config())) return {};
    std::vector<uint32_t> shown;
    OnScreen([&](uint32_t frame) { shown.push_back(frame); });
    KeyDown(50, SDLK_RETURN);
    KeyUp(60, SDLK_RETURN);
    KeyDown(120, SDLK_BACKSPACE);
    KeyUp(125, SDLK_BACKSPACE);
    for (uint32_t n : parts)
        EXPECT_EQ(RunFrames(n), n);
    OnScreen(nullptr);
    return snapshot(shown);
}

// Leaves as much machine state as it can away from its start values: the tone cartridge's sound
// chip writes, held keys, a half-written control pair, moved address counters and counters.
void leave_the_machine_dirty() {
    MachineConfig cfg;
    cfg.uperiod = 7;
    cfg.hperiod = 200;
    cfg.verbose = 4;
    ASSERT_TRUE(MachineStartRom("tone", cfg));
    KeyDown(2, SDLK_LEFT);
    KeyDown(3, SDLK_F2); // the soundtrack log flag
    KeyDown(4, SDLK_a);
    RunFrames(10);
    Wr6502(0x3000, 0x55);  // data port: the write address moves
    Rd6502(0x2000);        // data port: the read address moves
    Wr6502(0x3001, 0x12);  // the first byte of a control pair is held
    Wr6502(0x1001, 0x04);  // PIA port A to its port register
    Wr6502(0x1000, 0x07);  // row 7 selected
    SN76496Write(0, 0xE5); // white noise
    CPU.TrapAddr = 0x1234;
    // Nothing the machine code does reaches these directly; scribbled in case a load forgets one.
    CurLine = 100;
    UCount = 5;
    BootName = "elsewhere.rom";
    CartSize = 77;
    RunFrames(3);
}

TEST(LifeCycle, ASecondLoadAfterARunStartsFromTheSameState) {
    MachineSession m;
    Snapshot first = run_demo({200});
    ASSERT_EQ(first.frame, 200u);
    leave_the_machine_dirty();
    Snapshot second = run_demo({200});
    expect_same(first, second);
}

TEST(LifeCycle, ARunSplitIntoPartsEqualsOneRun) {
    MachineSession m;
    Snapshot whole = run_demo({200});
    ASSERT_EQ(whole.frame, 200u);
    // Parts ending on drawn and skipped frames, on a key event's frame and one frame long.
    Snapshot split = run_demo({1, 49, 1, 9, 61, 4, 75});
    expect_same(whole, split);
}

TEST(LifeCycle, RunFramesReturnsAtTheLastFramesBlankStep) {
    MachineSession m;
    ASSERT_TRUE(MachineStartRom("machine_irq"));
    EXPECT_EQ(MachineRunFrames(0), 0u);
    EXPECT_EQ(MachineFrame, 0u) << "no frames asked, none run";
    EXPECT_EQ(MachineRunFrames(3), 3u);
    EXPECT_EQ(MachineFrame, 3u);
    EXPECT_EQ(MachineEnd, RunEndFrames);
    EXPECT_EQ(CurLine, VisibleLines) << "stopped at the vertical-blank step";
    EXPECT_EQ(MachineFrameLimit, 0u) << "the limit does not outlive the call";
}

TEST(LifeCycle, RunFramesWithoutAPracticalLimitRunsUntilTheRunEnds) {
    MachineSession m;
    ASSERT_TRUE(MachineStartRom("machine_irq"));
    ASSERT_EQ(RunFrames(3), 3u);
    KeyDown(10, SDLK_F12);
    EXPECT_EQ(MachineRunFrames(UINT32_MAX), 7u) << "the frame limit must not wrap around";
    EXPECT_EQ(MachineEnd, RunEndExit);
    EXPECT_EQ(MachineRunFrames(5), 0u) << "a run ended by F12 does not resume";
}

} // namespace

namespace {

// The settings' defaults are the globals' start values, so that a start with the default
// settings is the machine as MachineDefaults leaves it.
TEST(LifeCycle, TheDefaultSettingsAreTheStartValues) {
    MachineDefaults();
    const MachineSettings s;
    EXPECT_STREQ(s.boot, BootName);
    EXPECT_EQ(s.verbose, Verbose);
    EXPECT_EQ(s.hperiod, HPeriod);
    EXPECT_EQ(s.vperiod, VPeriod);
    EXPECT_EQ(s.uperiod, UPeriod);
    EXPECT_EQ(s.trapAddr, CPU.TrapAddr);
}

} // namespace
