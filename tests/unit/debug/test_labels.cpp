// Label files: both forms as the installed assembler writes them for a test cartridge, single
// lines of each form and the malformed ones, address arguments, the choice among several names
// for one address, and disassembly with names and without the ports' side effects.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "labels.h"
#include "memory_fixture.h"

namespace {

std::string rom_file(const char *name) {
    return std::string(KESTRIX_BUILD_DIR) + "/tests/roms/" + name;
}

std::vector<std::string> Written; // the files label_file made, removed after each test

// A label file holding text, in build/tests/out, named after the test and the process: the
// tests run in parallel processes.
std::string label_file(const std::string &name, const std::string &text) {
    std::string dir = std::string(KESTRIX_BUILD_DIR) + "/tests/out";
    mkdir(dir.c_str(), 0777);
    std::string path = dir + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() +
                       "-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << text;
    Written.push_back(path);
    return path;
}

class LabelsTest : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        LabelsClear();
    }
    void TearDown() override {
        for (const std::string &path : Written)
            unlink(path.c_str());
        Written.clear();
        LabelsClear();
        MemoryTest::TearDown();
    }
    static void read_ok(const std::string &path) {
        std::string error;
        ASSERT_TRUE(LabelsRead(path.c_str(), &error)) << error;
    }
    static void read_text(const std::string &text) { read_ok(label_file("labels.lbl", text)); }
};

// The addresses of tests/roms/labels_forms.asm, worked out from its source.
struct FixtureLabel {
    const char *name;
    int32_t value; // -1: the file names no address by it
};
constexpr FixtureLabel kLocations[] = {
    {"start", 0x8000}, {"loop", 0x8008}, {"done", 0x8018}, {"sub", 0x801B}, {"table", 0x801D},
};

TEST_F(LabelsTest, BothFormsOfTheAssemblersFilesGiveTheSameLocations) {
    for (const char *file : {"labels_forms.lbl", "labels_forms.vice"}) {
        SCOPED_TRACE(file);
        LabelsClear();
        read_ok(rom_file(file));
        for (const FixtureLabel &l : kLocations)
            EXPECT_EQ(LabelValue(l.name), l.value) << l.name;
    }
}

TEST_F(LabelsTest, EachFormHoldsWhatOnlyItWrites) {
    read_ok(rom_file("labels_forms.lbl"));
    constexpr FixtureLabel kNormal[] = {
        {"count", 24}, {"mask", 0x0F}, {"ptr", 0x20}, {"VDP_DATA_W", 0x3000},
        {"wide", -1},  {"text", -1},   {"flag", -1},  {"sub.inner", -1},
    };
    for (const FixtureLabel &l : kNormal)
        EXPECT_EQ(LabelValue(l.name), l.value) << "normal form: " << l.name;
    LabelsClear();
    read_ok(rom_file("labels_forms.vice"));
    constexpr FixtureLabel kVice[] = {{"sub.inner", 0x801C}, {"sub:inner", 0x801C}, {"ptr", -1}};
    for (const FixtureLabel &l : kVice)
        EXPECT_EQ(LabelValue(l.name), l.value) << "vice form: " << l.name;
}

TEST_F(LabelsTest, SeveralFilesAddUpAndALaterValueWins) {
    read_ok(rom_file("labels_forms.lbl"));
    read_ok(rom_file("labels_forms.vice"));
    EXPECT_EQ(LabelValue("ptr"), 0x20);
    EXPECT_EQ(LabelValue("sub.inner"), 0x801C);
    read_text("start = $9000\n");
    EXPECT_EQ(LabelValue("start"), 0x9000);
    EXPECT_STREQ(LabelAt(0x8000), "CART_LOW") << "the old address keeps no stale name";
}

// One line of a label file and what it names.
struct LineCase {
    const char *line;
    const char *name;
    int32_t value;
};
constexpr LineCase kLines[] = {
    {"start\t\t= $8000", "start", 0x8000},
    {"lower\t= $bffc", "lower", 0xBFFC},
    {"count = 24", "count", 24},
    {"top = 65535", "top", 0xFFFF},
    {"over = 65536", "over", -1},
    {"neg = -3", "neg", -1},
    {"real = 1.5", "real", -1},
    {"list = [1,2]", "list", -1},
    {"str = \"a = b\"", "str", -1},
    {"al 8004 .loop", "loop", 0x8004},
    {"al C:8004 .cloop", "cloop", 0x8004},
    {"al 12345 .far", "far", -1},
    {"al 801c .sub:inner", "sub.inner", 0x801C},
    {"crlf = $0200\r", "crlf", 0x0200},
    {"  \t  ", nullptr, 0},
    {"; a comment", nullptr, 0},
};

