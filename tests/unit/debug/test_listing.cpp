// The listing reader: 64tass listings with and without line numbers, rows placed by their number
// or, where the assembler leaves it out, by their text in the source file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "listing.h"

namespace {
// A folder of source files for one test, removed afterwards.
class ListingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kestrix-listing-XXXXXX";
        dir_ = mkdtemp(tmpl);
        write("main.asm", "        * = $8000\n"
                          "start   sei\n"
                          "\n"
                          "        lda #1\n"
                          "        .include \"sub.inc\"\n"
                          "        lda #1\n"
                          "loop    jmp loop\n");
        write("sub.inc", "; a comment\n"
                         "sub     rts\n");
    }
    void TearDown() override {
        ListingClear();
        std::remove((dir_ + "/main.asm").c_str());
        std::remove((dir_ + "/sub.inc").c_str());
        std::remove(dir_.c_str());
    }
    void write(const char *name, const char *text) { std::ofstream(dir_ + "/" + name) << text; }
    bool read(const std::string &text) {
        return ListingReadText(text, "test.lst", dir_, {}, &error_);
    }
    // The file and line of the row that begins at addr, as "name:line", or "none".
    std::string at(uint16_t addr) {
        ListingPlace p;
        if (!ListingAt(addr, &p)) return "none";
        std::string f = ListingFile(p.file);
        return f.substr(f.rfind('/') + 1) + ":" + std::to_string(p.line);
    }
    std::string dir_, error_;
};

// The assembler's columns: line, address, bytes, monitor and source at tab stops 8, 16, 32, 48.
constexpr const char *Numbered = ";Line\t;Offset\t;Hex\t\t;Monitor\t;Source\n"
                                 ":0\t;******  Processing input file: main.asm\n"
                                 "\t.8000\t78\t\tsei\t\tstart   sei\n"
                                 "\t.8001\ta9 01\t\tlda #$01\t        lda #1\n"
                                 ":1\t;******  Processing file: sub.inc\n"
                                 "2\t.8003\t60\t\trts\t\tsub     rts\n"
                                 ":0\t;******  Return to file: main.asm\n"
                                 "\t.8004\ta9 01\t\tlda #$01\t        lda #1\n"
                                 "\t.8006\t4c 06 80\tjmp $8006\tloop    jmp loop\n"
                                 "\t>8009\t01 02\t\t\t\t        .byte 1, 2\n"
                                 ";******  End of listing\n";

TEST_F(ListingTest, RowsWithAndWithoutNumbersFindTheirLines) {
    ASSERT_TRUE(read(Numbered)) << error_;
    struct {
        uint16_t addr;
        const char *want;
    } cases[] = {
        {0x8000, "main.asm:2"},
        {0x8001, "main.asm:4"},
        {0x8003, "sub.inc:2"},
        // The same text again, after the include: the search goes on from the line placed last.
        {0x8004, "main.asm:6"},
        {0x8006, "main.asm:7"},
        {0x8002, "none"},
        {0x8009, "none"}, // text not in the file: a data row left unplaced
    };
    for (const auto &c : cases)
        EXPECT_EQ(at(c.addr), c.want) << std::hex << c.addr;
    ListingPlace p;
    uint16_t start;
    ASSERT_TRUE(ListingCovering(0x8007, &p, &start));
    EXPECT_EQ(start, 0x8006);
    EXPECT_TRUE(ListingIsCode(0x8006));
}

TEST_F(ListingTest, ABreakpointLineMovesToTheNextLineWithCode) {
    ASSERT_TRUE(read(Numbered)) << error_;
    int main = ListingFindFile(dir_ + "/main.asm"), actual = 0;
    ASSERT_GE(main, 0);
    EXPECT_EQ(ListingCodeFrom(main, 3, &actual), std::vector<uint16_t>{0x8001});
    EXPECT_EQ(actual, 4);
    EXPECT_TRUE(ListingCodeFrom(main, 8, &actual).empty());
    EXPECT_EQ(ListingFindFile("/elsewhere/sub.inc"), ListingFindFile(dir_ + "/sub.inc"));
    EXPECT_EQ(ListingFindFile("/elsewhere/other.asm"), -1);
}

TEST_F(ListingTest, MacroRowsNameTheirFileAndAnUnnumberedListingIsPlacedByText) {
    // A macro body in sub.inc expanded twice: "2:1" names file 1, a bare "2" the same file.
    const std::string macro = ";Line\t;Offset\t;Hex\t\t;Monitor\t;Source\n"
                              ":0\t;******  Processing input file: main.asm\n"
                              ":1\t;******  Processing file: sub.inc\n"
                              ":0\t;******  Return to file: main.asm\n"
                              "2:1\t.8000\t60\t\trts\t\tsub     rts\n"
                              "2\t.8001\t60\t\trts\t\tsub     rts\n";
    ASSERT_TRUE(read(macro)) << error_;
    EXPECT_EQ(at(0x8000), "sub.inc:2");
    EXPECT_EQ(at(0x8001), "sub.inc:2");
    int actual;
    EXPECT_EQ(ListingCodeFrom(ListingFindFile(dir_ + "/sub.inc"), 1, &actual),
              (std::vector<uint16_t>{0x8000, 0x8001}));
    const std::string plain = ";Offset\t;Hex\t\t;Monitor\t;Source\n"
                              ";******  Processing input file: main.asm\n"
                              ".8000\t78\t\tsei\t\tstart   sei\n"
                              ".8006\t4c 06 80\tjmp $8006\tloop    jmp loop\n";
    ASSERT_TRUE(read(plain)) << error_;
    EXPECT_EQ(at(0x8000), "main.asm:2");
    EXPECT_EQ(at(0x8006), "main.asm:7");
}

TEST_F(ListingTest, ALaterRowAtAnAddressReplacesTheEarlierOne) {
    // Code at $8000, then data assembled over it: the line of the code holds none any more.
    const std::string over = ";Line\t;Offset\t;Hex\t\t;Monitor\t;Source\n"
                             ":0\t;******  Processing input file: main.asm\n"
                             "2\t.8000\t78\t\tsei\t\tstart   sei\n"
                             "4\t>8000\t01\t\t\t\t        lda #1\n";
    ASSERT_TRUE(read(over)) << error_;
    int actual;
    EXPECT_TRUE(ListingCodeFrom(ListingFindFile(dir_ + "/main.asm"), 1, &actual).empty());
    EXPECT_FALSE(ListingIsCode(0x8000));
    EXPECT_EQ(at(0x8000), "main.asm:4");
}

TEST_F(ListingTest, WhatIsNotAListingIsRefused) {
    EXPECT_FALSE(read("al 8000 .start\n"));
    EXPECT_NE(error_.find("not a 64tass listing"), std::string::npos) << error_;
    EXPECT_FALSE(ListingRead("/nonexistent/x.lst", {}, &error_));
    EXPECT_EQ(error_.rfind("cannot read /nonexistent/x.lst", 0), 0u) << error_;
    // Garbage rows after the column line are skipped, never a crash.
    EXPECT_TRUE(read(std::string(";Offset\n.\n.zz\t\n>ffffffffff\t\n:9\t;******  Return to file: "
                                 "\n2:77\t.8000\t60\n") +
                     std::string(3, '\0')));
}
} // namespace
