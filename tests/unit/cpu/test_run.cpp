// Reset, interrupts and the run loop: the cycle budget and its refill from LoopPeriod, the
// interrupt codes Loop6502 answers with, the trap address and the tracing stop before each
// instruction, and the report of unrecognized opcodes.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "cpu_bus.h"

namespace {

bool same_record(const M6502 &a, const M6502 &b) {
    return a.A == b.A && a.P == b.P && a.X == b.X && a.Y == b.Y && a.S == b.S && a.PC == b.PC &&
           a.LoopPeriod == b.LoopPeriod && a.CyclesLeft == b.CyclesLeft && a.UserTag == b.UserTag &&
           a.ReportBadOps == b.ReportBadOps && a.TrapAddr == b.TrapAddr && a.TraceOn == b.TraceOn;
}

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BusReset();
        memset(Mem + 0x8000, 0xEA, 0x2000); // NOPs, one byte and 2 cycles each
        memset(Mem + 0xA000, 0xEA, 0x0100);
        PokeWord(0xFFFA, 0xA000);
        PokeWord(0xFFFC, 0x8000);
        PokeWord(0xFFFE, 0x9000);
    }
};

// ---- Reset ----

TEST_F(RunTest, ResetState) {
    M6502 cpu;
    memset(&cpu, 0x5A, sizeof cpu);
    cpu.LoopPeriod = 128;
    cpu.TrapAddr = 0x1234;
    cpu.TraceOn = 1;
    cpu.ReportBadOps = 4;
    cpu.UserTag = 7;
    Reset6502(&cpu);
    EXPECT_EQ(cpu.A, 0);
    EXPECT_EQ(cpu.X, 0);
    EXPECT_EQ(cpu.Y, 0);
    EXPECT_EQ(cpu.P, 0x22);
    EXPECT_EQ(cpu.S, 0xFF);
    EXPECT_EQ(cpu.PC, 0x8000);
    EXPECT_EQ(cpu.CyclesLeft, 128);
    EXPECT_EQ(cpu.LoopPeriod, 128);
    EXPECT_EQ(cpu.TrapAddr, 0x1234);
    EXPECT_EQ(cpu.TraceOn, 1);
    EXPECT_EQ(cpu.ReportBadOps, 4);
    EXPECT_EQ(cpu.UserTag, 7u);
    EXPECT_EQ(Log, (std::vector<Access>{{'R', 0xFFFC, 0x00}, {'R', 0xFFFD, 0x80}}));
}

// ---- Interrupts ----

TEST_F(RunTest, IrqPushesPcAndPWithBClear) {
    M6502 cpu = FreshCpu();
    cpu.P = 0x3A;
    cpu.S = 0xFF;
    cpu.PC = 0x8123;
    cpu.CyclesLeft = 50;
    Int6502(&cpu, IntIrq);
    EXPECT_EQ(Log, (std::vector<Access>{{'W', 0x01FF, 0x81},
                                        {'W', 0x01FE, 0x23},
                                        {'W', 0x01FD, 0x2A},
                                        {'R', 0xFFFE, 0x00},
                                        {'R', 0xFFFF, 0x90}}));
    EXPECT_EQ(cpu.S, 0xFC);
    EXPECT_EQ(cpu.P, 0x36) << "B kept, D cleared, I set";
    EXPECT_EQ(cpu.PC, 0x9000);
    EXPECT_EQ(cpu.CyclesLeft, 43);
}

TEST_F(RunTest, MaskedIrqIsDropped) {
    M6502 cpu = FreshCpu();
    cpu.P = 0x24;
    M6502 before = cpu;
    Int6502(&cpu, IntIrq);
    EXPECT_TRUE(Log.empty());
    EXPECT_TRUE(same_record(cpu, before));
}

struct NmiCase {
    uint8_t p_in, pushed, p_out;
};
const NmiCase kNmiCases[] = {{0x2C, 0x2C, 0x24}, {0x21, 0x21, 0x21}, {0x3B, 0x2B, 0x33}};

void PrintTo(const NmiCase &c, std::ostream *os) {
    char text[16];
    snprintf(text, sizeof text, "P $%02X", c.p_in);
    *os << text;
}

