// Debug6502 driven by a scripted standard input, with standard output captured: the stop's
// entry display, every command's output and its effect on PC, TrapAddr and TraceOn, the cut of
// over-long lines, the end of input, and the discarding of type-ahead at a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Debug.h"
#include "memory_fixture.h"

namespace {

const std::string Prompt = "\n[Command,'?']-> ";

bool starts_with(const std::string &s, const std::string &head) {
    return s.compare(0, head.size(), head) == 0;
}

class DebuggerTest : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        cpu = M6502{};
        cpu.S = 0xFF;
        cpu.P = 0x22;
        cpu.PC = 0xF800;
        cpu.TrapAddr = 0xFFFF;
        cpu.TraceOn = 1;
        char path[] = "/tmp/kestrix-debug-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        script_path = path;
    }
    void TearDown() override {
        unlink(script_path.c_str());
        MemoryTest::TearDown();
    }

    void clear_script() { ASSERT_EQ(truncate(script_path.c_str(), 0), 0); }

    // Puts text at the end of the script file that standard input reads.
    void append(const std::string &text) {
        FILE *f = fopen(script_path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }

    // One stop reading the script from its start; returns what it printed.
    std::string stop(const std::string &script) {
        append(script);
        EXPECT_NE(freopen(script_path.c_str(), "r", stdin), nullptr);
        return stop_again();
    }

    // One more stop on the same standard input, where the last one left it.
    std::string stop_again() {
        testing::internal::CaptureStdout();
        result = Debug6502(&cpu);
        return testing::internal::GetCapturedStdout();
    }

    // The output after the entry display, split at the prompts: part 0 is what the first
    // command printed.
    static std::vector<std::string> replies(const std::string &out) {
        std::vector<std::string> parts;
        size_t at = out.find(Prompt);
        while (at != std::string::npos) {
            size_t next = out.find(Prompt, at + Prompt.size());
            parts.push_back(out.substr(at + Prompt.size(), next == std::string::npos
                                                               ? std::string::npos
                                                               : next - at - Prompt.size()));
            at = next;
        }
        return parts;
    }

    M6502 cpu;
    uint8_t result = 0xEE;
    std::string script_path;
};

// ---- Entry display ----

TEST_F(DebuggerTest, EntryShowsRegistersInstructionAndStack) {
    poke(0xF800, {0xA9, 0x00});
    std::string out = stop("q\n");
    EXPECT_EQ(out, "A:00  P:22  X:00  Y:00  S:01FF  PC:F800  Flags:[..R...Z.]\n"
                   "AT PC: [A9 - lda  #$00]   AT SP: [00 00 00]\n" +
                       Prompt);
    EXPECT_EQ(result, 0);
}

struct EntryCase {
    uint8_t p, s;
    const char *flags, *stack;
};
constexpr EntryCase kEntryCases[] = {
    {0xFF, 0xF0, "Flags:[NVRBDIZC]", "AT SP: [F1 F2 F3]"},
    {0x00, 0xFD, "Flags:[........]", "AT SP: [FE FF 00]"}, // the top of the stack wraps in page 1
    {0x24, 0xFF, "Flags:[..R..I..]", "AT SP: [00 01 02]"},
    {0x81, 0xFE, "Flags:[N......C]", "AT SP: [FF 00 01]"},
};

TEST_F(DebuggerTest, EntryFlagLettersAndStackTop) {
    for (int i = 0; i < 256; i++)
        RAM[0x100 + i] = static_cast<uint8_t>(i);
    for (const EntryCase &c : kEntryCases) {
        cpu.P = c.p;
        cpu.S = c.s;
        std::string out = stop("q\n");
        SCOPED_TRACE(out);
        EXPECT_NE(out.find(c.flags), std::string::npos);
        EXPECT_NE(out.find(c.stack), std::string::npos);
    }
}

