// The memory map and cartridge loading on the whole machine: how each cartridge size is placed
// and mirrored, the lines the load prints, and what the CPU sees through the address decoders.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine_harness.h"
#include "zenbo.h"

namespace {

// A scratch directory for generated ROM files, removed with its files at the end.
struct TempDir {
    std::string path;
    std::vector<std::string> files;
    TempDir() {
        char name[] = "/tmp/kestrix-machine-XXXXXX";
        path = mkdtemp(name) ? name : "/tmp";
    }
    ~TempDir() {
        for (const std::string &f : files)
            unlink(f.c_str());
        rmdir(path.c_str());
    }
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::string file = path + "/" + name;
        FILE *f = fopen(file.c_str(), "wb");
        if (f) {
            if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        files.push_back(file);
        return file;
    }
};

// File byte i: a pattern in which any misplaced block shows (no short period).
uint8_t file_byte(size_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13 ^ i >> 8); }

std::vector<uint8_t> cart_bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = file_byte(i);
    return v;
}

// One cartridge size: where its two parts land and what the load says. A repeat of 0 means
// the part is not mirrored: the bytes read, then 0xFF.
struct LoadCase {
    size_t size;
    size_t lowRepeat;  // period of 0x8000-0xBFFF
    size_t highRepeat; // period of 0x4000-0x7FFF
    int32_t cartSize;  // CartSize after the load
    const char *lines; // the size lines
};
constexpr LoadCase kLoadCases[] = {
    {4096, 4096, 0, 4096, "   4K cartridge\n"},
    {8192, 8192, 0, 8192, "   8K cartridge\n"},
    {16384, 0, 0, 0, "   16K (or more) cartridge\n"},
    {2048, 0, 0, 2048, ""},
    {1000, 0, 0, 1000, ""},
    {0, 0, 0, 0, ""},
    {16384 + 2048, 0, 2048, 2048, "   16K (or more) cartridge\n   extra 2K\n"},
    {16384 + 4096, 0, 4096, 4096, "   16K (or more) cartridge\n   extra 4K\n"},
    {16384 + 8192, 0, 8192, 8192, "   16K (or more) cartridge\n   extra 8K\n"},
    {16384 + 16384, 0, 0, 16384, "   16K (or more) cartridge\n"},
    {16384 + 1000, 0, 0, 1000, "   16K (or more) cartridge\n"},
    {40000, 0, 0, 16384, "   16K (or more) cartridge\n"}, // bytes past 32 KB are not read
};

// The byte expected at an address of a 16 KB window that holds file bytes from 'first' on.
uint8_t expected_in_window(const LoadCase &c, size_t first, size_t repeat, size_t offset) {
    size_t i = repeat ? offset % repeat : offset;
    size_t part = c.size > first ? c.size - first : 0;
    return i < part && i < 0x4000 ? file_byte(first + i) : 0xFF;
}

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.size << "-byte cartridge"; }

class LoadingSizes : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadingSizes, PlacesMirrorsAndReportsTheCartridge) {
    const LoadCase &c = GetParam();
    TempDir dir;
    MachineSession m;
    ASSERT_TRUE(MachineStart(dir.write("cart.rom", cart_bytes(c.size))));
    EXPECT_EQ(LoadOutput(), c.lines) << "with Verbose 0 only the size lines are printed";
    EXPECT_EQ(CartSize, c.cartSize);
    int wrong = 0;
    for (size_t off = 0; off < 0x4000 && wrong < 5; off++) {
        uint8_t low = expected_in_window(c, 0, c.lowRepeat, off);
        uint8_t high = c.size > 0x4000 ? expected_in_window(c, 0x4000, c.highRepeat, off) : 0xFF;
        if (Peek(0x8000 + off) != low) {
            ADD_FAILURE() << std::hex << "at 0x" << 0x8000 + off << ": 0x" << +Peek(0x8000 + off)
                          << ", expected 0x" << +low;
            wrong++;
        }
        if (Peek(0x4000 + off) != high) {
            ADD_FAILURE() << std::hex << "at 0x" << 0x4000 + off << ": 0x" << +Peek(0x4000 + off)
                          << ", expected 0x" << +high;
            wrong++;
        }
    }
    for (uint32_t a = 0xC000; a < 0xF800; a++)
        ASSERT_EQ(Peek(a), 0xFF) << std::hex << a;
}

// Reads a whole file (the build's boot ROM).
std::vector<uint8_t> file_bytes(const std::string &path) {
    std::vector<uint8_t> v;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        for (int c; (c = fgetc(f)) != EOF;)
            v.push_back(static_cast<uint8_t>(c));
        fclose(f);
    }
    return v;
}