TEST_F(LabelsTest, LinesOfBothForms) {
    for (const LineCase &c : kLines) {
        SCOPED_TRACE(c.line);
        LabelsClear();
        read_text(std::string(c.line) + "\n");
        if (c.name) {
            EXPECT_EQ(LabelValue(c.name), c.value);
        }
    }
}

// A malformed line: the file's labels are all refused, and the message names file and line.
struct BadCase {
    std::string line;
    const char *what;
};
const BadCase kBadLines[] = {
    {"just words", "expected 'name = value' or 'al ADDRESS .name'"},
    {"= $8000", "'' is not a label name"},
    {"9lives = $8000", "'9lives' is not a label name"},
    {"name =", "no value after '='"},
    {"al zz .name", "'zz' is not a hexadecimal address"},
    {"al 8000", "expected 'al ADDRESS .name'"},
    {"al 8000 name", "expected '.name' after the address"},
    {"al 8000 .", "expected '.name' after the address"},
    {"al 8000 .a b", "'a b' is not a label name"},
    {std::string("nul\0 = $1", 9), "'nul\\x00' is not a label name"},
    {"al 80\t01 .x", "expected '.name' after the address"},
};

TEST_F(LabelsTest, AMalformedLineRefusesTheWholeFile) {
    for (const BadCase &c : kBadLines) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        LabelsClear();
        std::string path = label_file("bad.lbl", std::string("good = $8000\n\n") + c.line + "\n");
        std::string error;
        EXPECT_FALSE(LabelsRead(path.c_str(), &error));
        EXPECT_EQ(error, path + ":3: " + c.what);
        EXPECT_EQ(LabelValue("good"), -1) << "nothing of a refused file is kept";
    }
}

TEST_F(LabelsTest, AFileThatCannotBeReadIsSaid) {
    std::string dir = std::string(KESTRIX_BUILD_DIR) + "/tests";
    const std::pair<std::string, const char *> cases[] = {
        {dir + "/no-such.lbl", "No such file or directory"},
        {dir, "it is a directory"},
    };
    for (const auto &[path, why] : cases) {
        std::string error;
        EXPECT_FALSE(LabelsRead(path.c_str(), &error));
        EXPECT_EQ(error, "cannot read " + path + ": " + why);
    }
}

TEST_F(LabelsTest, NamesMatchAsWrittenOrByTheOnlyOneOfAnyCase) {
    read_text("Start = $8000\nLoop = $8004\nloop = $8008\n");
    EXPECT_EQ(LabelValue("Start"), 0x8000);
    EXPECT_EQ(LabelValue("START"), 0x8000);
    EXPECT_EQ(LabelValue("loop"), 0x8008);
    EXPECT_EQ(LabelValue("LOOP"), -1) << "two names match without case: neither is taken";
    EXPECT_EQ(LabelValue("nothing"), -1);
}

// An address argument and what it gives: a value, or -1 with the message.
struct AddressCase {
    const char *text;
    int32_t value;
    const char *error;
};
constexpr AddressCase kAddresses[] = {
    {"$8000", 0x8000, ""},
    {"0x8000", 0x8000, ""},
    {"0XbFfC", 0xBFFC, ""},
    {"8000", 0x8000, ""},
    {"0", 0, ""},
    {"start", 0x8000, ""},
    {"START", 0x8000, ""},
    {"beef", 0x1234, ""},  // a label spelled like hex wins over the number
    {"$beef", 0xBEEF, ""}, // ...but not with a prefix
    {"sub.inner", 0x801C, ""},
    {"sub:inner", 0x801C, ""},
    {"$12345", -1, "address '$12345' is beyond FFFF"},
    {"10000", -1, "address '10000' is beyond FFFF"},
    {"nowhere", -1, "unknown label 'nowhere'"},
    {"far", -1, "label 'far' is $12345, not an address from 0000 to FFFF"},
    {"words", -1, "label 'words' is \"w\", not an address from 0000 to FFFF"},
    {"", -1, "an empty address"},
    {"$", -1, "'$' is neither a label nor a hexadecimal address"},
    {"0x", -1, "'0x' is neither a label nor a hexadecimal address"},
    {"12 34", -1, "'12 34' is neither a label nor a hexadecimal address"},
    {"$80g0", -1, "'$80g0' is neither a label nor a hexadecimal address"},
};

