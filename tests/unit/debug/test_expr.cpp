// The expression language of kestrix-dap's conditions, log points and watches, over a bare
// memory, the CPU record and a label file.
#include <gtest/gtest.h>

#include <string>

#include "expr.h"
#include "labels.h"
#include "memory_fixture.h"

namespace {
// Checks the expression evaluator against a small fixed machine: each test starts with three
// labels, set registers and flags, and two bytes at $0010. Tables of expressions are evaluated in
// one call for their values or error texts, while the last test compiles once and runs twice.
// Labels and CPU are shared globals, so they are set up before each test and the labels cleared
// after it.
class ExprTest : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        std::string error;
        ASSERT_TRUE(
            LabelsReadText("counter = $10\nstart = $8000\nsub.inner = $8010\n", "t.lbl", &error))
            << error;
        CPU = M6502{};
        CPU.A = 0x42;
        CPU.X = 3;
        CPU.P = FLAG_R | FLAG_C | FLAG_Z;
        CPU.PC = 0x8010;
        // Low byte first: [counter] reads the byte 5, {counter} the word $8005.
        poke(0x0010, {0x05, 0x80});
    }
    void TearDown() override {
        LabelsClear();
        MemoryTest::TearDown();
    }
};

struct Case {
    const char *text;
    int64_t want;
};
// Expected values rest on SetUp. P is $23, so c + z + n is 1 + 1 + 0; [[counter] + $0B] reads 5,
// adds 11 and reads $10 again. $F0 >> 4 & 3 gives 3 only if the shift binds tighter than the mask.
constexpr Case kValues[] = {
    {"$1F", 31},
    {"0x1f", 31},
    {"%00011111", 31},
    {"31", 31},
    {"a", 0x42},
    {"X + Y", 3},
    {"pc", 0x8010},
    {"p", 0x23},
    {"c + z + n", 2},
    {"counter", 0x10},
    {"[counter]", 5},
    {"{counter}", 0x8005},
    {"sub.inner", 0x8010},
    {"pc == sub.inner", 1},
    {"1 + 2 * 3", 7},
    {"(1 + 2) * 3", 9},
    {"7 / 2", 3},
    {"7 % 4", 3},
    {"1 << 4 | 1", 17},
    {"$F0 >> 4 & 3", 3},
    {"6 ^ 3", 5},
    {"~0", -1},
    {"-5 + 2", -3},
    {"!0 + !7", 1},
    {"2 < 3 && 3 <= 3", 1},
    {"2 > 3 || 3 >= 4", 0},
    {"1 != 2", 1},
    {"[[counter] + $0B]", 5},
};

TEST_F(ExprTest, ValuesOfTheLanguage) {
    for (const Case &c : kValues) {
        int64_t v = 0;
        std::string error;
        EXPECT_TRUE(ExprEvaluate(c.text, &v, &error)) << c.text << ": " << error;
        EXPECT_EQ(v, c.want) << c.text;
    }
}

constexpr const char *kErrors[][2] = {
    {"nosuch + 1", "unknown name 'nosuch'"},
    {"[1", "']' expected"},
    {"1 +", "a value expected"},
    {"1 2", "an operator expected"},
    {"$", "digits expected"},
    {"$12G", "bad digit"},
    {"1 / 0", "division by zero"},
    {"5 % 0", "division by zero"},
    {"$123456789", "number too large"},
};

TEST_F(ExprTest, ErrorsSayWhatIsWrong) {
    for (const auto &e : kErrors) {
        int64_t v;
        std::string error;
        EXPECT_FALSE(ExprEvaluate(e[0], &v, &error)) << e[0];
        EXPECT_NE(error.find(e[1]), std::string::npos) << e[0] << ": " << error;
    }
    int64_t v;
    std::string error;
    // Unbounded nesting must end in an error, not exhaust the stack.
    EXPECT_FALSE(ExprEvaluate(std::string(100000, '('), &v, &error));
    EXPECT_NE(error.find("too deep"), std::string::npos) << error;
}

TEST_F(ExprTest, ACompiledConditionSeesTheMachineAsItIsWhenRun) {
    ExprProgram prog;
    std::string error;
    ASSERT_TRUE(ExprCompile("[counter] == 6 && a", &prog, &error)) << error;
    int64_t v;
    ASSERT_TRUE(ExprRun(prog, &v, &error));
    EXPECT_EQ(v, 0);
    // The same compiled program now finds 6; && yields 1, not the $42 in A.
    RAM[0x10] = 6;
    ASSERT_TRUE(ExprRun(prog, &v, &error));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(ExprIsLabel("counter"));
    EXPECT_FALSE(ExprIsLabel("a"));
    EXPECT_FALSE(ExprIsLabel("counter+1"));
}
} // namespace
