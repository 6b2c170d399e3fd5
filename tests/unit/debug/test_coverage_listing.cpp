// The coverage's source lines from a 64tass listing (-L FILE --line-numbers), through the
// listing reader: which source line each instruction row belongs to, in the forms the assembler
// writes them, a source that cannot be found, and a file that is no listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "coverage.h"

namespace {

std::string out_dir() {
    std::string dir = std::string(KESTRIX_BUILD_DIR) + "/tests/out";
    mkdir(dir.c_str(), 0777);
    dir += "/listing";
    mkdir(dir.c_str(), 0777);
    return dir;
}

void write(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

// main.asm with an included file and a macro defined there, as the assembler lists them: the
// main file's lines without numbers, the others with theirs and, where the file changes
// without a header, ":FILE".
const char *MainSource = "        * = $8000\n"
                         "        .include \"part.inc\"\n"
                         "start   lda #1\n"
                         "        ; a comment\n"
                         "        #twice\n"
                         "        jsr sub\n"
                         "sub     lda #1\n"
                         "        rts\n";
const char *PartSource = "twice   .macro\n"
                         "        inx\n"
                         "        inx\n"
                         "        .endm\n"
                         "inpart  nop\n";
const char *Listing = "\n; 64tass Turbo Assembler Macro listing file\n"
                      ";Line\t;Offset\t;Hex\t\t;Monitor\t;Source\n\n"
                      ":0\t;******  Processing input file: main.asm\n\n"
                      ":1\t;******  Processing file: part.inc\n\n"
                      "5\t.8000\tea\t\tnop\t\tinpart  nop\n\n"
                      ":0\t;******  Return to file: main.asm\n\n"
                      "\t.8001\ta9 01\t\tlda #$01\tstart   lda #1\n"
                      "2:1\t.8003\te8\t\tinx\t\t        inx\n"
                      "3\t.8004\te8\t\tinx\t\t        inx\n"
                      "\t.8005\t20 08 80\tjsr $8008\t        jsr sub\n"
                      "\t.8008\t\t\t\t\tsub\n"
                      "\t.8008\ta9 01\t\tlda #$01\tsub     lda #1\n"
                      "\t.800a\t60\t\trts\t\t        rts\n"
                      ";******  End of listing\n";

TEST(CoverageListing, EveryInstructionLineGetsItsFileAndLine) {
    std::string dir = out_dir();
    write(dir + "/main.asm", MainSource);
    write(dir + "/part.inc", PartSource);
    write(dir + "/main.lst", Listing);
    std::string error, warnings;
    // The sources are found beside the listing, not in the current folder.
    ASSERT_TRUE(CoverageReadListing((dir + "/main.lst").c_str(), &error, &warnings)) << error;
    EXPECT_EQ(warnings, "");
    std::vector<std::pair<std::string, int>> got;
    for (const CoverageLine &l : CoverageLines()) {
        std::string file = l.file.substr(l.file.rfind('/') + 1);
        got.push_back({file, l.line});
    }
    // "lda #1" is on lines 3 and 7 of main.asm: the text is looked for from the line after the
    // last one placed, so the second one lands on line 7. The label row holds no bytes.
    std::vector<std::pair<std::string, int>> want = {
        {"main.asm", 3}, {"main.asm", 6}, {"main.asm", 7}, {"main.asm", 8},
        {"part.inc", 2}, {"part.inc", 3}, {"part.inc", 5}};
    EXPECT_EQ(got, want);
    CoverageClearListing();
}

TEST(CoverageListing, AMissingSourceIsSaidAndItsUnnumberedLinesLeftOut) {
    std::string dir = out_dir() + "/missing";
    mkdir(dir.c_str(), 0777);
    write(dir + "/main.lst", Listing);
    write(dir + "/part.inc", PartSource);
    std::string error, warnings;
    ASSERT_TRUE(CoverageReadListing((dir + "/main.lst").c_str(), &error, &warnings)) << error;
    EXPECT_NE(warnings.find("main.asm', which the listing names"), std::string::npos) << warnings;
    EXPECT_EQ(CoverageLines().size(), 3u) << "part.inc's numbered lines stay";
    CoverageClearListing();
}

TEST(CoverageListing, AFileThatIsNoListingIsRefusedWithTheReason) {
    std::string dir = out_dir();
    write(dir + "/bad.lst", "start lda #1\n");
    std::string error, warnings;
    EXPECT_FALSE(CoverageReadListing((dir + "/bad.lst").c_str(), &error, &warnings));
    EXPECT_NE(error.find("not a 64tass listing"), std::string::npos) << error;
    EXPECT_FALSE(CoverageHasListing());
    EXPECT_FALSE(CoverageReadListing((dir + "/none.lst").c_str(), &error, &warnings));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

} // namespace
