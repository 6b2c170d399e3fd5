// Save states on the whole machine: a run saved at frame N and loaded, in a fresh machine or in
// one that has run on, goes on exactly as the run that never stopped (memory, video memory,
// picture and sound); every kind of refused state leaves the machine as it was; files are
// written whole or not at all.
#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "M6502.h"
#include "framekit.h"
#include "headless.h"
#include "machine.h"
#include "machine_harness.h"
#include "monitor.h"
#include "sn76496.h"
#include "state.h"
#include "zenbo.h"

namespace {

// What a run leaves that a test compares.
struct Outcome {
    std::vector<uint8_t> ram, vram;
    uint64_t screen;
    std::vector<int16_t> audio; // the samples of the frames after the save point
    uint32_t frame;
};

bool operator==(const Outcome &a, const Outcome &b) {
    return a.ram == b.ram && a.vram == b.vram && a.screen == b.screen && a.audio == b.audio &&
           a.frame == b.frame;
}

Outcome outcome(size_t audioFrom) {
    const std::vector<int16_t> &s = AudioSamples();
    return {std::vector<uint8_t>(RAM, RAM + 0x10000), std::vector<uint8_t>(VRAM, VRAM + VRAMSize),
            ScreenHash(), std::vector<int16_t>(s.begin() + audioFrom, s.end()), Frame()};
}

// A key event of a run: frame, SDLK symbol, pressed or released.
struct Key {
    uint32_t frame;
    int sym;
    bool down;
};

// A cartridge run and where it is saved.
struct SplitCase {
    const char *what;
    std::string cart; // a file
    uint32_t saveAt, more;
    std::vector<Key> keys;
};

const MachineConfig kAudio = [] {
    MachineConfig c;
    c.audio = true;
    return c;
}();

// Schedules the events of frames after..upto.
void schedule(const std::vector<Key> &keys, uint32_t after, uint32_t upto = UINT32_MAX) {
    for (const Key &k : keys)
        if (k.frame > after && k.frame <= upto) (k.down ? KeyDown : KeyUp)(k.frame, k.sym);
}

std::vector<SplitCase> split_cases() {
    return {
        {"demo, keys held across the save",
         BuildPath("roms/CART.ROM"),
         40,
         60,
         {{30, SDLK_RETURN, true},
          {38, SDLK_RETURN, false},
          {45, SDLK_DOWN, true},
          {52, SDLK_DOWN, false},
          {70, SDLK_RETURN, true},
          {75, SDLK_RETURN, false}}},
        {"demo, saved at its first frame", BuildPath("roms/CART.ROM"), 1, 30, {}},
        {"a steady tone", TestRomPath("tone"), 7, 20, {}},
        {"sprites with a collision", TestRomPath("video_sprites"), 5, 10, {}},
        {"frame interrupts", TestRomPath("machine_irq"), 9, 15, {}},
        {"the key matrix",
         TestRomPath("machine_keys"),
         6,
         12,
         {{3, SDLK_a, true}, {10, SDLK_a, false}, {12, SDLK_SPACE, true}}},
    };
}

Outcome straight(const SplitCase &c) {
    MachineSession m;
    EXPECT_TRUE(MachineStart(c.cart, kAudio));
    schedule(c.keys, 0);
    RunFrames(c.saveAt + c.more);
    return outcome(c.saveAt * HeadlessSamplesPerFrame);
}

std::string saved_at(const SplitCase &c) {
    MachineSession m;
    EXPECT_TRUE(MachineStart(c.cart, kAudio));
    schedule(c.keys, 0);
    RunFrames(c.saveAt);
    return StateSave();
}

TEST(SaveState, LoadedInAFreshMachineGoesOnAsTheRunThatNeverStopped) {
    for (const SplitCase &c : split_cases()) {
        SCOPED_TRACE(c.what);
        Outcome whole = straight(c);
        std::string state = saved_at(c);
        MachineSession m;
        ASSERT_TRUE(MachineStart(c.cart, kAudio));
        std::string error;
        ASSERT_EQ(StateLoad(state, &error), StateLoaded) << error;
        EXPECT_EQ(Frame(), c.saveAt);
        schedule(c.keys, c.saveAt);
        RunFrames(c.more);
        EXPECT_TRUE(outcome(0) == whole);
    }
}

TEST(SaveState, LoadedInAMachineThatRanOnTakesItBack) {
    for (const SplitCase &c : split_cases()) {
        SCOPED_TRACE(c.what);
        Outcome whole = straight(c);
        MachineSession m;
        ASSERT_TRUE(MachineStart(c.cart, kAudio));
        schedule(c.keys, 0, c.saveAt);
        RunFrames(c.saveAt);
        std::string state = StateSave();
        KeyDown(c.saveAt + 2, SDLK_LEFT); // the machine moves on, with keys of its own
        RunFrames(c.more / 2 + 3);
        Wr6502(0x3001, 0x00); // and is left with a control-port byte pair half written
        std::string error;
        ASSERT_EQ(StateLoad(state, &error), StateLoaded) << error;
        EXPECT_EQ(StateSave(), state) << "loading gives back every byte of the state";
        size_t from = AudioSamples().size();
        schedule(c.keys, c.saveAt);
        RunFrames(c.more);
        EXPECT_TRUE(outcome(from) == whole);
    }
}

// The demo stopped before an instruction in the middle of a drawn frame (from an exec hook, as a
// breakpoint stops it): half the frame's lines are on the surface, half are still to come.
constexpr uint32_t MidFrame = 30;
constexpr uint8_t MidLine = 100;

void stop_mid_frame(M6502 *) {
    if (Frame() == MidFrame - 1 && CurLine == MidLine) Stop6502();
}

std::string saved_mid_frame() {
    EXPECT_TRUE(MachineStart(BuildPath("roms/CART.ROM"), kAudio));
    KeyDown(20, SDLK_RETURN); // the demo's next page: a new picture in the frames around the save
    KeyUp(24, SDLK_RETURN);
    RunFrames(MidFrame - 1);
    memset(Tables6502.exec, 1, sizeof Tables6502.exec); // every address
    ExecHook6502 = stop_mid_frame;
    Checked6502 = 1;
    MachineRun();
    Checked6502 = 0;
    memset(Tables6502.exec, 0, sizeof Tables6502.exec);
    ExecHook6502 = nullptr;
    EXPECT_EQ(CurLine, MidLine);
    EXPECT_EQ(Frame(), MidFrame - 1);
    return StateSave();
}

TEST(SaveState, SavedInTheMiddleOfAFrameFinishesItsPictureTheSame) {
    std::vector<uint64_t> whole, resumed;
    std::string state;
    uint64_t instructions;
    {
        MachineSession m;
        state = saved_mid_frame();
        instructions = Instructions6502;
        for (int f = 0; f < 3; f++) {
            RunFrames(1);
            whole.push_back(ScreenHash());
        }
    }
    MachineSession m;
    ASSERT_TRUE(MachineStart(BuildPath("roms/CART.ROM"), kAudio));
    Instructions6502 = 0;
    std::string error;
    ASSERT_EQ(StateLoad(state, &error), StateLoaded) << error;
    EXPECT_EQ(CurLine, MidLine);
    EXPECT_EQ(Instructions6502, instructions);
    for (int f = 0; f < 3; f++) {
        RunFrames(1);
        resumed.push_back(ScreenHash());
    }
    EXPECT_EQ(whole, resumed) << "the frame the state was saved in, and the two after it";
}

TEST(SaveState, ASecondSaveOfTheSameMachineIsTheSameBytes) {
    MachineSession m;
    ASSERT_TRUE(MachineStart(BuildPath("roms/CART.ROM")));
    RunFrames(12);
    std::string a = StateSave(), b = StateSave();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.compare(0, 8, std::string("KXSTATE\x1A", 8)), 0);
}