TEST_F(DebuggerTest, EntryShowsAllRegisters) {
    cpu.A = 0x12;
    cpu.P = 0x00;
    cpu.X = 0x34;
    cpu.Y = 0x56;
    cpu.S = 0x78;
    cpu.PC = 0x0200;
    poke(0x0200, {0x02});
    std::string out = stop("q\n");
    EXPECT_EQ(out.substr(0, out.find(Prompt)),
              "A:12  P:00  X:34  Y:56  S:0178  PC:0200  Flags:[........]\n"
              "AT PC: [02 - .db $02; <Invalid OPcode>]   AT SP: [00 00 00]\n");
}

// ---- Commands that end the stop ----

struct ResumeCase {
    const char *script;
    uint16_t pc_in;
    uint8_t result;
    uint16_t pc, trap;
    uint8_t trace;
    const char *what;
};
// Every case starts with TrapAddr 0x4444 and TraceOn 1.
constexpr ResumeCase kResumeCases[] = {
    {"\n", 0xF800, 1, 0xF800, 0x4444, 1, "an empty line steps one instruction"},
    {"=8000\n", 0xF800, 1, 0xF800, 0x8000, 0, "= sets the trap address"},
    {"=  f00d\n", 0xF800, 1, 0xF800, 0xF00D, 0, "= skips blanks, reads either case"},
    {"=12345\n", 0xF800, 1, 0xF800, 0x2345, 0, "= keeps 16 bits"},
    {"+10\n", 0xF800, 1, 0xF800, 0xF810, 0, "+ adds the offset to PC"},
    {"+FFFF\n", 0x0000, 1, 0x0000, 0xFFFF, 0, "+ FFFF at 0000"},
    {"+10\n", 0xFFF8, 1, 0xFFF8, 0x0008, 0, "+ wraps at 64K"},
    {"c\n", 0xF800, 1, 0xF800, 0xFFFF, 0, "c clears the trap"},
    {"C\n", 0xF800, 1, 0xF800, 0xFFFF, 0, "C clears the trap"},
    {"j f800\n", 0x1234, 1, 0xF800, 0x4444, 0, "j continues at the address"},
    {"J F800\n", 0x1234, 1, 0xF800, 0x4444, 0, "J continues at the address"},
    {"q\n", 0xF800, 0, 0xF800, 0x4444, 1, "q ends the run and changes nothing"},
    {"Q\n", 0xF800, 0, 0xF800, 0x4444, 1, "Q ends the run"},
    {"=\nq\n", 0xF800, 0, 0xF800, 0x4444, 1, "= alone prompts again"},
    {"+\nq\n", 0xF800, 0, 0xF800, 0x4444, 1, "+ alone prompts again"},
    {"j\nq\n", 0xF800, 0, 0xF800, 0x4444, 1, "j alone prompts again"},
    {"z\nq\n", 0xF800, 0, 0xF800, 0x4444, 1, "an unknown command prompts again"},
    {"\x80q\n", 0xF800, 1, 0xF800, 0x4444, 1, "a first byte at or above 0x80 is an empty line"},
    {"\x01q\n", 0xF800, 1, 0xF800, 0x4444, 1, "a first control byte is an empty line"},
    {"\tq\n", 0xF800, 1, 0xF800, 0x4444, 1, "a tab ends the line"},
    {"=12\xff"
     "34\n",
     0xF800, 1, 0xF800, 0x0012, 0, "a byte of 0x80 or more ends the line"},
    {"cq\n", 0xF800, 1, 0xF800, 0xFFFF, 0, "only the first character is the command"},
    {"", 0xF800, 1, 0xF800, 0xFFFF, 0, "the end of input continues as c does"},
    {"m\nx\n", 0xF800, 1, 0xF800, 0xFFFF, 0, "input ending after commands continues"},
    {"q", 0xF800, 0, 0xF800, 0x4444, 1, "a last line without a line break counts"},
};

