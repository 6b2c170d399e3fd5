// ADC and SBC with D set: packed BCD digit by digit, C as the decimal carry, and N, V and Z
// left as they were, whatever the result.
#include "cpu_bus.h"

namespace {

struct BcdCase {
    uint8_t a, v, p_in, a_out, p_out;
    const char *what;
};

// P values all have D (0x08) and bit 5 set.
constexpr BcdCase kAdcDecimal[] = {
    {0x09, 0x01, 0x28, 0x10, 0x28, "low digit carries"},
    {0x09, 0x09, 0x28, 0x18, 0x28, "9 + 9"},
    {0x99, 0x01, 0x28, 0x00, 0x29, "99 + 1 wraps with C; Z stays clear"},
    {0x99, 0x99, 0x28, 0x98, 0x29, "99 + 99"},
    {0x58, 0x46, 0x29, 0x05, 0x29, "58 + 46 + carry"},
    {0x12, 0x34, 0x29, 0x47, 0x28, "carry in, none out"},
    {0x09, 0x01, 0xEA, 0x10, 0xEA, "N, V and Z kept set"},
    {0x50, 0x50, 0x28, 0x00, 0x29, "high digit carries; N and V stay clear"},
};

constexpr BcdCase kSbcDecimal[] = {
    {0x10, 0x01, 0x29, 0x09, 0x29, "low digit borrows"},
    {0x40, 0x13, 0x29, 0x27, 0x29, "40 - 13"},
    {0x00, 0x01, 0x29, 0x99, 0x28, "0 - 1 wraps to 99 and borrows"},
    {0x32, 0x02, 0x28, 0x29, 0x29, "borrow in"},
    {0x50, 0x50, 0x29, 0x00, 0x29, "to zero; Z stays clear"},
    {0x00, 0x01, 0xEB, 0x99, 0xEA, "N, V and Z kept set"},
};

// Operand digits above 9. The low digit's borrow is taken before its correction by 6, so it
// reaches the high digit even when the corrected digit no longer shows it, and C is the borrow
// of the binary subtraction. Worked by hand: lo = low digits - borrow in, hi = high digits - the
// low digit's borrow, each digit that went below zero less 6, kept to four bits.
constexpr BcdCase kSbcInvalidDigits[] = {
    {0xF1, 0xAF, 0x29, 0x4C, 0x29, "1 - F borrows from F - A: 4C, no borrow out"},
    {0xA1, 0xAF, 0x29, 0x9C, 0x28, "1 - F borrows from A - A, which then borrows"},
    {0x00, 0x0F, 0x29, 0x9B, 0x28, "00 - 0F: both digits borrow"},
    {0x20, 0x0A, 0x28, 0x1F, 0x29, "20 - 0A - 1: the low borrow takes the high digit to 1"},
    {0x00, 0xFF, 0x28, 0xAA, 0x28, "00 - FF - 1: each digit from -16"},
    {0x55, 0x5B, 0x29, 0x94, 0x28, "5 - B is -6: the borrow shows after correction too"},
    {0x10, 0xF0, 0x29, 0xC0, 0x28, "a high digit above 9 alone: 1 - F"},
    {0x3C, 0x1A, 0x29, 0x22, 0x29, "a digit above 9 in A with no borrow anywhere"},
    {0xF1, 0xAF, 0xEB, 0x4C, 0xEB, "N, V and Z kept set"},
};

void PrintTo(const BcdCase &c, std::ostream *os) { *os << c.what; }

void run_case(uint8_t op, const BcdCase &c) {
    BusReset();
    Poke(0x8000, {op, c.v});
    M6502 cpu = FreshCpu();
    cpu.A = c.a;
    cpu.P = c.p_in;
    EXPECT_EQ(StepOne(&cpu), 2) << "decimal mode costs nothing extra";
    EXPECT_EQ(cpu.A, c.a_out) << c.what;
    EXPECT_EQ(cpu.P, c.p_out) << c.what;
}

class AdcDecimal : public ::testing::TestWithParam<BcdCase> {};
TEST_P(AdcDecimal, Sum) { run_case(0x69, GetParam()); }
INSTANTIATE_TEST_SUITE_P(Bcd, AdcDecimal, ::testing::ValuesIn(kAdcDecimal));

class SbcDecimal : public ::testing::TestWithParam<BcdCase> {};
TEST_P(SbcDecimal, Difference) { run_case(0xE9, GetParam()); }
INSTANTIATE_TEST_SUITE_P(Bcd, SbcDecimal, ::testing::ValuesIn(kSbcDecimal));
INSTANTIATE_TEST_SUITE_P(InvalidDigits, SbcDecimal, ::testing::ValuesIn(kSbcInvalidDigits));

// The memory forms share the same arithmetic: one (zp),Y case shows the data path.
TEST(DecimalMemoryForm, AdcIndirectIndexed) {
    BusReset();
    Poke(0x8000, {0x71, 0x40}); // ADC (0x40),Y
    PokeWord(0x0040, 0x0300);
    Mem[0x0302] = 0x27;
    M6502 cpu = FreshCpu();
    cpu.A = 0x15;
    cpu.Y = 2;
    cpu.P = 0x28;
    StepOne(&cpu);
    EXPECT_EQ(cpu.A, 0x42);
    EXPECT_EQ(Log, (std::vector<Access>{{'R', 0x0302, 0x27}}));
}

} // namespace