// ---- Refusals ----

void put32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// The whole-state CRC-32 in its last four bytes made right again after a change.
std::string resealed(std::string s) {
    put32(s, s.size() - 4,
          crc32(0, reinterpret_cast<const Bytef *>(s.data()), static_cast<uInt>(s.size() - 4)));
    return s;
}

// Where a section's contents begin: after its tag and its size.
size_t section(const std::string &s, const char *tag) { return s.find(tag, 28) + 8; }

// A state with the 32-bit word n of its sound section, or its scheduler's 32-bit value or byte
// at an offset, set to v, sealed again.
std::string sound_word(std::string s, size_t n, uint32_t v) {
    put32(s, section(s, "SND ") + 4 * n, v);
    return resealed(s);
}
uint32_t word_at(const std::string &s, size_t n) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<uint8_t>(s[section(s, "SND ") + 4 * n + i]);
    return v;
}
std::string schd_word(std::string s, size_t at, uint32_t v) {
    put32(s, section(s, "SCHD") + at, v);
    return resealed(s);
}
std::string schd_byte(std::string s, size_t at, uint8_t v) {
    s[section(s, "SCHD") + at] = static_cast<char>(v);
    return resealed(s);
}

struct RefusalCase {
    const char *what;
    std::string (*change)(std::string);
    int result;
    const char *message; // how the message begins
};