TEST_F(DebuggerTest, CommandsSetPcTrapAndTrace) {
    for (const ResumeCase &c : kResumeCases) {
        SCOPED_TRACE(c.what);
        cpu.PC = c.pc_in;
        cpu.TrapAddr = 0x4444;
        cpu.TraceOn = 1;
        clear_script();
        stop(c.script);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(cpu.PC, c.pc);
        EXPECT_EQ(cpu.TrapAddr, c.trap);
        EXPECT_EQ(cpu.TraceOn, c.trace);
    }
}

// ---- The line source ----

// The first 49 characters are the command; the rest of the line is dropped, not read as the
// next command.
TEST_F(DebuggerTest, LongLineIsCutAt49Characters) {
    std::string line = "m" + std::string(46, ' ') + "12" + "Q rest of the line\n";
    ASSERT_EQ(line.find('Q'), 49u);
    std::string out = stop(line + "c\n");
    std::vector<std::string> r = replies(out);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].substr(0, 7), "\n0012: ");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(cpu.TrapAddr, 0xFFFF);
}

TEST_F(DebuggerTest, LineOfExactly49CharactersKeepsTheNextLine) {
    std::string line = "m" + std::string(46, ' ') + "12\n";
    std::string out = stop(line + "q\n");
    EXPECT_EQ(replies(out)[0].substr(0, 7), "\n0012: ");
    EXPECT_EQ(result, 0);
}

// A NUL byte ends the command, like any control byte, but the line still runs to its line
// break: the line after it is the next command, not the rest of this one.
TEST_F(DebuggerTest, NulByteEndsTheCommandButNotTheLine) {
    struct NulCase {
        std::string script;
        const char *dump; // what the first reply begins with
        const char *what;
    };
    const NulCase cases[] = {
        {std::string("m 12\0 ignored\nq\n", 16), "\n0012: ", "a NUL after the address"},
        {std::string("m 34\0", 5) + std::string(60, 'x') + "\nq\n",
         "\n0034: ", "a NUL, then a line longer than the buffer"},
        {std::string("m 56\0\0\0\nq\n", 10), "\n0056: ", "NULs up to the line break"},
    };
    for (const NulCase &c : cases) {
        SCOPED_TRACE(c.what);
        clear_script();
        std::vector<std::string> r = replies(stop(c.script));
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].substr(0, 7), c.dump);
        EXPECT_EQ(result, 0); // the "q" on the next line ended the run
    }
}

// At the end of input the stop resumes; a later stop reads what has arrived since.
TEST_F(DebuggerTest, EndOfInputResumesAndALaterStopReadsAgain) {
    std::string out = stop("");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(cpu.TraceOn, 0);
    EXPECT_EQ(out.substr(out.size() - Prompt.size() - 1), Prompt + "\n");

    cpu.TraceOn = 1;
    append("q\n");
    stop_again();
    EXPECT_EQ(result, 0);
}

// At a terminal, what was typed before the prompt is thrown away: the "q" typed ahead must not
// end the run; the "c" typed after the prompt is the command.
TEST_F(DebuggerTest, TerminalTypeAheadIsDiscarded) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pty";
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    int saved_stdin = dup(0);
    __fpurge(stdin);
    dup2(slave, 0);
    clearerr(stdin);

    ASSERT_EQ(write(master, "q\n", 2), 2);
    usleep(20000); // let the line reach the terminal's input queue
    std::atomic<bool> done{false};
    // The typist answers the prompt, and keeps answering in case a line was typed so early
    // that it was thrown away with the type-ahead.
    std::thread typist([&] {
        while (!done) {
            usleep(50000);
            if (write(master, "c\n", 2) != 2) break;
        }
    });
    stop_again();
    done = true;
    typist.join();

    dup2(saved_stdin, 0);
    close(saved_stdin);
    close(slave);
    close(master);
    clearerr(stdin);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(cpu.TrapAddr, 0xFFFF);
    EXPECT_EQ(cpu.TraceOn, 0);
}