class NmiTest : public ::testing::TestWithParam<NmiCase> {};

TEST_P(NmiTest, TakenWhateverIAndKeepsI) {
    const NmiCase &c = GetParam();
    BusReset();
    PokeWord(0xFFFA, 0xA000);
    M6502 cpu = FreshCpu();
    cpu.P = c.p_in;
    cpu.S = 0xFF;
    Int6502(&cpu, IntNmi);
    EXPECT_EQ(cpu.PC, 0xA000);
    EXPECT_EQ(cpu.P, c.p_out);
    EXPECT_EQ(Mem[0x01FD], c.pushed);
    EXPECT_EQ(cpu.CyclesLeft, 93);
    EXPECT_EQ(Log.back(), (Access{'R', 0xFFFB, 0xA0}));
}

INSTANTIATE_TEST_SUITE_P(Flags, NmiTest, ::testing::ValuesIn(kNmiCases));

TEST_F(RunTest, CodesWithoutAnInterruptChangeNothing) {
    for (uint8_t code : {IntNone, IntQuit}) {
        M6502 cpu = FreshCpu();
        M6502 before = cpu;
        Int6502(&cpu, code);
        EXPECT_TRUE(same_record(cpu, before)) << int(code);
    }
    EXPECT_TRUE(Log.empty());
}

// ---- The budget ----

// Periods of 5 cycles over 2-cycle NOPs: each period runs three NOPs and ends at -1. Were the
// overrun carried over, the second period would end after two.
TEST_F(RunTest, BudgetIsRefilledByAssignment) {
    M6502 cpu = FreshCpu();
    cpu.LoopPeriod = 5;
    cpu.CyclesLeft = 5;
    LoopScript = {{5, IntNone}, {5, IntNone}};
    EXPECT_EQ(Run6502(&cpu), 0x8009);
    ASSERT_EQ(LoopCalls.size(), 3u);
    EXPECT_EQ(LoopCalls[0].pc, 0x8003);
    EXPECT_EQ(LoopCalls[0].cycles_left, -1);
    EXPECT_EQ(LoopCalls[1].pc, 0x8006);
    EXPECT_EQ(LoopCalls[2].pc, 0x8009);
}

TEST_F(RunTest, LoopCalledWhenBudgetReachesZero) {
    M6502 cpu = FreshCpu();
    cpu.CyclesLeft = 4;
    Run6502(&cpu);
    EXPECT_EQ(LoopCalls, (std::vector<LoopCall>{{0x8002, 0}}));
}

TEST_F(RunTest, NewPeriodIsReadAfterLoop6502) {
    M6502 cpu = FreshCpu();
    cpu.CyclesLeft = 2;
    LoopScript = {{8, IntNone}};
    Run6502(&cpu);
    ASSERT_EQ(LoopCalls.size(), 2u);
    EXPECT_EQ(LoopCalls[1].pc, 0x8001 + 4);
    EXPECT_EQ(cpu.CyclesLeft, 8) << "IntQuit still refills from LoopPeriod";
}

TEST_F(RunTest, QuitReturnsTheNextPc) {
    Poke(0x8000, {0xA9, 0x42, 0xEA}); // LDA #0x42, NOP
    M6502 cpu = FreshCpu();
    cpu.CyclesLeft = 2;
    EXPECT_EQ(Run6502(&cpu), 0x8002);
    EXPECT_EQ(cpu.PC, 0x8002);
    EXPECT_EQ(cpu.A, 0x42);
}

TEST_F(RunTest, LoopSeesTheRegistersWrittenBack) {
    Poke(0x8000, {0xA2, 0x77, 0xA0, 0x66}); // LDX #0x77, LDY #0x66
    M6502 cpu = FreshCpu();
    cpu.CyclesLeft = 4;
    uint8_t x = 0, y = 0;
    LoopHook = [&](M6502 *R) {
        x = R->X;
        y = R->Y;
    };
    Run6502(&cpu);
    EXPECT_EQ(x, 0x77);
    EXPECT_EQ(y, 0x66);
}