const RefusalCase kRefusals[] = {
    {"empty", [](std::string) { return std::string(); }, StateTruncated, "truncated: 0 bytes"},
    {"the magic word cut", [](std::string s) { return s.substr(0, 5); }, StateTruncated,
     "truncated: 5 bytes"},
    {"cut in the header", [](std::string s) { return s.substr(0, 20); }, StateTruncated,
     "truncated: 20 bytes"},
    {"cut in the sections", [](std::string s) { return s.substr(0, 9000); }, StateTruncated,
     "truncated: 9000 of "},
    {"its last byte lost", [](std::string s) { return s.substr(0, s.size() - 1); }, StateTruncated,
     "truncated: "},
    {"another file", [](std::string) { return std::string("PNG image, not a state"); },
     StateNotAState, "not a save state"},
    {"a byte after the end", [](std::string s) { return s + "x"; }, StateCorrupt,
     "corrupt: 1 bytes after its end"},
    {"a byte of work RAM changed",
     [](std::string s) {
         s[section(s, "MEM ") + 0x80] ^= 0x01;
         return s;
     },
     StateCorrupt, "corrupt: its CRC-32 does not match its contents"},
    {"the CRC changed",
     [](std::string s) {
         s[s.size() - 1] ^= 0x80;
         return s;
     },
     StateCorrupt, "corrupt: its CRC-32"},
    {"a later version",
     [](std::string s) {
         put32(s, 8, 2);
         return resealed(s);
     },
     StateOtherVersion, "version 2, this program reads 1"},
    {"version 0",
     [](std::string s) {
         put32(s, 8, 0);
         return resealed(s);
     },
     StateOtherVersion, "version 0, this program reads 1"},
    {"another boot ROM",
     [](std::string s) {
         put32(s, 16, 0x12345678);
         return resealed(s);
     },
     StateOtherRoms, "made with other ROMs (boot ROM CRC 12345678, cartridge CRC "},
    {"a screen mode the VDP has not",
     [](std::string s) {
         s[section(s, "VDP ") + 8 + 3] = 4;
         return resealed(s);
     },
     StateCorrupt, "corrupt: section 'VDP ': a VDP mode, latch or colour"},
    {"a VDP address past its 14 bits",
     [](std::string s) {
         s[section(s, "VDP ") + 14 + 1] = 0x40;
         return resealed(s);
     },
     StateCorrupt, "corrupt: section 'VDP ': a VDP address counter"},
    {"a scan line past the frame",
     [](std::string s) {
         s[section(s, "SCHD")] = static_cast<char>(193);
         return resealed(s);
     },
     StateCorrupt, "corrupt: section 'SCHD': the scheduler's line or frame count"},
    {"a sound counter that would never end a sample",
     [](std::string s) {
         put32(s, section(s, "SND ") + 4 * (2 + 16 + 8 + 1 + 4 + 2 + 4), 0);
         return resealed(s);
     },
     StateCorrupt, "corrupt: section 'SND ': a sound chip counter"},
    // Values no program's run reaches. Sound words: OutputRate, TickLength, AmpTable[16],
    // Regs[8] (18), LatchedReg (26), Amp[4] (27), NoiseShift (31), NoiseTaps (32),
    // HalfPeriod[4] (33), Countdown[4] (37), OutBit[4] (41).
    {"a noise half period that overflows a sample's sum",
     [](std::string s) { return sound_word(s, 36, 0x7FFFFFFF); }, StateCorrupt,
     "corrupt: section 'SND ': a sound chip counter"},
    {"a countdown far past any half period",
     [](std::string s) { return sound_word(s, 37, 0x7FFFFFFF); }, StateCorrupt,
     "corrupt: section 'SND ': a sound chip counter"},
    {"a tone half period that is not its register's",
     [](std::string s) { return sound_word(s, 33, word_at(s, 33) + 1); }, StateCorrupt,
     "corrupt: section 'SND ': a sound chip counter"},
    {"an attenuation of 16", [](std::string s) { return sound_word(s, 18 + 1, 16); }, StateCorrupt,
     "corrupt: section 'SND ': a sound chip register"},
    {"an amplitude that is not its attenuation's",
     [](std::string s) { return sound_word(s, 27, 12345); }, StateCorrupt,
     "corrupt: section 'SND ': a sound chip channel"},
    {"a noise shift register of 17 bits", [](std::string s) { return sound_word(s, 31, 0x10000); },
     StateCorrupt, "corrupt: section 'SND ': the sound chip's noise register"},
    {"noise taps of neither kind", [](std::string s) { return sound_word(s, 32, 0x1234); },
     StateCorrupt, "corrupt: section 'SND ': the sound chip's noise kind"},
    // Scheduler bytes: CurLine, UCount, UPeriod, OldTimer (3), NewTimer (7), HPeriod (11),
    // VPeriod (15), CartSize (19), ticks (23), frame (27), held interrupt (31).
    {"UPeriod 21, past -uperiod's 20", [](std::string s) { return schd_byte(s, 2, 21); },
     StateCorrupt, "corrupt: section 'SCHD': the scheduler's line or frame count"},
    {"HPeriod 1, below -hperiod's 30", [](std::string s) { return schd_word(s, 11, 1); },
     StateCorrupt, "corrupt: section 'SCHD': the scheduler's periods"},
    {"HPeriod 3001", [](std::string s) { return schd_word(schd_word(s, 15, 768256), 11, 3001); },
     StateCorrupt, "corrupt: section 'SCHD': the scheduler's periods"},
    {"VPeriod past 999 lines of 3000 cycles",
     [](std::string s) { return schd_word(s, 15, 2997001); }, StateCorrupt,
     "corrupt: section 'SCHD': the scheduler's periods"},
    {"a frame count near 2^32", [](std::string s) { return schd_word(s, 27, 0xFFFFFF9Bu); },
     StateCorrupt, "corrupt: section 'SCHD': the frame count"},
    {"a section of the wrong size",
     [](std::string s) {
         put32(s, section(s, "PIA ") - 4, 22);
         return resealed(s);
     },
     StateCorrupt, "corrupt: section 'PIA ' has a wrong size"},
    {"a section missing",
     [](std::string s) {
         size_t at = section(s, "PIA ") - 8;
         s.erase(at, 8 + 21);
         put32(s, 12, static_cast<uint32_t>(s.size()));
         return resealed(s);
     },
     StateCorrupt, "corrupt: section 'PIA ' missing"},
    {"a picture that does not unpack",
     [](std::string s) {
         s[section(s, "PICT") + 8 + 2] ^= 0x55;
         return resealed(s);
     },
     StateCorrupt, "corrupt: section 'PICT': the picture"},
};