// The same image handed over in memory (MachineLoadImages, as the libretro core loads) lands
// in the address space exactly as the file does, and the load prints nothing.
TEST_P(LoadingSizes, AnImageInMemoryIsPlacedAsTheFile) {
    const LoadCase &c = GetParam();
    TempDir dir;
    MachineSession m;
    const std::vector<uint8_t> cart = cart_bytes(c.size);
    ASSERT_TRUE(MachineStart(dir.write("cart.rom", cart)));
    const std::vector<uint8_t> from_file(RAM, RAM + 0x10000);
    MachineFree();
    MachineDefaults();
    Verbose = 0;
    const std::vector<uint8_t> boot = file_bytes(BootRomPath());
    fflush(stdout);
    const std::string out = dir.write("stdout.txt", {});
    const int saved = dup(1);
    FILE *sink = fopen(out.c_str(), "w");
    dup2(fileno(sink), 1);
    const MachineLoadResult r = MachineLoadImages(boot.data(), boot.size(), cart.data(), c.size);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(sink);
    ASSERT_EQ(r.code, LoadOk);
    EXPECT_EQ(CartSize, c.cartSize);
    EXPECT_TRUE(std::vector<uint8_t>(RAM, RAM + 0x10000) == from_file);
    EXPECT_TRUE(file_bytes(out).empty()) << "printed " << file_bytes(out).size() << " bytes";
}

TEST(Loading, AShortBootImageInMemoryIsRefusedSayingSo) {
    MachineSession m;
    ASSERT_TRUE(MachineStartRom("video_text"));
    MachineFree();
    MachineDefaults();
    Verbose = 0;
    const uint8_t boot[100] = {};
    const uint8_t cart[1] = {};
    const MachineLoadResult r = MachineLoadImages(boot, sizeof boot, cart, sizeof cart);
    EXPECT_EQ(r.code, LoadBootShort);
    EXPECT_EQ(MachineLoadMessage(r), "the boot ROM image is shorter than 2048 bytes (100 bytes)");
}

std::string size_name(const ::testing::TestParamInfo<LoadCase> &info) {
    return "Bytes" + std::to_string(info.param.size);
}

INSTANTIATE_TEST_SUITE_P(EverySize, LoadingSizes, ::testing::ValuesIn(kLoadCases), size_name);

TEST(Loading, VerboseLoadPrintsItsProgressInOrder) {
    TempDir dir;
    std::string cart = dir.write("c.rom", cart_bytes(16384 + 4096));
    MachineConfig cfg;
    cfg.verbose = 1;
    MachineSession m;
    ASSERT_TRUE(MachineStart(cart, cfg));
    EXPECT_EQ(LoadOutput(), "Allocating 64kB for CPU address space...OK\n"
                            "Allocating 16kB for VDP address space...OK\n"
                            "Loading ROMs:\n  Opening " +
                                BootRomPath() + "...OK\n  Opening " + cart +
                                "...   16K (or more) cartridge\n   extra 4K\n"
                                "Initializing CPU and System Hardware:\n"
                                "  VBlank = 40000 cycles\n  HBlank = 128 cycles\n");
}

TEST(Loading, NormalisesAFrameToAtLeast256Lines) {
    TempDir dir;
    MachineConfig cfg;
    cfg.verbose = 1;
    cfg.hperiod = 215;
    MachineSession m;
    ASSERT_TRUE(MachineStart(dir.write("c.rom", cart_bytes(4096)), cfg));
    EXPECT_EQ(VPeriod, 55040);
    EXPECT_NE(LoadOutput().find("  VBlank = 55040 cycles\n  HBlank = 215 cycles\n"),
              std::string::npos);
}

// A start that cannot load its ROMs fails with a code naming the file that failed, a message
// saying why, and the load's own line when Verbose is set. BOOT and CART stand for the files.
enum RomFile { Missing, Directory, Present };
struct FailCase {
    RomFile boot;
    size_t bootSize; // bytes in a present boot ROM
    RomFile cart;
    MachineLoadCode code;
    const char *message;
    const char *line;
};
constexpr FailCase kFailCases[] = {
    {Missing, 0, Present, LoadBootMissing, "boot ROM 'BOOT' not found",
     "  Opening BOOT...NOT FOUND\n"},
    {Directory, 0, Present, LoadBootMissing, "boot ROM 'BOOT' is a directory, not a file",
     "  Opening BOOT...NOT FOUND\n"},
    {Present, 2047, Present, LoadBootShort,
     "boot ROM 'BOOT' is shorter than 2048 bytes (2047 bytes)", "  Opening BOOT...SHORT FILE\n"},
    {Present, 0, Present, LoadBootShort, "boot ROM 'BOOT' is shorter than 2048 bytes (0 bytes)",
     "  Opening BOOT...SHORT FILE\n"},
    {Present, 2048, Missing, LoadCartMissing, "cartridge 'CART' not found",
     "  Opening CART...NOT FOUND\n"},
    {Present, 2048, Directory, LoadCartMissing, "cartridge 'CART' is a directory, not a file",
     "  Opening CART...NOT FOUND\n"},
    {Missing, 0, Missing, LoadBootMissing, "boot ROM 'BOOT' not found",
     "  Opening BOOT...NOT FOUND\n"},
};