// ---- Commands that print ----

TEST_F(DebuggerTest, MemoryDumpLayoutAndContinuation) {
    poke(0x0100,
         {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '!', 0x00, 0x7F, 0x80});
    poke(0x01F0, {0x20, 0x7E, 0x1F, 0xFF});
    std::vector<std::string> r = replies(stop("m 100\nm\nq\n"));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].substr(0, r[0].find('\n', 1) + 1),
              "\n0100: 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 00 7F 80  | Hello, world!...\n");
    EXPECT_NE(r[0].find("\n01F0: 20 7E 1F FF 00 00 00 00 00 00 00 00 00 00 00 00  |  ~..........."
                        "...\n"),
              std::string::npos);
    EXPECT_EQ(std::count(r[0].begin(), r[0].end(), '\n'), 17);
    EXPECT_EQ(r[1].substr(0, 7), "\n0200: ");
    EXPECT_NE(r[1].find("\n02F0: "), std::string::npos);
    EXPECT_EQ(r[2], "");
}

struct StartCase {
    const char *script;
    const char *first_line;
    const char *what;
};
constexpr StartCase kDumpStarts[] = {
    {"m\nq\n", "\n0000: ", "m without an address starts at 0000"},
    {"m zz\nq\n", "\n0000: ", "m with no number starts at 0000"},
    {"m fff8\nq\n", "\nFFF8: ", "m near the top"},
    {"s\nq\n", "\n0000: ", "s without an address starts at 0000"},
    {"s 4000\nq\n", "\n0000: ", "s wraps its address to the 16 KB of VRAM"},
    {"s ffff\nq\n", "\n3FFF: ", "s wraps its address to 14 bits"},
    {"d\nq\n", "\nF800: ", "d without an address starts at PC"},
    {"d zz\nq\n", "\nF800: ", "d with no number starts at PC"},
};

TEST_F(DebuggerTest, DumpStartAddresses) {
    for (const StartCase &c : kDumpStarts) {
        SCOPED_TRACE(c.what);
        clear_script();
        std::vector<std::string> r = replies(stop(c.script));
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].substr(0, 7), c.first_line);
    }
}

TEST_F(DebuggerTest, MemoryDumpWrapsAtTheTopOfMemory) {
    std::vector<std::string> r = replies(stop("m fff8\nq\n"));
    EXPECT_NE(r[0].find("\n0008: "), std::string::npos);
    EXPECT_NE(r[0].find("\n00E8: "), std::string::npos);
    std::string last = r[0].substr(r[0].rfind("\n", r[0].size() - 2));
    EXPECT_EQ(last.substr(0, 7), "\n00E8: ");
}

TEST_F(DebuggerTest, VramDumpReadsVideoMemoryWithoutThePorts) {
    VRAM[0x3FFF] = 'Z';
    VRAM[0x0000] = 'A';
    VRAM[0x0001] = 0x01;
    RVAddr = 0x1234;
    VDPStatus = 0x80;
    std::vector<std::string> r = replies(stop("s 3ff0\ns\nq\n"));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].substr(0, r[0].find('\n', 1) + 1),
              "\n3FF0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5A  | ...............Z\n");
    EXPECT_NE(
        r[0].find("\n0000: 41 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00  | A..............."
                  "\n"),
        std::string::npos);
    EXPECT_EQ(r[1].substr(0, 7), "\n00F0: ");
    EXPECT_EQ(RVAddr, 0x1234);
    EXPECT_EQ(VDPStatus, 0x80);
}

// Dumping the port range reads the ports: the status read clears the frame flag and the data
// reads move the VDP's read address.
TEST_F(DebuggerTest, MemoryDumpReadsThroughThePorts) {
    VDPStatus = 0x80;
    stop("m 2000\nq\n");
    EXPECT_EQ(VDPStatus & 0x80, 0);
    // 128 even addresses, each read for its hex column and its printable test (VRAM is zero).
    EXPECT_EQ(RVAddr, 256);
}