TEST(SaveState, EveryRefusalSaysWhichAndLeavesTheMachineAsItWas) {
    MachineSession m;
    ASSERT_TRUE(MachineStart(BuildPath("roms/CART.ROM")));
    RunFrames(20);
    std::string good = StateSave();
    RunFrames(5);
    std::string before = StateSave();
    for (const RefusalCase &c : kRefusals) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(StateLoad(c.change(good), &error), c.result);
        EXPECT_EQ(error.compare(0, strlen(c.message), c.message), 0) << error;
        EXPECT_TRUE(StateSave() == before) << "the machine was changed";
    }
}

TEST(SaveState, AStateOfAnotherCartridgeIsRefused) {
    std::string state;
    {
        MachineSession m;
        ASSERT_TRUE(MachineStartRom("machine_irq"));
        RunFrames(3);
        state = StateSave();
    }
    MachineSession m;
    ASSERT_TRUE(MachineStartRom("tone"));
    RunFrames(3);
    std::string before = StateSave(), error;
    EXPECT_EQ(StateLoad(state, &error), StateOtherRoms);
    EXPECT_NE(error.find("made with other ROMs"), std::string::npos) << error;
    EXPECT_TRUE(StateSave() == before);
}

TEST(SaveState, NoMachineNoState) {
    MachineStop();
    std::string error;
    EXPECT_EQ(StateSave(), "");
    EXPECT_EQ(StateLoad(std::string("KXSTATE\x1A", 8), &error), StateNoMachine);
    EXPECT_EQ(error, "no machine is loaded");
}