// An IRQ answer is taken at once; its 7 cycles come out of the new period.
TEST_F(RunTest, IrqFromLoopIsTakenInTheNewPeriod) {
    M6502 cpu = FreshCpu();
    cpu.CyclesLeft = 2;
    LoopScript = {{20, IntIrq}};
    Run6502(&cpu);
    ASSERT_EQ(LoopCalls.size(), 2u);
    EXPECT_EQ(Mem[0x01FD], 0x80);
    EXPECT_EQ(Mem[0x01FC], 0x01);
    EXPECT_EQ(LoopCalls[1].pc, 0x9007) << "13 cycles of NOPs in the handler";
    EXPECT_EQ(LoopCalls[1].cycles_left, -1);
}

TEST_F(RunTest, MaskedIrqFromLoopIsLostAfterCli) {
    Poke(0x8000, {0xEA, 0x58}); // NOP, CLI
    M6502 cpu = FreshCpu();
    cpu.P = 0x24;
    cpu.CyclesLeft = 2;
    LoopScript = {{4, IntIrq}, {2, IntNone}};
    Run6502(&cpu);
    ASSERT_EQ(LoopCalls.size(), 3u);
    EXPECT_EQ(LoopCalls[1].pc, 0x8003);
    EXPECT_EQ(LoopCalls[2].pc, 0x8004) << "no interrupt after CLI";
    EXPECT_EQ(cpu.S, 0xFD);
}

TEST_F(RunTest, NmiFromLoop) {
    M6502 cpu = FreshCpu();
    cpu.P = 0x24;
    cpu.CyclesLeft = 2;
    LoopScript = {{9, IntNmi}};
    Run6502(&cpu);
    ASSERT_EQ(LoopCalls.size(), 2u);
    EXPECT_EQ(LoopCalls[1].pc, 0xA001);
}

TEST_F(RunTest, ResetFromInsideLoop) {
    M6502 cpu = FreshCpu();
    cpu.PC = 0x8800;
    cpu.CyclesLeft = 2;
    LoopHook = [](M6502 *R) {
        if (R->PC == 0x8801) Reset6502(R);
    };
    LoopScript = {{11, IntIrq}};
    Run6502(&cpu);
    ASSERT_EQ(LoopCalls.size(), 2u);
    EXPECT_EQ(LoopCalls[1].pc, 0x9002) << "reset leaves I clear, so the IRQ is taken";
    EXPECT_EQ(Mem[0x01FF], 0x80);
    EXPECT_EQ(Mem[0x01FE], 0x00);
}

// ---- Trap and tracing ----

TEST_F(RunTest, TrapStopsBeforeTheInstruction) {
    M6502 cpu = FreshCpu();
    cpu.TrapAddr = 0x8004;
    DebugHook = [](M6502 *) -> uint8_t { return 0; };
    EXPECT_EQ(Run6502(&cpu), 0x8004);
    EXPECT_EQ(cpu.TraceOn, 1);
    EXPECT_EQ(DebugCalls, 1);
    EXPECT_EQ(cpu.CyclesLeft, 92) << "four NOPs ran, the trapped one did not";
}

TEST_F(RunTest, TracingCallsDebugBeforeEveryInstruction) {
    M6502 cpu = FreshCpu();
    cpu.TraceOn = 1;
    cpu.CyclesLeft = 6;
    Run6502(&cpu);
    EXPECT_EQ(DebugPCs, (std::vector<uint16_t>{0x8000, 0x8001, 0x8002}));
    EXPECT_TRUE(LoopCalls.size() == 1);
}

// Tracing changes nothing in the cycle accounting: the debugger sees the budget as it is, and
// Loop6502 comes after the same instruction as without tracing.
TEST_F(RunTest, TracingKeepsTheBudget) {
    M6502 cpu = FreshCpu();
    cpu.TraceOn = 1;
    cpu.CyclesLeft = 5;
    LoopScript = {{4, IntNone}};
    std::vector<int32_t> seen;
    DebugHook = [&](M6502 *R) -> uint8_t {
        seen.push_back(R->CyclesLeft);
        return 1;
    };
    EXPECT_EQ(Run6502(&cpu), 0x8005);
    EXPECT_EQ(seen, (std::vector<int32_t>{5, 3, 1, 4, 2}));
    EXPECT_EQ(LoopCalls, (std::vector<LoopCall>{{0x8003, -1}, {0x8005, 0}}));
}

