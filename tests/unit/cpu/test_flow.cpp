// Branches, the stack, jumps, calls, returns and BRK: where PC goes, what is pushed through
// Wr6502 (pulls come straight from RAM and leave no log entry), and the cycles charged.
#include <cstdio>

#include "cpu_bus.h"

namespace {

class FlowTest : public ::testing::Test {
  protected:
    void SetUp() override { BusReset(); }
};

// ---- Branches ----

struct BranchCase {
    uint8_t op;
    uint8_t p; // flags before
    bool taken;
};

// Each branch once with its condition met and once without.
const BranchCase kBranchCases[] = {
    {0x10, 0x20, true}, {0x10, 0xA0, false}, // BPL
    {0x30, 0xA0, true}, {0x30, 0x20, false}, // BMI
    {0x50, 0x20, true}, {0x50, 0x60, false}, // BVC
    {0x70, 0x60, true}, {0x70, 0x20, false}, // BVS
    {0x90, 0x20, true}, {0x90, 0x21, false}, // BCC
    {0xB0, 0x21, true}, {0xB0, 0x20, false}, // BCS
    {0xD0, 0x20, true}, {0xD0, 0x22, false}, // BNE
    {0xF0, 0x22, true}, {0xF0, 0x20, false}, // BEQ
    {0x10, 0x7F, true}, {0xF0, 0xFD, false}, // other flags do not matter
};

void PrintTo(const BranchCase &c, std::ostream *os) {
    char text[40];
    snprintf(text, sizeof text, "%02X with P $%02X %s", c.op, c.p, c.taken ? "taken" : "not taken");
    *os << text;
}

class BranchTest : public ::testing::TestWithParam<BranchCase> {};

// An offset of 0xFE sends a taken branch back to itself.
TEST_P(BranchTest, TakenCostsThreeNotTakenTwo) {
    const BranchCase &c = GetParam();
    BusReset();
    Poke(0x8000, {c.op, 0xFE});
    M6502 cpu = FreshCpu();
    cpu.P = c.p;
    EXPECT_EQ(StepOne(&cpu), c.taken ? 3 : 2);
    EXPECT_EQ(cpu.PC, c.taken ? 0x8000 : 0x8002);
    EXPECT_EQ(cpu.P, c.p);
    EXPECT_TRUE(Log.empty());
}

INSTANTIATE_TEST_SUITE_P(AllEight, BranchTest, ::testing::ValuesIn(kBranchCases));

struct BranchTarget {
    uint16_t at;
    uint8_t offset;
    uint16_t to;
};
const BranchTarget kBranchTargets[] = {
    {0x8000, 0x7F, 0x8081}, // furthest forward
    {0x8000, 0x80, 0x7F82}, // furthest back, across a page at no extra cost
    {0xFFF0, 0x20, 0x0012}, // wraps at 16 bits
    {0x0005, 0xF0, 0xFFF7},
};

void PrintTo(const BranchTarget &c, std::ostream *os) {
    char text[40];
    snprintf(text, sizeof text, "$%04X offset $%02X to $%04X", c.at, c.offset, c.to);
    *os << text;
}

class BranchTargetTest : public ::testing::TestWithParam<BranchTarget> {};

TEST_P(BranchTargetTest, SignedOffsetFromTheNextInstruction) {
    const BranchTarget &c = GetParam();
    BusReset();
    Mem[c.at] = 0xD0; // BNE, taken with Z clear
    Mem[static_cast<uint16_t>(c.at + 1)] = c.offset;
    M6502 cpu = FreshCpu();
    cpu.PC = c.at;
    EXPECT_EQ(StepOne(&cpu), 3);
    EXPECT_EQ(cpu.PC, c.to);
}

INSTANTIATE_TEST_SUITE_P(Offsets, BranchTargetTest, ::testing::ValuesIn(kBranchTargets));

// ---- Pushes and pulls ----

struct PushCase {
    const char *what;
    uint8_t op, a, p, s;
    uint8_t pushed;
};

const PushCase kPushCases[] = {
    {"PHA", 0x48, 0x9C, 0x20, 0xFD, 0x9C},
    {"PHA with S = 0x00 writes 0x0100", 0x48, 0x01, 0x20, 0x00, 0x01},
    {"PHP sets B and bit 5 in the pushed copy", 0x08, 0x00, 0x22, 0xFD, 0x32},
    {"PHP of all flags", 0x08, 0x00, 0xEF, 0xFD, 0xFF},
    {"PHP with B already set", 0x08, 0x00, 0x30, 0xFD, 0x30},
};

void PrintTo(const PushCase &c, std::ostream *os) { *os << c.what; }

class PushTest : public ::testing::TestWithParam<PushCase> {};

TEST_P(PushTest, OneWriteBelowS) {
    const PushCase &c = GetParam();
    BusReset();
    Mem[0x8000] = c.op;
    M6502 cpu = FreshCpu();
    cpu.A = c.a;
    cpu.P = c.p;
    cpu.S = c.s;
    EXPECT_EQ(StepOne(&cpu), 3);
    EXPECT_EQ(Log, (std::vector<Access>{{'W', static_cast<uint16_t>(0x0100 + c.s), c.pushed}}));
    EXPECT_EQ(cpu.S, static_cast<uint8_t>(c.s - 1));
    EXPECT_EQ(cpu.P, c.p) << "the pushed copy only";
    EXPECT_EQ(cpu.PC, 0x8001);
}

INSTANTIATE_TEST_SUITE_P(Stack, PushTest, ::testing::ValuesIn(kPushCases));

struct PullCase {
    const char *what;
    uint8_t op, p, s;
    uint8_t byte; // at 0x0100 + S + 1
    uint8_t a_out, p_out;
};

const PullCase kPullCases[] = {
    {"PLA of 0x80 sets N", 0x68, 0x22, 0xFC, 0x80, 0x80, 0xA0},
    {"PLA of 0x00 sets Z", 0x68, 0xA1, 0xFC, 0x00, 0x00, 0x23},
    {"PLA with S = 0xFF reads 0x0100", 0x68, 0x20, 0xFF, 0x33, 0x33, 0x20},
    {"PLP of 0x00 sets bit 5 only", 0x28, 0xFF, 0xFC, 0x00, 0x11, 0x20},
    {"PLP takes B as pulled", 0x28, 0x20, 0xFC, 0xDF, 0x11, 0xFF},
};

void PrintTo(const PullCase &c, std::ostream *os) { *os << c.what; }

class PullTest : public ::testing::TestWithParam<PullCase> {};

TEST_P(PullTest, ReadStraightFromRam) {
    const PullCase &c = GetParam();
    BusReset();
    Mem[0x8000] = c.op;
    Mem[0x0100 + static_cast<uint8_t>(c.s + 1)] = c.byte;
    M6502 cpu = FreshCpu();
    cpu.A = 0x11;
    cpu.P = c.p;
    cpu.S = c.s;
    EXPECT_EQ(StepOne(&cpu), 4);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(cpu.S, static_cast<uint8_t>(c.s + 1));
    EXPECT_EQ(cpu.A, c.a_out);
    EXPECT_EQ(cpu.P, c.p_out);
}

INSTANTIATE_TEST_SUITE_P(Stack, PullTest, ::testing::ValuesIn(kPullCases));

// ---- Jumps, calls and returns ----

TEST_F(FlowTest, JmpAbsolute) {
    Poke(0x8000, {0x4C, 0x34, 0x12});
    M6502 cpu = FreshCpu();
    EXPECT_EQ(StepOne(&cpu), 3);
    EXPECT_EQ(cpu.PC, 0x1234);
    EXPECT_TRUE(Log.empty());
}

TEST_F(FlowTest, JsrPushesItsLastByteAndRtsReturnsPastIt) {
    Poke(0x8000, {0x20, 0x00, 0x90}); // JSR 0x9000
    Mem[0x9000] = 0x60;               // RTS
    M6502 cpu = FreshCpu();
    cpu.S = 0xFF;
    EXPECT_EQ(StepOne(&cpu), 6);
    EXPECT_EQ(cpu.PC, 0x9000);
    EXPECT_EQ(cpu.S, 0xFD);
    EXPECT_EQ(Log, (std::vector<Access>{{'W', 0x01FF, 0x80}, {'W', 0x01FE, 0x02}}));

    EXPECT_EQ(StepOne(&cpu), 6);
    EXPECT_EQ(cpu.PC, 0x8003);
    EXPECT_EQ(cpu.S, 0xFF);
    EXPECT_TRUE(Log.empty());
}

TEST_F(FlowTest, JsrWithStackAtZeroWraps) {
    Poke(0x8000, {0x20, 0x00, 0x90});
    M6502 cpu = FreshCpu();
    cpu.S = 0x00;
    StepOne(&cpu);
    EXPECT_EQ(Log, (std::vector<Access>{{'W', 0x0100, 0x80}, {'W', 0x01FF, 0x02}}));
    EXPECT_EQ(cpu.S, 0xFE);
}

// A JSR in page 1 whose return address lands on its own operand: the high byte of the target is
// read after the pushes, so it is the pushed high byte of the return address (0x01).
TEST_F(FlowTest, JsrReadsTheTargetHighByteAfterPushing) {
    Poke(0x01FD, {0x20, 0x40, 0x90}); // JSR 0x9040, with S = 0xFF pushing onto 0x01FF, 0x01FE
    M6502 cpu = FreshCpu();
    cpu.PC = 0x01FD;
    cpu.S = 0xFF;
    EXPECT_EQ(StepOne(&cpu), 6);
    EXPECT_EQ(Log, (std::vector<Access>{{'W', 0x01FF, 0x01}, {'W', 0x01FE, 0xFF}}));
    EXPECT_EQ(cpu.PC, 0x0140) << "the low byte as read first, the high byte as pushed";
    EXPECT_EQ(cpu.S, 0xFD);
}

TEST_F(FlowTest, RtsWrapsAtFFFF) {
    Mem[0x8000] = 0x60;
    Mem[0x01FE] = 0xFF;
    Mem[0x01FF] = 0xFF;
    M6502 cpu = FreshCpu();
    StepOne(&cpu);
    EXPECT_EQ(cpu.PC, 0x0000);
}

TEST_F(FlowTest, BrkAndRti) {
    Poke(0x8000, {0x00, 0xEA}); // BRK and the byte it skips
    PokeWord(0xFFFE, 0x9000);
    Mem[0x9000] = 0x40; // RTI
    M6502 cpu = FreshCpu();
    cpu.S = 0xFF;
    cpu.P = 0x22;
    EXPECT_EQ(StepOne(&cpu), 7);
    EXPECT_EQ(Log, (std::vector<Access>{{'W', 0x01FF, 0x80},
                                        {'W', 0x01FE, 0x02},
                                        {'W', 0x01FD, 0x32},
                                        {'R', 0xFFFE, 0x00},
                                        {'R', 0xFFFF, 0x90}}));
    EXPECT_EQ(cpu.PC, 0x9000);
    EXPECT_EQ(cpu.P, 0x26);
    EXPECT_EQ(cpu.S, 0xFC);

    EXPECT_EQ(StepOne(&cpu), 6);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(cpu.PC, 0x8002);
    EXPECT_EQ(cpu.P, 0x32) << "B comes back from the pushed copy";
    EXPECT_EQ(cpu.S, 0xFF);
}

TEST_F(FlowTest, BrkClearsDecimalAndRunsWithInterruptsMasked) {
    Mem[0x8000] = 0x00;
    PokeWord(0xFFFE, 0x9000);
    M6502 cpu = FreshCpu();
    cpu.P = 0x2D; // D, I and C
    StepOne(&cpu);
    EXPECT_EQ(cpu.PC, 0x9000);
    EXPECT_EQ(cpu.P, 0x25);
    EXPECT_EQ(Mem[0x01FB], 0x3D);
}

TEST_F(FlowTest, RtiSetsBit5AndDoesNotAddOne) {
    Mem[0x8000] = 0x40;
    Poke(0x01FB, {0x00, 0x34, 0x12}); // P, PC low, PC high
    M6502 cpu = FreshCpu();
    cpu.S = 0xFA;
    cpu.P = 0xFF;
    StepOne(&cpu);
    EXPECT_EQ(cpu.P, 0x20);
    EXPECT_EQ(cpu.PC, 0x1234);
    EXPECT_EQ(cpu.S, 0xFD);
}

} // namespace