// ---- Files ----

std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A folder of its own for one test, emptied first.
std::string fresh_dir(const std::string &name) {
    std::string dir = TestOutPath(name + "-" + std::to_string(getpid()));
    mkdir(dir.c_str(), 0777);
    for (const std::string &f : files_in(dir))
        unlink((dir + "/" + f).c_str());
    return dir;
}

TEST(SaveStateFile, WrittenWholeThenReadBack) {
    std::string dir = fresh_dir("state-file");
    std::string path = dir + "/run.state";
    MachineSession m;
    ASSERT_TRUE(MachineStart(BuildPath("roms/CART.ROM")));
    RunFrames(10);
    std::string error, state = StateSave();
    ASSERT_TRUE(StateWriteFile(path.c_str(), &error)) << error;
    ASSERT_TRUE(StateWriteFile(path.c_str(), &error)) << "a second write replaces the file";
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"run.state"}) << "no temporary file left";
    RunFrames(10);
    EXPECT_EQ(StateReadFile(path.c_str(), &error), StateLoaded) << error;
    EXPECT_TRUE(StateSave() == state);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

TEST(SaveStateFile, AFailedWriteLeavesNothingBehind) {
    std::string dir = fresh_dir("state-fail");
    std::string occupied = dir + "/taken"; // a folder where the file would go
    mkdir(occupied.c_str(), 0777);
    MachineSession m;
    ASSERT_TRUE(MachineStart(BuildPath("roms/CART.ROM")));
    RunFrames(2);
    std::string error;
    EXPECT_FALSE(StateWriteFile(occupied.c_str(), &error));
    EXPECT_EQ(error.rfind("cannot write " + occupied + ": ", 0), 0u) << error;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"taken"});
    std::string nowhere = dir + "/no/such/folder/x.state";
    EXPECT_FALSE(StateWriteFile(nowhere.c_str(), &error));
    EXPECT_EQ(error, "cannot write " + nowhere + ": No such file or directory");
    rmdir(occupied.c_str());
    rmdir(dir.c_str());
}

TEST(SaveStateFile, FilesThatCannotBeRead) {
    std::string dir = fresh_dir("state-read");
    MachineSession m;
    ASSERT_TRUE(MachineStart(BuildPath("roms/CART.ROM")));
    std::string error, missing = dir + "/missing.state";
    EXPECT_EQ(StateReadFile(missing.c_str(), &error), StateCannotRead);
    EXPECT_EQ(error, "cannot read " + missing + ": No such file or directory");
    EXPECT_EQ(StateReadFile(dir.c_str(), &error), StateCannotRead);
    EXPECT_EQ(error, "cannot read " + dir + ": it is a directory");
    rmdir(dir.c_str());
}

// A state of format 1 as main d00fd81 wrote it in the middle of a frame, with the ROMs it was
// made with (tests/fixtures/state-format1/README.md): loaded, the next 100 frames give the
// picture, address space, video memory and sound that d00fd81 gave.
std::string format1(const std::string &file) {
    return std::string(KESTRIX_SOURCE_DIR) + "/tests/fixtures/state-format1/" + file;
}

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::vector<uint8_t> data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

