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
