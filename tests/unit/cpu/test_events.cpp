// The counters and events of the checked loops: the per-address counts, the op hook before a
// marked opcode, the boundary hook with its revisits, and the overrun clock, each against what
// running instruction by instruction would say.
#include <cstring>

#include "cpu_bus.h"

namespace {

std::vector<uint16_t> OpPCs, BoundaryPCs, ExecPCs;
bool StopInOp, RevisitInOp;

void on_op(M6502 *R) {
    OpPCs.push_back(R->PC);
    if (RevisitInOp) Revisit6502();
    if (StopInOp) Stop6502();
}
void on_boundary(M6502 *R) { BoundaryPCs.push_back(R->PC); }
void on_exec(M6502 *R) { ExecPCs.push_back(R->PC); }

class EventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BusReset();
        OpPCs.clear();
        BoundaryPCs.clear();
        ExecPCs.clear();
        StopInOp = RevisitInOp = false;
        Checked6502 = 1;
        PokeWord(0xFFFE, 0x9000);
        Mem[0x9000] = 0x40; // RTI
    }
    void TearDown() override { BusReset(); }
};

// LDX #5, then DEX / BNE back five times, then JMP to itself; 100 cycles spend the budget in
// the 25th JMP (see test_seams.cpp).
void place_countdown() {
    Poke(0x8000, {0xA2, 0x05,         // 8000 LDX #5
                  0xCA,               // 8002 DEX
                  0xD0, 0xFD,         // 8003 BNE 8002
                  0x4C, 0x05, 0x80}); // 8005 JMP 8005
}

TEST_F(EventTest, CountersHoldEveryInstructionStartAndAccess) {
    Poke(0x8000, {0xA9, 0x42,         // 8000 LDA #$42
                  0x8D, 0x00, 0x03,   // 8002 STA $0300
                  0xEE, 0x00, 0x03,   // 8005 INC $0300: a read and a write
                  0x20, 0x00, 0x85,   // 8008 JSR $8500: pushes onto $01FF and $01FE
                  0x4C, 0x0B, 0x80}); // 800B JMP 800B
    Poke(0x8500, {0x60});             // 8500 RTS: pulls, unseen
    Counting6502 = 1;
    M6502 cpu = FreshCpu();
    cpu.S = 0xFF;
    cpu.LoopPeriod = cpu.CyclesLeft = 50; // 2+4+6+6+6 = 24, then JMPs of 3: the 9th spends it
    Run6502(&cpu);
    for (uint16_t pc : {0x8000, 0x8002, 0x8005, 0x8008, 0x8500})
        EXPECT_EQ(Tables6502.execs[pc], 1u) << std::hex << pc;
    EXPECT_EQ(Tables6502.execs[0x800B], 9u);
    EXPECT_EQ(Tables6502.writes[0x0300], 2u);
    EXPECT_EQ(Tables6502.reads[0x0300], 1u);
    EXPECT_EQ(Tables6502.writes[0x01FF] + Tables6502.writes[0x01FE], 2u);
    EXPECT_EQ(Tables6502.reads[0x01FF] + Tables6502.reads[0x01FE] + Tables6502.reads[0x8001] +
                  Tables6502.reads[0x8009],
              0u)
        << "pulls and code bytes go straight to RAM";
    Int6502(&cpu, IntNmi);
    EXPECT_EQ(Tables6502.writes[0x01FF] + Tables6502.writes[0x01FE] + Tables6502.writes[0x01FD], 5u)
        << "the interrupt's pushes";
    EXPECT_EQ(Tables6502.reads[0xFFFA] + Tables6502.reads[0xFFFB], 2u) << "and its vector";
    Counting6502 = 0;
    cpu.PC = 0x8000;
    Run6502(&cpu);
    EXPECT_EQ(Tables6502.execs[0x8000], 1u) << "unset, nothing more is counted";
}