TEST(StateFormat1, AStateOfTheFirstFormatRunsOnAsItsProgramRanIt) {
    MachineSession m;
    MachineConfig c = kAudio;
    c.boot = format1("ZENBOOT.ROM");
    ASSERT_TRUE(MachineStart(format1("CART.ROM"), c));
    std::string error;
    ASSERT_EQ(StateReadFile(format1("frame104-mid.kxs").c_str(), &error), StateLoaded) << error;
    ASSERT_EQ(Frame(), 103u) << "saved 2345 instructions into frame 104";
    // The registers and the machine time as d00fd81's kx.reg() and kx.cycles() gave them there.
    EXPECT_EQ(CPU.A, 0x5F);
    EXPECT_EQ(CPU.X, 0x78);
    EXPECT_EQ(CPU.Y, 0x01);
    EXPECT_EQ(CPU.S, 0xFD);
    EXPECT_EQ(CPU.P, 0x23);
    EXPECT_EQ(CPU.PC, 0x8041);
    EXPECT_EQ(InspectCycles(), 4111750u);
    const size_t soundFrom = AudioSamples().size();
    ASSERT_EQ(RunFrames(100), 100u);

    EXPECT_TRUE(std::vector<uint8_t>(RAM, RAM + 0x10000) == file_bytes(format1("ram203.bin")));
    EXPECT_TRUE(std::vector<uint8_t>(VRAM, VRAM + VRAMSize) == file_bytes(format1("vram203.bin")));
    int w = 0, h = 0;
    std::vector<uint16_t> picture = ReadPng565(format1("frame203.png"), &w, &h);
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 420);
    int differ = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            differ += Pixel(x, y) != picture[static_cast<size_t>(y) * w + x];
    EXPECT_EQ(differ, 0) << "pixels unlike frame 203 of d00fd81";
    std::vector<uint8_t> wav = file_bytes(format1("sound104-203.wav"));
    ASSERT_EQ(wav.size(), 44 + 2 * 100 * 441u);
    std::vector<int16_t> expected(100 * 441);
    memcpy(expected.data(), wav.data() + 44, expected.size() * 2); // little-endian, as this host
    const std::vector<int16_t> &got = AudioSamples();
    EXPECT_TRUE(std::vector<int16_t>(got.begin() + soundFrom, got.end()) == expected)
        << "the sound of frames 104 (from the save) to 203";
}

// The format's description is made of the list: a line of the list moved, added or retyped
// changes it, and docs/save-state-format.txt with it (the text this test writes on a mismatch).
TEST(StateFormat1, TheFormatsDescriptionIsTheDocumentedOne) {
    const std::string doc = std::string(KESTRIX_SOURCE_DIR) + "/docs/save-state-format.txt";
    std::vector<uint8_t> bytes = file_bytes(doc);
    const std::string text = StateFormat();
    if (std::string(bytes.begin(), bytes.end()) == text) return;
    const std::string got = TestOutPath("save-state-format.txt");
    FILE *f = fopen(got.c_str(), "wb");
    if (f) fputs(text.c_str(), f), fclose(f);
    ADD_FAILURE() << doc << " is not the format the list makes; that one is in " << got;
}

// The headless host clocks the sound chip every frame whether or not the run keeps the sound, so
// a state saved in a run without it holds the same chip as one with it.
TEST(StateSound, AStateSavedWithoutSoundHoldsTheChipOfOneWithIt) {
    std::string states[2];
    for (int audio = 0; audio < 2; audio++) {
        MachineSession m;
        MachineConfig c;
        c.audio = audio != 0;
        ASSERT_TRUE(MachineStart(BuildPath("roms/CART.ROM"), c));
        KeyDown(30, SDLK_6);
        KeyUp(34, SDLK_6);
        KeyDown(50, SDLK_SPACE);
        ASSERT_EQ(RunFrames(56), 56u);
        states[audio] = StateSave();
    }
    EXPECT_TRUE(states[0] == states[1]);
}

