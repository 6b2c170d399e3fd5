// Effective addresses at the edges of page zero and of the address space, and which reads go
// through Rd6502: only the data operand does; opcode, operand and pointer bytes come from RAM.
#include <cstdio>

#include "cpu_bus.h"

namespace {

struct AddrCase {
    const char *what;
    std::vector<uint8_t> code; // at 0x8000
    uint8_t x, y;
    uint16_t ptr_at;    // where a zero-page pointer lives (0 = none)
    uint16_t ptr;       // its value, low byte at ptr_at, high byte at (ptr_at + 1) AND 0xFF
    uint16_t expect_ea; // the one data access the instruction makes
};

const AddrCase kAddrCases[] = {
    {"LDA 0xF0,X with X = 0x20 reads 0x0010", {0xB5, 0xF0}, 0x20, 0, 0, 0, 0x0010},
    {"LDX 0xF0,Y with Y = 0x20 reads 0x0010", {0xB6, 0xF0}, 0, 0x20, 0, 0, 0x0010},
    {"LDA 0xFFFF,X with X = 2 reads 0x0001", {0xBD, 0xFF, 0xFF}, 2, 0, 0, 0, 0x0001},
    {"LDA 0xFFFF,Y with Y = 2 reads 0x0001", {0xB9, 0xFF, 0xFF}, 0, 2, 0, 0, 0x0001},
    {"LDA (0x80,X) with X = 0x90 takes its pointer from 0x10",
     {0xA1, 0x80},
     0x90,
     0,
     0x0010,
     0x1234,
     0x1234},
    {"LDA (0x40),Y wraps the sum at 16 bits", {0xB1, 0x40}, 0, 0x20, 0x0040, 0xFFF0, 0x0010},
    {"LDA (zp),Y adds Y across a page", {0xB1, 0x40}, 0, 0xFF, 0x0040, 0x12F0, 0x13EF},
};

void PrintTo(const AddrCase &c, std::ostream *os) { *os << c.what; }

class AddressingTest : public ::testing::TestWithParam<AddrCase> {
  protected:
    void SetUp() override { BusReset(); }
};

TEST_P(AddressingTest, OneDataReadAtTheEffectiveAddress) {
    const AddrCase &c = GetParam();
    for (size_t i = 0; i < c.code.size(); i++)
        Mem[0x8000 + i] = c.code[i];
    if (c.ptr_at) {
        Mem[c.ptr_at] = c.ptr & 0xFF;
        Mem[(c.ptr_at + 1) & 0xFF] = c.ptr >> 8;
    }
    Mem[c.expect_ea] = 0x5A;
    M6502 cpu = FreshCpu();
    cpu.X = c.x;
    cpu.Y = c.y;
    StepOne(&cpu);
    EXPECT_EQ(Log, (std::vector<Access>{{'R', c.expect_ea, 0x5A}}));
    EXPECT_EQ(c.code[0] == 0xB6 ? cpu.X : cpu.A, 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Edges, AddressingTest, ::testing::ValuesIn(kAddrCases));

// The chip increments only the low byte of a zero-page pointer's address, so a pointer at 0xFF
// takes its high byte from 0x0000, never from 0x0100.
class ZeroPagePointerWrap : public ::testing::Test {
  protected:
    void SetUp() override {
        BusReset();
        Mem[0x00FF] = 0x34;
        Mem[0x0000] = 0x12;
        Mem[0x0100] = 0x56; // the byte a carry into the high byte would pick
        Mem[0x1234] = 0x77;
        Mem[0x5634] = 0x99;
    }
};

TEST_F(ZeroPagePointerWrap, IndirectIndexedAtFF) {
    Poke(0x8000, {0xB1, 0xFF}); // LDA (0xFF),Y
    M6502 cpu = FreshCpu();
    StepOne(&cpu);
    EXPECT_EQ(cpu.A, 0x77);
    EXPECT_EQ(Log, (std::vector<Access>{{'R', 0x1234, 0x77}}));
}

TEST_F(ZeroPagePointerWrap, IndexedIndirectAtFF) {
    Poke(0x8000, {0xA1, 0xFE}); // LDA (0xFE,X)
    M6502 cpu = FreshCpu();
    cpu.X = 1;
    StepOne(&cpu);
    EXPECT_EQ(cpu.A, 0x77);
    EXPECT_EQ(Log, (std::vector<Access>{{'R', 0x1234, 0x77}}));
}

TEST_F(ZeroPagePointerWrap, StoreThroughPointerAtFF) {
    Poke(0x8000, {0x91, 0xFF}); // STA (0xFF),Y
    M6502 cpu = FreshCpu();
    cpu.A = 0x42;
    cpu.Y = 1;
    StepOne(&cpu);
    EXPECT_EQ(Log, (std::vector<Access>{{'W', 0x1235, 0x42}}));
}

// JMP (abs) reads both target bytes through Rd6502; a pointer at the end of a page takes its
// high byte from the start of the same page, as the chip does.
struct JmpIndCase {
    uint16_t pointer;
    uint16_t high_from;
};
const JmpIndCase kJmpIndCases[] = {{0x1234, 0x1235}, {0x10FF, 0x1000}, {0xFFFF, 0xFF00}};

void PrintTo(const JmpIndCase &c, std::ostream *os) {
    char text[40];
    snprintf(text, sizeof text, "pointer $%04X, high byte from $%04X", c.pointer, c.high_from);
    *os << text;
}

class JmpIndirect : public ::testing::TestWithParam<JmpIndCase> {};

TEST_P(JmpIndirect, TargetBytesThroughRd6502) {
    const JmpIndCase &c = GetParam();
    BusReset();
    Poke(0x8000, {0x6C, static_cast<uint8_t>(c.pointer), static_cast<uint8_t>(c.pointer >> 8)});
    Mem[c.pointer] = 0xCD;
    Mem[c.high_from] = 0xAB;
    if (c.high_from != static_cast<uint16_t>(c.pointer + 1))
        Mem[static_cast<uint16_t>(c.pointer + 1)] = 0xEE;
    M6502 cpu = FreshCpu();
    EXPECT_EQ(StepOne(&cpu), 5);
    EXPECT_EQ(cpu.PC, 0xABCD);
    EXPECT_EQ(Log, (std::vector<Access>{{'R', c.pointer, 0xCD}, {'R', c.high_from, 0xAB}}));
}

INSTANTIATE_TEST_SUITE_P(Pointers, JmpIndirect, ::testing::ValuesIn(kJmpIndCases));

TEST(ProgramCounter, WrapsFromFFFFToZero) {
    BusReset();
    Mem[0xFFFF] = 0xEA; // NOP
    M6502 cpu = FreshCpu();
    cpu.PC = 0xFFFF;
    StepOne(&cpu);
    EXPECT_EQ(cpu.PC, 0x0000);
}

TEST(ProgramCounter, OperandBytesWrapPastFFFF) {
    BusReset();
    Mem[0xFFFE] = 0xAD; // LDA abs, its operand at 0xFFFF and 0x0000
    Mem[0xFFFF] = 0x34;
    Mem[0x0000] = 0x12;
    Mem[0x1234] = 0x66;
    M6502 cpu = FreshCpu();
    cpu.PC = 0xFFFE;
    StepOne(&cpu);
    EXPECT_EQ(cpu.A, 0x66);
    EXPECT_EQ(cpu.PC, 0x0001);
}

} // namespace
