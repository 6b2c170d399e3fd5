// Code coverage on the whole machine: the profile fixture's source lines counted from its
// listing, the per-address counts, and the share of the cartridge that ran.
#include "coverage.h"

#include <map>
#include <string>

#include "machine_harness.h"
#include "monitor.h"

namespace {

class Coverage : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(MachineStartRom("profile_calls"));
        CoverageClearListing();
        CoverageStart();
    }
    void TearDown() override {
        CoverageStop();
        CoverageClearListing();
        InspectClear();
        MachineStop();
    }
    void read_listing() {
        std::string error, warnings;
        ASSERT_TRUE(CoverageReadListing(BuildPath("tests/roms/profile_calls.lst").c_str(), &error,
                                        &warnings))
            << error;
        EXPECT_EQ(warnings, "");
    }
    // Hits by line of the source file whose path ends in name.
    static std::map<int, uint64_t> hits(const std::string &name) {
        std::map<int, uint64_t> by;
        for (const CoverageLine &l : CoverageLines())
            if (l.file.size() >= name.size() &&
                l.file.compare(l.file.size() - name.size(), name.size(), name) == 0)
                by[l.line] = l.hits;
        return by;
    }
};

// Lines of tests/roms/profile_calls.asm.
constexpr int LineStart = 17, LineBusy = 26, LineBusyInner = 28, LineLeaf = 38, LineLeafDex = 39,
              LineNever = 43, LineIrq = 45;

TEST_F(Coverage, EachSourceLineHasTheRunsOfItsInstruction) {
    read_listing();
    ASSERT_EQ(RunFrames(20), 20u);
    uint64_t ticks = Peek(Label("ticks"));
    ASSERT_GT(ticks, 0u);
    std::map<int, uint64_t> asm_ = hits("tests/roms/profile_calls.asm");
    EXPECT_EQ(asm_[LineStart], 1u) << "the listing's unnumbered lines are found by their text";
    EXPECT_EQ(asm_[LineIrq], ticks);
    EXPECT_EQ(asm_[LineLeaf], 3 * ticks) << "leaf runs twice from outer and once from irq";
    EXPECT_EQ(asm_[LineLeafDex], 9 * ticks) << "three rounds a call";
    ASSERT_TRUE(asm_.count(LineNever));
    EXPECT_EQ(asm_[LineNever], 0u);
    uint64_t rounds = asm_[LineBusy + 1]; // the run ends inside a round
    EXPECT_LE(asm_[LineBusyInner], 256 * rounds) << "DEX runs 256 times a round";
    EXPECT_GT(asm_[LineBusyInner], 256 * (rounds - 1));
    EXPECT_EQ(asm_.size(), 32u) << "the fixture's own instruction lines";
    // #frameirq expands, from testcart.inc, to #vdpreg (four lines of zenbo.inc), then LDA
    // VDP_STATUS and CLI of its own.
    std::map<int, uint64_t> zenbo = hits("roms/include/zenbo.inc");
    std::map<int, uint64_t> testcart = hits("tests/roms/include/testcart.inc");
    EXPECT_EQ(zenbo.size(), 4u);
    EXPECT_EQ(testcart.size(), 2u);
    for (const auto &[line, count] : zenbo)
        EXPECT_EQ(count, 1u) << "zenbo.inc line " << line;
}

TEST_F(Coverage, TheShareOfTheCartridgeCountsLinesWithAListingAndAddressesWithout) {
    ASSERT_EQ(RunFrames(20), 20u);
    CoverageSummary byAddress = CoverageSummarize();
    EXPECT_FALSE(byAddress.lines);
    // Followed from the entry words, never is not reached: every instruction found ran.
    EXPECT_EQ(byAddress.hit, byAddress.found);
    EXPECT_DOUBLE_EQ(byAddress.percent, 100.0);
    read_listing();
    CoverageSummary byLine = CoverageSummarize();
    EXPECT_TRUE(byLine.lines);
    EXPECT_EQ(byLine.found, 38u) << "32 of the fixture's, 4 of zenbo.inc, 2 of testcart.inc";
    EXPECT_EQ(byLine.hit, 37u) << "all but never";
}

TEST_F(Coverage, ReadsAndWritesCountEveryDataAccess) {
    ASSERT_EQ(RunFrames(20), 20u);
    uint16_t ticks = Label("ticks");
    uint64_t irqs = Peek(ticks);
    EXPECT_EQ(CoverageRead(ticks), irqs) << "INC reads it once a frame interrupt";
    EXPECT_EQ(CoverageWritten(ticks), irqs + 1) << "and writes it, after the boot ROM's clear";
    EXPECT_EQ(CoverageExecuted(Label("never")), 0u);
    EXPECT_EQ(CoverageExecuted(Label("irq")), irqs);
    EXPECT_EQ(CoverageRead(0x8000), 0u) << "code bytes are not data reads";
}

} // namespace