// The op hook runs before every marked instruction, wherever it falls in a period: at the
// run's start, inside the period, and on the instruction that spends the budget.
TEST_F(EventTest, OpHookRunsBeforeEachMarkedInstruction) {
    for (int32_t budget : {100, 3, 5}) {
        SCOPED_TRACE(budget);
        SetUp();
        place_countdown();
        uint8_t marks[256] = {};
        marks[0xCA] = 1; // DEX
        OpMarks6502(marks);
        OpHook6502 = on_op;
        M6502 cpu = FreshCpu();
        cpu.LoopPeriod = cpu.CyclesLeft = budget;
        for (int run = 0; run < 200 && cpu.PC != 0x8005; run++)
            Run6502(&cpu);
        EXPECT_EQ(OpPCs, std::vector<uint16_t>(5, 0x8002));
        EXPECT_EQ(cpu.X, 0);
    }
}

// A stop from the op hook returns before the instruction; the next run calls the exec hook
// for it, not the op hook again.
TEST_F(EventTest, StopInOpHookResumesWithTheExecHookStillToCome) {
    place_countdown();
    uint8_t marks[256] = {};
    marks[0xCA] = 1;
    OpMarks6502(marks);
    OpHook6502 = on_op;
    ExecHook6502 = on_exec;
    Tables6502.exec[0x8002] = 1;
    StopInOp = true;
    M6502 cpu = FreshCpu();
    EXPECT_EQ(Run6502(&cpu), 0x8002);
    EXPECT_EQ(cpu.X, 5) << "DEX has not run";
    EXPECT_EQ(OpPCs.size(), 1u);
    EXPECT_TRUE(ExecPCs.empty());
    StopInOp = false;
    Run6502(&cpu);
    EXPECT_EQ(OpPCs.size(), 5u) << "once per DEX";
    EXPECT_EQ(ExecPCs.size(), 5u);
    EXPECT_EQ(cpu.X, 0);
}

// A revisit asked for before DEX brings the boundary hook to the instruction after it.
TEST_F(EventTest, RevisitCallsTheBoundaryHookAfterTheInstruction) {
    place_countdown();
    uint8_t marks[256] = {};
    marks[0xCA] = 1;
    OpMarks6502(marks);
    OpHook6502 = on_op;
    BoundaryHook6502 = on_boundary;
    RevisitInOp = true;
    M6502 cpu = FreshCpu();
    Run6502(&cpu);
    std::vector<uint16_t> expected{0x8000}; // the run's start
    for (int i = 0; i < 5; i++)
        expected.push_back(0x8003);
    EXPECT_EQ(BoundaryPCs, expected);
    EXPECT_EQ(Instructions6502, 1u + 5 + 5 + 25) << "the revisits change no count";
    ASSERT_EQ(LoopCalls.size(), 1u);
    EXPECT_EQ(LoopCalls[0].cycles_left, -1) << "nor the budget: the 25th JMP spends it as before";
}

// The cycles the last instruction of a period runs past its end are added up, so that the
// period's cycles plus the overrun are the instructions' own.
TEST_F(EventTest, OverrunCountsTheCyclesPastEachPeriodsEnd) {
    place_countdown();
    M6502 cpu = FreshCpu();
    LoopScript.push_back({100, IntNone});
    LoopScript.push_back({10, IntNone});
    uint64_t before = Overrun6502;
    Run6502(&cpu);
    // Period 1: 26 cycles, then 74 in JMPs and the 25th overruns by 1; period 2: 100 cycles of
    // JMPs, the 34th ends 2 past; period 3: 10 cycles, the 4th ends 2 past.
    EXPECT_EQ(Overrun6502 - before, 1u + 2 + 2);
    Checked6502 = 0;
    before = Overrun6502;
    LoopScript.push_back({10, IntNone});
    Run6502(&cpu);
    EXPECT_EQ(Overrun6502, before) << "the plain loop keeps no count";
}

} // namespace