TEST_F(RunTest, TracingTurnedOffByTheDebuggerKeepsTheBudget) {
    M6502 cpu = FreshCpu();
    cpu.TraceOn = 1;
    cpu.CyclesLeft = 8;
    DebugHook = [](M6502 *R) -> uint8_t {
        if (R->PC == 0x8001) R->TraceOn = 0;
        return 1;
    };
    Run6502(&cpu);
    EXPECT_EQ(DebugCalls, 2);
    EXPECT_EQ(LoopCalls, (std::vector<LoopCall>{{0x8004, 0}}));
}

TEST_F(RunTest, TracingTurnedOnByLoop) {
    M6502 cpu = FreshCpu();
    cpu.CyclesLeft = 2;
    LoopHook = [](M6502 *R) { R->TraceOn = 1; };
    LoopScript = {{4, IntNone}};
    Run6502(&cpu);
    EXPECT_EQ(DebugPCs, (std::vector<uint16_t>{0x8001, 0x8002}));
}

TEST_F(RunTest, DebuggerMayMovePcAndStopTracing) {
    Mem[0x9000] = 0xA9; // LDA #0x55
    Mem[0x9001] = 0x55;
    M6502 cpu = FreshCpu();
    cpu.TraceOn = 1;
    cpu.CyclesLeft = 2;
    DebugHook = [](M6502 *R) -> uint8_t {
        R->PC = 0x9000;
        R->TraceOn = 0;
        R->X = 0x12;
        return 1;
    };
    EXPECT_EQ(Run6502(&cpu), 0x9002);
    EXPECT_EQ(DebugCalls, 1);
    EXPECT_EQ(cpu.A, 0x55);
    EXPECT_EQ(cpu.X, 0x12);
}

TEST_F(RunTest, TrapAtAnInterruptHandler) {
    M6502 cpu = FreshCpu();
    cpu.CyclesLeft = 2;
    cpu.TrapAddr = 0x9000;
    LoopScript = {{20, IntIrq}};
    DebugHook = [](M6502 *) -> uint8_t { return 0; };
    EXPECT_EQ(Run6502(&cpu), 0x9000);
    EXPECT_EQ(DebugPCs, (std::vector<uint16_t>{0x9000}));
}

TEST_F(RunTest, TrapSetByLoopIsSeen) {
    M6502 cpu = FreshCpu();
    cpu.CyclesLeft = 2;
    LoopHook = [](M6502 *R) { R->TrapAddr = 0x8003; };
    LoopScript = {{50, IntNone}};
    DebugHook = [](M6502 *) -> uint8_t { return 0; };
    EXPECT_EQ(Run6502(&cpu), 0x8003);
}

// The trap is caught however its address is reached and whatever byte it holds by then: code
// written there in the same period, an opcode that also runs elsewhere, the instruction that
// also ends a period, the last address reached by running on through the vectors.
struct TrapCase {
    uint16_t trap;
    int32_t budget;
    std::vector<uint8_t> at8000; // the program
    uint16_t poke_at;            // a byte put in memory before the run (0: none)
    uint8_t poke;
    uint8_t x;         // X when the debugger stops at the trap
    size_t loop_calls; // Loop6502 calls before the stop
    const char *what;
};

void PrintTo(const TrapCase &c, std::ostream *os) { *os << c.what; }

const TrapCase kTrapCases[] = {
    {0x0300,
     100,
     {0xA9, 0xE8, 0x8D, 0x00, 0x03, 0x4C, 0x00, 0x03},
     0x0300,
     0xEA,
     0x00,
     0,
     "LDA #$E8, STA $0300, JMP $0300: the INX written over a NOP at the trap does not run"},
    {0x0300,
     100,
     {0xA9, 0xEA, 0x8D, 0x00, 0x03, 0xE8, 0x4C, 0x00, 0x03},
     0x0300,
     0xE8,
     0x01,
     0,
     "a NOP written over an INX at the trap: the INX before it runs, the trap still stops"},
    {0x8001,
     2,
     {0xE8, 0xE8},
     0,
     0,
     0x01,
     1,
     "the INX before the trap ends the period: Loop6502 first, then the stop"},
    {0xFFFF,
     100,
     {0x4C, 0xFD, 0xFF},
     0xFFFD,
     0xA2,
     0x11,
     0,
     "JMP $FFFD, LDX #$11 there: running on into $FFFF stops"},
};

