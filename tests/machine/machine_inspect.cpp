// The inspection counters on the whole machine: machine time in CPU cycles as the scheduler
// counts it. The first frame is its 192 line periods; every later one a whole frame period.
#include "inspect.h"

#include "machine_harness.h"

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

} // namespace
