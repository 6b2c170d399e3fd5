// Idle loops on the core alone. Its flat test bus says nothing of its reads, so only loops that
// read no memory are skipped here (the machine test machine_idle covers the reads). Each case
// runs with the skipping on and off: the Loop6502 calls (PC and budget), the registers, the
// instruction count and the bus traffic must be the same, and the loop skipped or not.
#include <cstring>
#include <vector>

#include "cpu_bus.h"

namespace {

struct IdleCase {
    std::vector<uint8_t> at8000; // the loop, from its head at 0x8000
    uint8_t p;                   // P when it starts
    bool skipped;                // whether the core skips it
    const char *what;
};

void PrintTo(const IdleCase &c, std::ostream *os) { *os << c.what; }

const IdleCase kIdleCases[] = {
    {{0x4C, 0x00, 0x80}, 0x20, true, "JMP to itself"},
    {{0xD0, 0xFE}, 0x20, true, "BNE to itself with Z clear"},
    {{0xEA, 0x18, 0x90, 0xFC}, 0x20, true, "NOP, CLC, BCC back"},
    {{0xA9, 0x05, 0xC9, 0x05, 0xF0, 0xFA}, 0x20, true, "LDA #5, CMP #5, BEQ back"},
    {{0x18, 0xEA, 0xEA, 0x4C, 0x01, 0x80}, 0x20, true, "CLC once, then NOPs and a JMP back"},
    {{0xE8, 0xD0, 0xFD}, 0x20, false, "INX, BNE back: X changes"},
    {{0x49, 0xFF, 0xD0, 0xFC}, 0x20, false, "EOR #$FF, BNE back: A changes every time"},
    {{0xA5, 0x10, 0xF0, 0xFC}, 0x20, false, "LDA zp, BEQ back: a read the bus does not call pure"},
    {{0x85, 0x10, 0x4C, 0x00, 0x80}, 0x20, false, "STA zp, JMP back: a write"},
    {{0xD0, 0x00, 0x4C, 0x00, 0x80}, 0x20, false, "a branch inside the body"},
};

struct Outcome {
    std::vector<LoopCall> loops;
    std::vector<Access> log;
    M6502 cpu;
    uint64_t instructions, skipped;
};

// The case over six periods, one of them long; a debugger stop (the trap) ends the run.
Outcome run_case(const IdleCase &c, uint8_t skip, uint16_t trap = 0xFFFF) {
    // The core remembers until a reset the PCs where it found no idle loop, and the tests before
    // this one ran other code at 0x8000: a reset first, as the console's code is new after one.
    M6502 before = FreshCpu();
    Reset6502(&before);
    BusReset();
    DebugHook = [](M6502 *) -> uint8_t { return 0; };
    for (size_t i = 0; i < c.at8000.size(); i++)
        Mem[0x8000 + i] = c.at8000[i];
    M6502 cpu = FreshCpu();
    cpu.P = c.p;
    cpu.CyclesLeft = 128;
    cpu.TrapAddr = trap;
    for (int32_t period : {128, 128, 3000, 128, 7})
        LoopScript.push_back({period, IntNone});
    IdleSkip6502 = skip;
    uint64_t skipped = IdleSkipped6502;
    Run6502(&cpu);
    IdleSkip6502 = 1;
    return {LoopCalls, Log, cpu, Instructions6502, IdleSkipped6502 - skipped};
}

class IdleTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleTest, RunsAsEveryInstructionWould) {
    const IdleCase &c = GetParam();
    Outcome on = run_case(c, 1), off = run_case(c, 0);
    EXPECT_EQ(on.loops, off.loops);
    EXPECT_EQ(on.log, off.log);
    EXPECT_EQ(on.instructions, off.instructions);
    EXPECT_EQ(on.cpu.A, off.cpu.A);
    EXPECT_EQ(on.cpu.X, off.cpu.X);
    EXPECT_EQ(on.cpu.P, off.cpu.P);
    EXPECT_EQ(on.cpu.PC, off.cpu.PC);
    EXPECT_EQ(on.cpu.CyclesLeft, off.cpu.CyclesLeft);
    EXPECT_EQ(on.skipped > 0, c.skipped);
    EXPECT_EQ(off.skipped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Loops, IdleTest, ::testing::ValuesIn(kIdleCases));

// Whatever watches the run sees every instruction: the debugger while tracing, and a trap
// inside the loop, which stops there the first time.
TEST(IdleWatched, TracingAndATrapInTheLoopSeeEveryInstruction) {
    const IdleCase &jmp_self = kIdleCases[2]; // NOP, CLC, BCC back (three instructions)
    BusReset();
    for (size_t i = 0; i < jmp_self.at8000.size(); i++)
        Mem[0x8000 + i] = jmp_self.at8000[i];
    M6502 cpu = FreshCpu();
    cpu.TraceOn = 1;
    cpu.CyclesLeft = 128;
    LoopScript = {{3000, IntNone}};
    uint64_t skipped = IdleSkipped6502;
    Run6502(&cpu);
    EXPECT_EQ(static_cast<uint64_t>(DebugCalls), Instructions6502);
    EXPECT_EQ(IdleSkipped6502, skipped);

    Outcome trapped = run_case(jmp_self, 1, 0x8002);
    EXPECT_EQ(trapped.instructions, 2u) << "stopped before the BCC the first time";
    EXPECT_EQ(trapped.skipped, 0u);
}

} // namespace