class TrapTest : public ::testing::TestWithParam<TrapCase> {};

TEST_P(TrapTest, StopsAtTheTrapOnly) {
    const TrapCase &c = GetParam();
    BusReset();
    for (size_t i = 0; i < c.at8000.size(); i++)
        Mem[0x8000 + i] = c.at8000[i];
    if (c.poke_at) Mem[c.poke_at] = c.poke;
    Mem[0xFFFE] = 0x11; // LDX's operand in the last case
    M6502 cpu = FreshCpu();
    cpu.TrapAddr = c.trap;
    cpu.CyclesLeft = c.budget;
    LoopScript = {{100, IntNone}};
    DebugHook = [](M6502 *) -> uint8_t { return 0; };
    EXPECT_EQ(Run6502(&cpu), c.trap);
    EXPECT_EQ(DebugPCs, (std::vector<uint16_t>{c.trap}));
    EXPECT_EQ(cpu.X, c.x);
    EXPECT_EQ(LoopCalls.size(), c.loop_calls);
}

INSTANTIATE_TEST_SUITE_P(Reached, TrapTest, ::testing::ValuesIn(kTrapCases));

// An opcode that the trap's address also holds runs elsewhere at its own cost: the periods end
// after the same instructions as with no trap.
TEST_F(RunTest, TrapOpcodeElsewhereKeepsTheBudget) {
    for (uint16_t trap : {0x8100, 0x9F00}) {
        SetUp();
        M6502 cpu = FreshCpu();
        cpu.TrapAddr = trap; // a NOP, like every instruction the run meets
        cpu.CyclesLeft = 5;
        LoopScript = {{5, IntNone}, {7, IntNone}};
        EXPECT_EQ(Run6502(&cpu), 0x800A);
        EXPECT_EQ(LoopCalls, (std::vector<LoopCall>{{0x8003, -1}, {0x8006, -1}, {0x800A, -1}}));
        EXPECT_EQ(DebugCalls, 0);
    }
}

// ---- Unrecognized opcodes ----

// clang-format off
const std::set<uint8_t> kUnrecognized = {
    0x02, 0x03, 0x04, 0x07, 0x0B, 0x0C, 0x0F, 0x12, 0x13, 0x14, 0x17, 0x1A, 0x1B, 0x1C, 0x1F,
    0x22, 0x23, 0x27, 0x2B, 0x2F, 0x32, 0x33, 0x34, 0x37, 0x3A, 0x3B, 0x3C, 0x3F, 0x42, 0x43,
    0x44, 0x47, 0x4B, 0x4F, 0x52, 0x53, 0x54, 0x57, 0x5A, 0x5B, 0x5C, 0x5F, 0x62, 0x63, 0x64,
    0x67, 0x6B, 0x6F, 0x72, 0x73, 0x74, 0x77, 0x7A, 0x7B, 0x7C, 0x7F, 0x80, 0x82, 0x83, 0x87,
    0x89, 0x8B, 0x8F, 0x92, 0x93, 0x97, 0x9B, 0x9C, 0x9E, 0x9F, 0xA3, 0xA7, 0xAB, 0xAF, 0xB2,
    0xB3, 0xB7, 0xBB, 0xBF, 0xC2, 0xC3, 0xC7, 0xCB, 0xCF, 0xD2, 0xD3, 0xD4, 0xD7, 0xDA, 0xDB,
    0xDC, 0xDF, 0xE2, 0xE3, 0xE7, 0xEB, 0xEF, 0xF2, 0xF3, 0xF4, 0xF7, 0xFA, 0xFB, 0xFC, 0xFF,
};
// clang-format on