TEST_F(DebuggerTest, VdpRegisters) {
    const uint8_t regs[8] = {0x02, 0xE2, 0x06, 0xFF, 0x03, 0x36, 0x07, 0xF4};
    memcpy(VDP, regs, sizeof regs);
    std::vector<std::string> r = replies(stop("x\nq\n"));
    EXPECT_EQ(r[0], "\nVDP registers:\n"
                    "VDP[0] = 02\nVDP[1] = e2\nVDP[2] = 06\nVDP[3] = ff\n"
                    "VDP[4] = 03\nVDP[5] = 36\nVDP[6] = 07\nVDP[7] = f4\n");
}

TEST_F(DebuggerTest, DisassemblyFromPcAndFromAnAddress) {
    poke(0xF800, {0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xAD, 0x01, 0x20, 0x4C, 0x00, 0xF8});
    std::vector<std::string> r = replies(stop("d\nd fffe\nd\nq\n"));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(starts_with(r[0], "\nF800: sei\nF801: cld\nF802: ldx  #$FF\nF804: txs\n"
                                  "F805: lda  $2001\nF808: jmp  $F800\n"))
        << r[0];
    EXPECT_EQ(std::count(r[0].begin(), r[0].end(), '\n'), 17);
    EXPECT_TRUE(starts_with(r[1], "\nFFFE: brk\nFFFF: brk\n0000: brk\n")) << r[1];
    EXPECT_EQ(r[2], r[0]); // d alone starts at PC again
}

TEST_F(DebuggerTest, InterruptVectors) {
    poke(0xFFFA, {0x34, 0x12, 0x00, 0xF8, 0xCD, 0xAB});
    std::vector<std::string> r = replies(stop("v\nq\n"));
    EXPECT_EQ(r[0], "\n6502 Interrupt Vectors:\n"
                    "[$FFFC] INIT: $F800\n"
                    "[$FFFE] IRQ:  $ABCD\n"
                    "[$FFFA] NMI:  $1234\n");
}

TEST_F(DebuggerTest, HelpText) {
    const std::string help = "\n***** Built-in 6502 Debugger Commands *****\n"
                             "<CR>       : Break at the next instruction\n"
                             "= <addr>   : Break at addr\n"
                             "+ <offset> : Break at PC + offset\n"
                             "c          : Continue without break\n"
                             "j <addr>   : Continue from addr\n"
                             "m <addr>   : Memory dump at addr\n"
                             "s <addr>   : VDP Memory dump at addr\n"
                             "x          : Show VDP registers\n"
                             "d <addr>   : Disassembly at addr\n"
                             "v          : Show interrupt vectors\n"
                             "?,h        : Show this help text\n"
                             "q          : Exit 6502 emulation\n";
    std::vector<std::string> r = replies(stop("?\nh\nH\nq\n"));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], help);
    EXPECT_EQ(r[1], help);
    EXPECT_EQ(r[2], help);
}

// Lower and upper case give the same output.
TEST_F(DebuggerTest, CommandsAcceptEitherCase) {
    poke(0x0120, {0xA9, 0x41, 0x60});
    VRAM[0x20] = 0x55;
    const char *pairs[][2] = {{"m 120\n", "M 120\n"}, {"s 1f\n", "S 1F\n"}, {"d 120\n", "D 120\n"},
                              {"x\n", "X\n"},         {"v\n", "V\n"},       {"h\n", "H\n"}};
    for (auto &p : pairs) {
        SCOPED_TRACE(p[0]);
        clear_script();
        std::string lower = stop(std::string(p[0]) + "q\n");
        clear_script();
        std::string upper = stop(std::string(p[1]) + "q\n");
        EXPECT_EQ(lower, upper);
        EXPECT_EQ(replies(lower).size(), 2u);
    }
}

} // namespace