// Every host runs the same machine, each at its own output rate (the page at its browser's, the
// window at its device's, the others at 22,050 Hz): a state saved by one loads in every other,
// its sound chip carried over to the loading host's rate. The run goes on with the same memory,
// video memory, picture and frame count as the run that never stopped at the loading host's
// rate, and the same sound but for the rounding of the chip's counters to the new time line.
// Two runs at different rates drift apart by a little: each rate's chip tick is rounded to the
// time line's unit, so a run at one rate plays the chip a few parts in 100,000 faster or slower
// than one at another, each channel by its own share. A state carried over is compared with the
// run at the loading rate allowing for that: each sample within the range of the run's samples up
// to shift away, give or take Slack (the channels' edges moved by different fractions of a
// sample: 0.2 % of the range; a chip at the wrong pitch or phase is thousands off at each edge),
// and exactly where both rates' ticks are exact multiples of each other.
struct RateCase {
    const char *what;
    int saveRate, loadRate;
    int shift; // samples the two runs drifted apart by the save
};
const RateCase kRates[] = {
    {"the page at 44.1 kHz, loaded at 22,050 Hz", 44100, HeadlessSampleRate, 0},
    {"the page at 48 kHz, loaded at 22,050 Hz", 48000, HeadlessSampleRate, 1},
    {"22,050 Hz, loaded in the page at 48 kHz", HeadlessSampleRate, 48000, 1},
    {"the page at 96 kHz, loaded in the page at 44.1 kHz", 96000, 44100, 1},
};

// The demo's sprite page, Space fired before and after the save at frame 60 (the shot's noise
// and tones sound across it), run at an output rate from power-on; the samples from frame 60.
constexpr uint32_t RateSaveAt = 60, RateMore = 40;
constexpr int Slack = 64;
const std::vector<Key> kRateKeys = {{30, SDLK_6, true},     {34, SDLK_6, false},
                                    {55, SDLK_SPACE, true}, {58, SDLK_SPACE, false},
                                    {64, SDLK_SPACE, true}, {67, SDLK_SPACE, false}};

void start_at_rate(int rate) {
    ASSERT_TRUE(MachineStart(BuildPath("roms/CART.ROM"), kAudio));
    KitReset(rate); // as that host's sdl_reset sets the chip up
}

TEST(StateRate, AStateOfAHostAtAnotherRateLoadsAndRunsOnTheSame) {
    for (const RateCase &c : kRates) {
        SCOPED_TRACE(c.what);
        Outcome whole;
        size_t perFrame;
        {
            MachineSession m;
            start_at_rate(c.loadRate);
            schedule(kRateKeys, 0);
            RunFrames(RateSaveAt);
            const size_t from = AudioSamples().size();
            perFrame = from / RateSaveAt;
            RunFrames(RateMore);
            whole = outcome(from);
        }
        std::string state;
        {
            MachineSession m;
            start_at_rate(c.saveRate);
            schedule(kRateKeys, 0, RateSaveAt);
            RunFrames(RateSaveAt);
            state = StateSave();
        }
        MachineSession m;
        start_at_rate(c.loadRate);
        std::string error;
        ASSERT_EQ(StateLoad(state, &error), StateLoaded) << error;
        EXPECT_EQ(sn[0].OutputRate, c.loadRate) << "the chip runs at the loading host's rate";
        const size_t from = AudioSamples().size();
        schedule(kRateKeys, RateSaveAt);
        RunFrames(RateMore);
        Outcome resumed = outcome(from);
        EXPECT_TRUE(resumed.ram == whole.ram && resumed.vram == whole.vram);
        EXPECT_EQ(resumed.screen, whole.screen);
        EXPECT_EQ(resumed.frame, whole.frame);
        ASSERT_EQ(resumed.audio.size(), whole.audio.size());
        int sounding = 0, outside = 0, worst = 0;
        const int n = static_cast<int>(whole.audio.size());
        for (int i = 0; i < n; i++) {
            sounding += whole.audio[i] != 0;
            int low = 32767, high = 0;
            for (int j = std::max(0, i - c.shift); j <= std::min(n - 1, i + c.shift); j++)
                low = std::min<int>(low, whole.audio[j]),
                high = std::max<int>(high, whole.audio[j]);
            worst = std::max({worst, low - resumed.audio[i], resumed.audio[i] - high});
            if (resumed.audio[i] < low - Slack || resumed.audio[i] > high + Slack) {
                if (outside++ < 3)
                    ADD_FAILURE() << "sample " << i << " after the save is " << resumed.audio[i]
                                  << ", the run's from " << low << " to " << high;
            }
        }
        EXPECT_GT(sounding, static_cast<int>(perFrame)) << "the frames after the save sound";
        EXPECT_EQ(outside, 0) << "samples unlike the run's";
        if (c.shift == 0) {
            EXPECT_EQ(worst, 0) << "ticks that are multiples: the same samples";
        }
    }
}

} // namespace