TEST_F(RunTest, UnrecognizedOpcodeIsReported) {
    Mem[0x8000] = 0x02;
    M6502 cpu = FreshCpu();
    cpu.ReportBadOps = 4;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(StepOne(&cpu), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[M6502 0] Unrecognized instruction: $02 at PC=$8000\n");
    EXPECT_EQ(cpu.PC, 0x8001);
}

TEST_F(RunTest, ReportShowsUserTagInHex) {
    Mem[0x1234] = 0xFF;
    M6502 cpu = FreshCpu();
    cpu.PC = 0x1234;
    cpu.ReportBadOps = 1;
    cpu.UserTag = 0x1A2B;
    ::testing::internal::CaptureStdout();
    StepOne(&cpu);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[M6502 1A2B] Unrecognized instruction: $FF at PC=$1234\n");
}

TEST_F(RunTest, ReportOffIsSilentAndTracingIsUntouched) {
    Mem[0x8000] = 0x02;
    M6502 cpu = FreshCpu();
    ::testing::internal::CaptureStdout();
    StepOne(&cpu);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(cpu.TraceOn, 0);
    EXPECT_EQ(DebugCalls, 0);
}

// The cycles each opcode is charged, from the instruction set's description (a branch not
// taken); index = opcode.
// clang-format off
constexpr uint8_t kCycles[256] = {
/*        0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F */
/* 0x */  7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,
/* 1x */  2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
/* 2x */  6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,
/* 3x */  2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
/* 4x */  6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,
/* 5x */  2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
/* 6x */  6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,
/* 7x */  2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
/* 8x */  2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
/* 9x */  2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,
/* Ax */  2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
/* Bx */  2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 5, 4, 4, 4, 4,
/* Cx */  2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
/* Dx */  2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
/* Ex */  2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
/* Fx */  2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
};
// clang-format on

// P with which each branch is not taken; other opcodes run with 0x20.
uint8_t not_taken(uint8_t op) {
    switch (op) {
    case 0x10: return 0xA0; // BPL with N
    case 0x50: return 0x60; // BVC with V
    case 0x90: return 0x21; // BCC with C
    case 0xD0: return 0x22; // BNE with Z
    default: return 0x20;
    }
}

// Every byte value: the cycles it is charged, and whether it is reported as unrecognized, which
// it is exactly when it is in kUnrecognized.
TEST_F(RunTest, EveryOpcodeChargesItsCyclesAndOnlyTheUnrecognizedAreReported) {
    for (int op = 0; op < 256; op++) {
        Poke(0x8000, {static_cast<uint8_t>(op), 0x10, 0x20});
        M6502 cpu = FreshCpu();
        cpu.P = not_taken(op);
        cpu.ReportBadOps = 4;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(StepOne(&cpu), kCycles[op]) << std::hex << op;
        bool reported = !::testing::internal::GetCapturedStdout().empty();
        EXPECT_EQ(reported, kUnrecognized.count(op) == 1) << std::hex << op;
    }
}

// Every unrecognized opcode is a one-byte instruction that changes nothing but PC and the
// budget, makes no access through the callbacks, and is reported.
TEST_F(RunTest, EveryUnrecognizedOpcodeIsAOneByteNoOp) {
    EXPECT_EQ(kUnrecognized.size(), 105u);
    for (uint8_t op : kUnrecognized) {
        Poke(0x8000, {op, 0x10, 0x20});
        M6502 cpu = FreshCpu();
        cpu.A = 0x11;
        cpu.X = 0x22;
        cpu.Y = 0x33;
        cpu.P = 0xE7;
        cpu.ReportBadOps = 4;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(StepOne(&cpu), kCycles[op]) << std::hex << int(op);
        std::string out = ::testing::internal::GetCapturedStdout();
        char line[64];
        snprintf(line, sizeof line, "[M6502 0] Unrecognized instruction: $%02X at PC=$8000\n", op);
        EXPECT_EQ(out, line);
        EXPECT_EQ(cpu.PC, 0x8001);
        EXPECT_EQ(cpu.A, 0x11);
        EXPECT_EQ(cpu.X, 0x22);
        EXPECT_EQ(cpu.Y, 0x33);
        EXPECT_EQ(cpu.S, 0xFD);
        EXPECT_EQ(cpu.P, 0xE7);
        EXPECT_TRUE(Log.empty()) << std::hex << int(op);
    }
}

} // namespace