TEST_F(LabelsTest, AddressArguments) {
    read_text("start = $8000\nbeef = $1234\nfar = $12345\nwords = \"w\"\n"
              "al 801c .sub:inner\n");
    for (const AddressCase &c : kAddresses) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_EQ(LabelsParseAddress(c.text, &error), c.value);
        EXPECT_EQ(error, c.error);
    }
}

// A name where no label file was read says so, rather than that the label is unknown; an empty
// file read counts as a file given.
TEST_F(LabelsTest, ALabelWithoutALabelFileSaysNoneWasGiven) {
    std::string error;
    EXPECT_EQ(LabelsParseAddress("main", &error), -1);
    EXPECT_EQ(error, "'main' is a label name, but no label file was given (--labels FILE)");
    EXPECT_EQ(LabelsLookup("main", &error), -1);
    EXPECT_EQ(error, "'main' is a label name, but no label file was given (--labels FILE)");
    EXPECT_EQ(LabelsParseAddress("$80", &error), 0x80) << "numbers need no file";
    read_text("");
    EXPECT_EQ(LabelsLookup("main", &error), -1);
    EXPECT_EQ(error, "unknown label 'main'");
}

// What a message echoes of a bad argument or line is cut, so that a huge input gives a short
// message that still names what was given.
TEST_F(LabelsTest, AMessageEchoesAtMostTheStartOfAHugeInput) {
    const std::string huge(1 << 20, 'x');
    const std::string start = huge.substr(0, LabelsShownMax);
    std::string error;
    EXPECT_EQ(LabelsParseAddress(huge, &error), -1);
    EXPECT_EQ(error, "'" + start +
                         "... (1048576 bytes)' is a label name, but no label file was "
                         "given (--labels FILE)");
    EXPECT_EQ(LabelsParseAddress("$" + huge, &error), -1);
    EXPECT_EQ(error, "'$" + start.substr(1) +
                         "... (1048577 bytes)' is neither a label nor a "
                         "hexadecimal address");
    EXPECT_FALSE(LabelsReadText("ok = $80\n" + huge + "!\n", "big.lbl", &error));
    EXPECT_EQ(error, "big.lbl:2: expected 'name = value' or 'al ADDRESS .name'");
    EXPECT_FALSE(LabelsReadText(huge + "! = $80\n", "big.lbl", &error));
    EXPECT_EQ(error, "big.lbl:1: '" + start + "... (1048577 bytes)' is not a label name");
    EXPECT_EQ(LabelsShown("a\tb"), "a\\x09b") << "control bytes stay visible";
}

// Thousands of names at one address (a generated table) are read and ordered once, and come
// out in the preferred order: $hex names by spelling, then the decimal constants.
TEST_F(LabelsTest, ManyNamesAtOneAddressKeepTheirOrder) {
    std::string text;
    for (int i = 3999; i >= 0; i--)
        text += "n" + std::to_string(10000 + i) + " = " + (i % 2 ? "128" : "$80") + "\n";
    read_text(text);
    int n;
    const std::string *names = LabelsAt(0x80, &n);
    ASSERT_EQ(n, 4000);
    EXPECT_EQ(names[0], "n10000");
    EXPECT_EQ(names[1999], "n13998");
    EXPECT_EQ(names[2000], "n10001") << "decimal constants after every $hex name";
    EXPECT_EQ(names[3999], "n13999");
}

TEST_F(LabelsTest, ThePreferredNameOfAnAddressDoesNotDependOnTheFilesOrder) {
    const char *lines[] = {"ROWS = 32", "zz = $20", "a.b = $20", "Ab = $20"};
    for (bool reversed : {false, true}) {
        LabelsClear();
        std::string text;
        for (int i = 0; i < 4; i++)
            text += std::string(lines[reversed ? 3 - i : i]) + "\n";
        read_text(text);
        int n;
        const std::string *names = LabelsAt(0x20, &n);
        ASSERT_EQ(n, 4);
        // $hex before decimal, outer scope before inner, then by spelling.
        EXPECT_EQ(std::vector<std::string>(names, names + n),
                  (std::vector<std::string>{"Ab", "zz", "a.b", "ROWS"}));
        EXPECT_STREQ(LabelAt(0x20), "Ab");
    }
    EXPECT_EQ(LabelAt(0x21), nullptr);
}

