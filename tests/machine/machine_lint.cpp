// The lint on the whole machine: the lint fixture's planted faults, each found once at its
// label; a clean cartridge with none; and the image checks of cartridge files by size and entry
// words.
#include "lint.h"

#include <cstdio>
#include <string>
#include <vector>

#include "labels.h"
#include "machine_harness.h"
#include "monitor.h"

namespace {

std::vector<LintWarning> Seen;

void collect(const LintWarning &w, void *) { Seen.push_back(w); }

class Lint : public ::testing::Test {
  protected:
    void SetUp() override { Seen.clear(); }
    void start(const std::string &path) {
        ASSERT_TRUE(MachineStart(path));
        handle = LintAddCallback(collect, nullptr);
        LintStart(path.c_str());
    }
    void TearDown() override {
        LintStop();
        LintRemoveCallback(handle);
        InspectClear();
        LabelsClear();
        MachineStop();
    }
    int handle = 0;
};

struct Planted {
    LintKind kind;
    const char *label; // null: at the address below
    uint16_t addr;
};

TEST_F(Lint, EachPlantedFaultIsFoundOnceAtItsLabel) {
    start(TestRomPath("lint_faults"));
    ASSERT_TRUE(LoadLabels(BuildPath("tests/roms/lint_faults.lbl")));
    ASSERT_TRUE(RunToDone(60)) << "the fixture runs through to its second part";
    ASSERT_EQ(Result(), 0);
    LintStop();
    const Planted planted[] = {
        {LintFifthSprite, "sprwrite", 0}, // the writer of the sprite table
        {LintVramTiming, "fastwrite", 0},
        {LintIrqLost, "irqwait", 0}, // the poll the blank finds the CPU in
        {LintPairHalfWritten, "halfpair", 0},
        {LintRomWrite, "romwrite", 0},
        {LintBadOpcode, "badop", 0},
        {LintStackWrap, "stackwrap", 0},
        {LintExecIo, nullptr, 0x3FFD},    // the VDP's write ports
        {LintBadOpcode, nullptr, 0x3FFD}, // empty memory reads $FF
    };
    ASSERT_EQ(Seen.size(), std::size(planted)) << "each fault once, however often it recurs";
    EXPECT_EQ(LintCount(), std::size(planted));
    for (size_t i = 0; i < Seen.size(); i++) {
        const Planted &p = planted[i];
        uint16_t at = p.label ? Label(p.label) : p.addr;
        EXPECT_EQ(Seen[i].kind, p.kind) << "warning " << i;
        // The poll is two instructions: the blank finds the CPU at either.
        if (p.kind == LintIrqLost)
            EXPECT_TRUE(Seen[i].pc == at || Seen[i].pc == at + 3) << std::hex << Seen[i].pc;
        else
            EXPECT_EQ(Seen[i].pc, at) << LintKindName[p.kind];
    }
}

TEST_F(Lint, WarningsSayKindPlaceFrameAndLine) {
    start(TestRomPath("lint_faults"));
    std::string error;
    ASSERT_TRUE(LabelsRead(BuildPath("tests/roms/lint_faults.vice").c_str(), &error)) << error;
    ASSERT_TRUE(LoadLabels(BuildPath("tests/roms/lint_faults.lbl")));
    ASSERT_TRUE(RunToDone(60));
    ASSERT_GE(Seen.size(), 5u);
    const LintWarning &rom = Seen[4];
    ASSERT_EQ(rom.kind, LintRomWrite);
    char prefix[80];
    snprintf(prefix, sizeof prefix,
             "lint: rom-write at $%04X (romwrite), frame %u line %u: ", Label("romwrite"),
             rom.frame, rom.line);
    EXPECT_EQ(LintFormat(rom), prefix + rom.what);
    EXPECT_NE(rom.what.find("$8000"), std::string::npos) << rom.what;
    const LintWarning &pair = Seen[3];
    EXPECT_EQ(pair.line, 192) << "found at the vertical blank";
}

TEST_F(Lint, ACleanCartridgeHasNoWarning) {
    start(TestRomPath("machine_irq"));
    ASSERT_EQ(RunFrames(100), 100u);
    EXPECT_EQ(LintCount(), 0u);
    EXPECT_TRUE(Seen.empty());
}

// The spacing the chip needs, by mode, at the run's cycles per 20 ms: at the console's 40000
// text mode needs 6.8 cycles and the graphics modes 16; at 80000 cycles a frame, twice that.
TEST_F(Lint, VideoMemorySpacingFollowsTheModeAndTheCyclesPerFrame) {
    struct Case {
        int32_t vperiod;
        std::vector<const char *> flagged; // labels of the writes found too close
    };
    const Case cases[] = {
        {40000, {"text6", "gfx15"}},
        {80000, {"text6", "text7", "gfxloop", "gfx15", "gfx16"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vperiod);
        MachineConfig cfg;
        cfg.vperiod = c.vperiod;
        ASSERT_TRUE(MachineStartRom("lint_spacing", cfg));
        Seen.clear();
        handle = LintAddCallback(collect, nullptr);
        LintStart(TestRomPath("lint_spacing").c_str());
        ASSERT_TRUE(RunToDone(60));
        LintStop();
        std::vector<uint16_t> got, want;
        for (const LintWarning &w : Seen) {
            EXPECT_EQ(w.kind, LintVramTiming) << w.what;
            got.push_back(w.pc);
        }
        for (const char *label : c.flagged)
            want.push_back(Label(label));
        EXPECT_EQ(got, want);
        LintRemoveCallback(handle);
        MachineStop();
    }
}

// Cartridge files by size: which the console mirrors cleanly, which it reads only in part, and
// which leave the entry words at $FFFF.
TEST_F(Lint, TheImageChecksSizeAndEntryWords) {
    struct Case {
        long size;
        bool words; // the last four bytes hold start and interrupt words
        std::vector<uint16_t> at;
        const char *what;
    };
    const Case cases[] = {
        {4096, true, {}, "a 4 KB image with its words"},
        {0x4800, true, {}, "16 KB and 2 KB"},
        {1, false, {0x8000, 0xBFFC, 0xBFFE}, "one byte: odd size, no words"},
        {0x3000, true, {0x8000, 0xBFFC, 0xBFFE}, "12 KB: not mirrored, so its words miss $BFFC"},
        {0x9000, true, {0x4000}, "36 KB: 4 KB beyond the 32 the console reads"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = TestOutPath("lint_image.bin");
        std::vector<uint8_t> image(c.size, 0xEA);
        // The words land at $BFFC when the image fills or mirrors up to $BFFF: the end of its
        // first 16 KB, or of the whole image when it is 4 KB.
        long end = c.size >= 0x4000 ? 0x4000 : c.size;
        if (c.words) {
            image[end - 4] = image[end - 2] = 0x00;
            image[end - 3] = image[end - 1] = 0x80;
        }
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(image.data(), 1, image.size(), f);
        fclose(f);
        Seen.clear();
        start(path);
        std::vector<uint16_t> at;
        for (const LintWarning &w : Seen) {
            EXPECT_EQ(w.kind, LintImage);
            at.push_back(w.pc);
        }
        EXPECT_EQ(at, c.at);
        LintStop();
        LintRemoveCallback(handle);
        MachineStop();
    }
}

} // namespace
