// The frame scheduler on the whole machine: one frame interrupt per frame and only when R1 asks
// for it and no control-port pair is half written, the frame flag at every blank step, drawn
// frames by UPeriod, the blank interval, and F12 ending the run at its blank step.
#include <SDL.h>

#include <vector>

#include "headless.h"
#include "machine_harness.h"
#include "zenbo.h"
#include "zenbosdl.h"

namespace {

uint16_t irqs() { return PeekWord(Label("irqs")); }

// machine_irq idling at done with the display and the frame interrupt on.
bool start_irq_cart() { return MachineStartRom("machine_irq") && RunToDone(5) && Result() == 0; }

// A VDP register write through the control port, as the CPU makes it.
void vdp_register(uint8_t reg, uint8_t v) {
    Wr6502(0x3001, v);
    Wr6502(0x3001, 0x80 | reg);
}

TEST(FrameInterrupt, IsTakenOncePerFrameAndAcknowledgesTheFlag) {
    MachineSession m;
    ASSERT_TRUE(start_irq_cart());
    uint16_t before = irqs();
    ASSERT_EQ(RunFrames(10), 10u);
    EXPECT_EQ(irqs(), before + 10);
    EXPECT_TRUE(Peek(Label("status")) & 0x80) << "the handler sees the frame flag";
}

TEST(FrameInterrupt, RunSplitAtFrameLimitsBehavesAsOneRun) {
    std::vector<uint8_t> whole, split;
    {
        MachineSession m;
        ASSERT_TRUE(start_irq_cart());
        RunFrames(20);
        whole.assign(RAM, RAM + 0x1000);
    }
    {
        MachineSession m;
        ASSERT_TRUE(start_irq_cart());
        RunFrames(7);
        RunFrames(1);
        RunFrames(12);
        split.assign(RAM, RAM + 0x1000);
    }
    EXPECT_EQ(whole, split) << "a stop at a frame limit must not eat that frame's interrupt";
}

TEST(FrameInterrupt, R1Bit5OffRequestsNoneButTheFlagIsStillSet) {
    MachineSession m;
    ASSERT_TRUE(start_irq_cart());
    vdp_register(1, 0x80 | 0x40); // display on, frame interrupt off
    RunFrames(1);                 // takes the interrupt held from the stop before the write
    uint16_t before = irqs();
    for (int f = 0; f < 5; f++) {
        Rd6502(0x2001); // acknowledge
        ASSERT_EQ(RunFrames(1), 1u);
        EXPECT_TRUE(VDPStatus & 0x80) << "frame flag after blank step " << f;
    }
    EXPECT_EQ(irqs(), before);
}

TEST(FrameInterrupt, HalfWrittenControlPairRequestsNone) {
    MachineSession m;
    ASSERT_TRUE(MachineStartRom("machine_halfpair"));
    ASSERT_TRUE(RunToDone(5));
    RunFrames(3);
    EXPECT_EQ(irqs(), 0) << "no interrupt while the pair is half written";
    Wr6502(0x3001, 0x40); // the second byte: a write-address set-up
    RunFrames(3);
    EXPECT_EQ(irqs(), 2) << "two frames interrupt; the third's waits for the run to go on";
}

// The frames that are presented for each UPeriod.
struct UPeriodCase {
    uint8_t uperiod;
    std::vector<uint32_t> shown; // in the first 25 frames
};

TEST(Presentation, OneFrameInEveryUPeriodIsShown) {
    const UPeriodCase cases[] = {
        {1, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
             14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
        {2, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25}},
        {20, {1, 21}},
    };
    for (const UPeriodCase &c : cases) {
        MachineConfig cfg;
        cfg.uperiod = c.uperiod;
        MachineSession m;
        ASSERT_TRUE(MachineStartRom("machine_irq", cfg));
        std::vector<uint32_t> shown;
        OnScreen([&](uint32_t frame) { shown.push_back(frame); });
        RunFrames(25);
        EXPECT_EQ(shown, c.shown) << "UPeriod " << +c.uperiod;
    }
}

// The scheduler step by step: lines of HPeriod cycles, one blank step with the rest of the
// frame, and the interrupt only from the blank step.
TEST(Scheduler, OnlyTheBlankStepRequestsAnInterrupt) {
    MachineConfig cfg;
    cfg.hperiod = 215; // VPeriod is raised to 256 lines: 55040
    MachineSession m;
    ASSERT_TRUE(MachineStartRom("machine_irq", cfg));
    vdp_register(1, 0xE0);
    OldTimer = 0xFFFFFFF0u;
    sdl_set_state_ticks(OldTimer); // the pacing wait must see through the clock's wrap
    int requests = 0;
    for (int call = 0; call < 3 * StepsPerFrame; call++) {
        uint8_t code = Loop6502(&CPU);
        if (CurLine == VisibleLines) {
            EXPECT_EQ(code, IntIrq);
            EXPECT_EQ(CPU.LoopPeriod, 55040 - 192 * 215);
            requests++;
        } else {
            ASSERT_EQ(code, IntNone) << "line " << +CurLine;
            ASSERT_EQ(CPU.LoopPeriod, 215);
        }
    }
    EXPECT_EQ(requests, 3);
}

TEST(Scheduler, F12EndsTheRunAtItsBlankStepWithoutAnInterrupt) {
    MachineSession m;
    ASSERT_TRUE(start_irq_cart());
    uint32_t f12 = Frame() + 4;
    KeyDown(f12, SDLK_F12);
    uint16_t atHook = 0;
    OnFrame([&](uint32_t frame) {
        if (frame == f12) atHook = irqs();
    });
    EXPECT_EQ(RunFrames(20), 4u);
    EXPECT_TRUE(MachineEnded());
    EXPECT_EQ(Frame(), f12);
    EXPECT_EQ(irqs(), atHook) << "the stop wins over that frame's interrupt";
    EXPECT_EQ(RunFrames(5), 0u) << "an ended run does not go on";
}

} // namespace