// Puts the file names in place of BOOT and CART.
std::string named(std::string text, const std::string &boot, const std::string &cart) {
    for (size_t at; (at = text.find("BOOT")) != std::string::npos;)
        text.replace(at, 4, boot);
    for (size_t at; (at = text.find("CART")) != std::string::npos;)
        text.replace(at, 4, cart);
    return text;
}

TEST(Loading, MissingShortOrDirectoryRomsStopTheStartSayingWhich) {
    for (const FailCase &c : kFailCases) {
        TempDir dir;
        MachineConfig cfg;
        cfg.verbose = 1;
        switch (c.boot) {
        case Missing: cfg.boot = dir.path + "/none.rom"; break;
        case Directory: cfg.boot = dir.path; break;
        case Present: cfg.boot = dir.write("boot.rom", std::vector<uint8_t>(c.bootSize, 0xEA));
        }
        std::string cart = c.cart == Present     ? dir.write("c.rom", cart_bytes(4096))
                           : c.cart == Directory ? dir.path
                                                 : dir.path + "/nocart.rom";
        SCOPED_TRACE(named(c.message, cfg.boot, cart));
        EXPECT_FALSE(MachineStart(cart, cfg));
        EXPECT_EQ(LoadCode(), c.code);
        EXPECT_EQ(LoadMessage(), named(c.message, cfg.boot, cart));
        EXPECT_NE(LoadOutput().find(named(c.line, cfg.boot, cart)), std::string::npos)
            << LoadOutput();
        EXPECT_EQ(RAM, nullptr) << "a failed start frees its memories";
    }
}

// What the CPU reads back through the decoders; index = the byte of out that machine_memmap
// stores it in.
struct MapCase {
    uint8_t value;
    const char *what;
};
constexpr MapCase kMapCases[] = {
    {0x5A, "0x0123 written, read at 0x0523"},
    {0x5A, "0x0123 written, read at 0x0923"},
    {0x5A, "0x0123 written, read at 0x0D23"},
    {0x77, "a zero-page pointer written through its mirror at 0x0C40"},
    {0xA9, "0x8000 after a write (the cartridge's first byte, LDA #)"},
    {0x78, "0xF800 after a write (the boot ROM's first byte, SEI)"},
    {0xFF, "0x4000 after a write (no second cartridge part)"},
    {0xFF, "0xC000 after a write"},
    {0xFF, "0xF7FF after a write"},
    {0xFF, "0x1000: port A reads the image"},
    {0xFF, "0x1001"},
    {0xFF, "0x1003"},
    {0xFF, "0x1002: port B, no key down"},
    {0xFF, "0x1006: port B mirror"},
    {0xFF, "0x1FFE: port B mirror"},
    {0xFF, "0x3000: the data write port reads the image"},
    {0xFF, "0x3001: the control write port reads the image"},
    {0xA5, "VRAM 0x1234 written through 0x3000, read through 0x2000"},
    {0xB6, "VRAM 0x1235 written through 0x3FFE, read through 0x2FFE"},
    {0xA9, "0xB000 repeats the 4 KB cartridge's first byte"},
};

TEST(MemoryMap, CpuSeesMirrorsDroppedWritesAndPorts) {
    MachineSession m;
    ASSERT_TRUE(MachineStartRom("machine_memmap"));
    ASSERT_TRUE(RunToDone(5));
    ASSERT_EQ(Result(), 0);
    uint16_t out = Label("out");
    for (size_t i = 0; i < sizeof kMapCases / sizeof kMapCases[0]; i++)
        EXPECT_EQ(Peek(out + i), kMapCases[i].value) << kMapCases[i].what;
    EXPECT_EQ(PeekVRAM(0x1234), 0xA5);
    EXPECT_EQ(PeekVRAM(0x1235), 0xB6);
    for (uint32_t a = 0x1000; a < 0x4000; a++)
        ASSERT_EQ(Peek(a), 0xFF) << "port writes stay out of the image at " << std::hex << a;
    for (uint16_t a = 0; a < 0x400; a++) {
        uint8_t v = Peek(a);
        ASSERT_TRUE(Peek(a + 0x400) == v && Peek(a + 0x800) == v && Peek(a + 0xC00) == v)
            << "work RAM copies differ at " << std::hex << a;
    }
}

} // namespace