// A -l file names the include's constants too, so a zero-page variable shares its address with
// one; the --vice-labels file of the same run holds only the variable, and then wins, whichever
// file comes first.
TEST_F(LabelsTest, ANameTheViceFormHoldsIsPreferred) {
    read_text("PAD_FIRE = $80\nticked = $80\nstart = $8000\n");
    EXPECT_STREQ(LabelAt(0x80), "PAD_FIRE") << "by spelling, with the -l file alone";
    for (bool vice_first : {false, true}) {
        LabelsClear();
        std::string lbl = label_file("a.lbl", "PAD_FIRE = $80\nticked = $80\n");
        std::string vice = label_file("a.vice", "al 80 .ticked\n");
        read_ok(vice_first ? vice : lbl);
        read_ok(vice_first ? lbl : vice);
        EXPECT_STREQ(LabelAt(0x80), "ticked") << (vice_first ? "vice first" : "-l first");
    }
    // A later file that moves the name takes its preference with it.
    read_text("ticked = $81\n");
    EXPECT_STREQ(LabelAt(0x80), "PAD_FIRE");
    EXPECT_STREQ(LabelAt(0x81), "ticked");
}

// An instruction at 0x0300 and how it shows with the labels below.
struct DisasmCase {
    std::initializer_list<uint8_t> bytes;
    const char *text;
};
const DisasmCase kDisasm[] = {
    {{0xAD, 0x00, 0x80}, "lda  start"},     // absolute
    {{0xBD, 0x00, 0x80}, "lda  start,x"},   // absolute,x
    {{0x6C, 0x00, 0x80}, "jmp  (start)"},   // indirect
    {{0x85, 0x20}, "sta  ptr"},             // zero page
    {{0xB1, 0x20}, "lda  (ptr),y"},         // (zero page),y
    {{0xA1, 0x20}, "lda  (ptr,x)"},         // (zero page,x)
    {{0xD0, 0xFE}, "bne  here"},            // a branch names its target
    {{0xA9, 0x20}, "lda  #$20"},            // an immediate byte is no address
    {{0xA5, 0x25}, "lda  MASK"},            // a constant's own value has its name
    {{0xAD, 0x01, 0x80}, "lda  start+1"},   // inside what the label start begins
    {{0xAD, 0xFF, 0x80}, "lda  start+255"}, // LabelNearMax past it
    {{0xAD, 0x00, 0x81}, "lda  $8100"},     // further
    {{0xAD, 0x00, 0x40}, "lda  $4000"},     // the other cartridge window: start does not reach
    {{0xA5, 0x2A}, "lda  ptr+10"},          // past the constants MASK and COUNT to ptr
    {{0xA5, 0x05}, "lda  $05"},             // below it only a constant: no name
    {{0xAD, 0x00, 0x04}, "lda  $0400"},     // a work RAM mirror: not here+256
    {{0x0A}, "asl  a"},
    {{0x02}, ".db $02; <Invalid OPcode>"},
};

// The labels of code and data come from a --vice-labels file, the constants from a -l file.
TEST_F(LabelsTest, DisassemblyShowsNamesForOperandAddresses) {
    read_text("al 8000 .start\nal 20 .ptr\nal 0300 .here\n");
    read_text("start = $8000\nMASK = $25\nCOUNT = 35\nSMALL = $03\n");
    for (const DisasmCase &c : kDisasm) {
        SCOPED_TRACE(c.text);
        poke(0x0300, c.bytes);
        int len;
        EXPECT_EQ(LabelsDisasm(0x0300, &len), c.text);
        EXPECT_EQ(len, static_cast<int>(c.bytes.size()));
    }
    EXPECT_EQ(LabelNear(0x8002), "start+2");
    EXPECT_EQ(LabelNear(0x0027), "ptr+7") << "a -l file's $hex name is no place to count from";
    EXPECT_EQ(LabelNear(0x0300), "here");
}

TEST_F(LabelsTest, DisassemblyOfThePortsMovesNoLatchOrCounter) {
    VRAM[0x0040] = 0xEA; // nop, at the VDP's read address
    RVAddr = 0x0040;
    VKey = 0;
    VDPStatus = 0xA0;
    int len;
    EXPECT_EQ(LabelsDisasm(0x2000, &len), "nop ");
    EXPECT_EQ(LabelsDisasm(0x2001, &len), "ldy  #$EA") << "status $A0, then the data port";
    EXPECT_EQ(RVAddr, 0x0040);
    EXPECT_EQ(VKey, 0);
    EXPECT_EQ(VDPStatus, 0xA0);
}

} // namespace
