// The inspection seams: the checked loop's exec hook, the watch hooks after Rd6502 and Wr6502,
// the instruction count, and Stop6502 from a hook or from Loop6502, after which the next run
// goes on exactly where the last one stopped.
#include <algorithm>
#include <cstring>

#include "cpu_bus.h"

namespace {

// One call of a watch hook.
struct Seen {
    char kind; // 'R' read, 'W' write
    uint16_t addr;
    uint8_t value;
    uint16_t pc;
    bool operator==(const Seen &o) const {
        return kind == o.kind && addr == o.addr && value == o.value && pc == o.pc;
    }
};

std::ostream &operator<<(std::ostream &os, const Seen &s) {
    char text[32];
    snprintf(text, sizeof text, "%c $%04X=$%02X at $%04X", s.kind, s.addr, s.value, s.pc);
    return os << text;
}

std::vector<uint16_t> ExecPCs; // PC at each exec hook call
std::vector<Seen> Watched;
bool StopInExec, StopInWatch;

void on_exec(M6502 *R) {
    ExecPCs.push_back(R->PC);
    if (StopInExec) Stop6502();
}

void on_read(uint16_t addr, uint8_t value, uint16_t pc) {
    Watched.push_back({'R', addr, value, pc});
    if (StopInWatch) Stop6502();
}

void on_write(uint16_t addr, uint8_t value, uint16_t pc) {
    Watched.push_back({'W', addr, value, pc});
    if (StopInWatch) Stop6502();
}

class SeamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BusReset();
        ExecPCs.clear();
        Watched.clear();
        StopInExec = StopInWatch = false;
        Checked6502 = 1;
        Watching6502 = 1;
        ExecHook6502 = on_exec;
        ReadHook6502 = on_read;
        WriteHook6502 = on_write;
        PokeWord(0xFFFE, 0x9000);
        Mem[0x9000] = 0x40; // RTI
    }
};

// LDX #5, then DEX / BNE back five times, then JMP to itself.
void place_countdown() {
    Poke(0x8000, {0xA2, 0x05,         // 8000 LDX #5
                  0xCA,               // 8002 DEX
                  0xD0, 0xFD,         // 8003 BNE 8002
                  0x4C, 0x05, 0x80}); // 8005 JMP 8005
}

// With and without a watch map: the checked loop has an instance for each.
TEST_F(SeamTest, ExecHookRunsBeforeEachVisitAndInstructionsAreCounted) {
    for (uint8_t watching : {1, 0}) {
        place_countdown();
        Tables6502.exec[0x8002] = 1;
        Watching6502 = watching;
        ExecPCs.clear();
        Instructions6502 = 0;
        M6502 cpu = FreshCpu();
        // 100 cycles: LDX 2, five DEX 10, four taken BNE 12 and one not 2, then 74 in JMPs of
        // 3, the 25th of which spends the budget.
        EXPECT_EQ(Run6502(&cpu), 0x8005);
        EXPECT_EQ(ExecPCs, std::vector<uint16_t>(5, 0x8002));
        EXPECT_EQ(Instructions6502, 1u + 5 + 5 + 25);
        EXPECT_EQ(cpu.X, 0);
    }
}

TEST_F(SeamTest, PlainLoopCallsNoHookAndCountsAsTheCheckedOne) {
    place_countdown();
    Tables6502.exec[0x8002] = 1;
    Checked6502 = 0;
    M6502 cpu = FreshCpu();
    EXPECT_EQ(Run6502(&cpu), 0x8005);
    EXPECT_TRUE(ExecPCs.empty());
    EXPECT_EQ(Instructions6502, 1u + 5 + 5 + 25) << "the count the checked loop makes of this run";
}

TEST_F(SeamTest, ExecMapEntryWithoutHookCallsNothing) {
    place_countdown();
    Tables6502.exec[0x8002] = 1;
    ExecHook6502 = nullptr;
    M6502 cpu = FreshCpu();
    EXPECT_EQ(Run6502(&cpu), 0x8005);
    EXPECT_EQ(cpu.X, 0);
}

// Every access through the callbacks at a watched address, with the accessing instruction's
// address; the accesses the core makes straight to RAM are not seen.
TEST_F(SeamTest, WatchHooksSeeAddressValueAndPc) {
    Poke(0x8000, {0xA9, 0x42,         // 8000 LDA #$42
                  0x8D, 0x00, 0x03,   // 8002 STA $0300
                  0xAD, 0x00, 0x03,   // 8005 LDA $0300
                  0xEE, 0x00, 0x03,   // 8008 INC $0300
                  0xB1, 0x10,         // 800B LDA ($10),Y: pointer bytes at $10, $11 unseen
                  0x20, 0x00, 0x85,   // 800D JSR $8500: pushes onto $01FF and $01FE
                  0x4C, 0x10, 0x80}); // 8010 JMP 8010
    Poke(0x8500, {0x68,               // 8500 PLA: a pull, unseen
                  0x4C, 0x01, 0x85}); // 8501 JMP 8501
    PokeWord(0x0010, 0x0300);
    for (uint16_t a : {0x0300, 0x0010, 0x0011, 0x01FF, 0x01FE})
        Tables6502.watch[a] = WATCH_READ | WATCH_WRITE;
    Tables6502.watch[0x01FE] = WATCH_READ; // a write there is not asked for
    M6502 cpu = FreshCpu();
    cpu.S = 0xFF;
    Run6502(&cpu);
    EXPECT_EQ(Watched, (std::vector<Seen>{{'W', 0x0300, 0x42, 0x8002},
                                          {'R', 0x0300, 0x42, 0x8005},
                                          {'R', 0x0300, 0x42, 0x8008},
                                          {'W', 0x0300, 0x43, 0x8008},
                                          {'R', 0x0300, 0x43, 0x800B},
                                          {'W', 0x01FF, 0x80, 0x800D}}));
    EXPECT_EQ(cpu.A, 0x0F) << "PLA took the low byte of the return address";
}

// One call of the access hook, and the answer it gives.
struct Now {
    Seen access;
    int32_t left;
};
std::vector<Now> NowCalls;
std::vector<uint16_t> NowTells; // addresses whose access the hook asks the watch hook for

bool on_access(uint8_t kind, uint16_t addr, uint8_t value, uint16_t pc, int32_t left) {
    NowCalls.push_back({{kind == WATCH_READ ? 'R' : 'W', addr, value, pc}, left});
    return std::find(NowTells.begin(), NowTells.end(), addr) != NowTells.end();
}

// The access hook is called during each access its bits ask for, with the budget that the
// instruction leaves; the watch hook sees what the access hook asks for, and every access of an
// entry that also has the plain bit. Each case: entries, then the calls and the watch hook's.
TEST_F(SeamTest, AccessHookSeesEachAccessWithTheBudgetAfterItsInstruction) {
    Poke(0x8000, {0xA9, 0x42,         // 8000 LDA #$42       2 cycles: 98 left
                  0x8D, 0x00, 0x03,   // 8002 STA $0300      4: 94
                  0xAD, 0x01, 0x03,   // 8005 LDA $0301      4: 90
                  0xEE, 0x00, 0x03,   // 8008 INC $0300      6: 84
                  0x4C, 0x0B, 0x80}); // 800B JMP 800B
    Mem[0x0301] = 0x07;
    struct Case {
        const char *what;
        uint8_t at0300, at0301;
        std::vector<uint16_t> tells;
        std::vector<Seen> watched;
    } cases[] = {
        {"the hook asks for nothing", WATCH_READ_NOW | WATCH_WRITE_NOW, WATCH_READ_NOW, {}, {}},
        {"the hook asks for $0301",
         WATCH_READ_NOW | WATCH_WRITE_NOW,
         WATCH_READ_NOW,
         {0x0301},
         {{'R', 0x0301, 0x07, 0x8005}}},
        {"the plain write bit tells every write",
         WATCH_READ_NOW | WATCH_WRITE_NOW | WATCH_WRITE,
         WATCH_READ_NOW,
         {},
         {{'W', 0x0300, 0x42, 0x8002}, {'W', 0x0300, 0x43, 0x8008}}},
    };
    const std::vector<Now> calls = {{{'W', 0x0300, 0x42, 0x8002}, 94},
                                    {{'R', 0x0301, 0x07, 0x8005}, 90},
                                    {{'R', 0x0300, 0x42, 0x8008}, 84},
                                    {{'W', 0x0300, 0x43, 0x8008}, 84}};
    for (const Case &c : cases) {
        Mem[0x0300] = 0;
        Tables6502.watch[0x0300] = c.at0300;
        Tables6502.watch[0x0301] = c.at0301;
        NowTells = c.tells;
        NowCalls.clear();
        Watched.clear();
        AccessHook6502 = on_access;
        M6502 cpu = FreshCpu();
        EXPECT_EQ(Run6502(&cpu), 0x800B) << c.what;
        ASSERT_EQ(NowCalls.size(), calls.size()) << c.what;
        for (size_t i = 0; i < calls.size(); i++) {
            EXPECT_EQ(NowCalls[i].access, calls[i].access) << c.what << ", call " << i;
            EXPECT_EQ(NowCalls[i].left, calls[i].left) << c.what << ", call " << i;
        }
        EXPECT_EQ(Watched, c.watched) << c.what;
        EXPECT_EQ(cpu.A, 0x07) << c.what;
    }
}

// An interrupt's pushes and vector reads reach the hooks with the PC at which it came.
TEST_F(SeamTest, InterruptEntryIsSeenWithTheInterruptedPc) {
    Tables6502.watch[0x01FD] = WATCH_WRITE;
    Tables6502.watch[0x01FE] = WATCH_WRITE_NOW;
    Tables6502.watch[0xFFFF] = WATCH_READ;
    AccessHook6502 = on_access;
    NowTells.clear();
    NowCalls.clear();
    M6502 cpu = FreshCpu();
    cpu.PC = 0x8123;
    cpu.S = 0xFF;
    Int6502(&cpu, IntIrq);
    EXPECT_EQ(Watched,
              (std::vector<Seen>{{'W', 0x01FD, 0x20, 0x8123}, {'R', 0xFFFF, 0x90, 0x8123}}));
    ASSERT_EQ(NowCalls.size(), 1u) << "the access hook for the push of the low byte";
    EXPECT_EQ(NowCalls[0].access, (Seen{'W', 0x01FE, 0x23, 0x8123}));
    EXPECT_EQ(NowCalls[0].left, 100 - 7) << "the entry's 7 cycles are charged before its pushes";
    Checked6502 = 0;
    Watched.clear();
    Int6502(&cpu, IntNmi);
    EXPECT_TRUE(Watched.empty()) << "the plain loop's choice calls no hook";
}

// A hook that stops at a breakpoint every time: each run returns before the instruction, and
// the next one runs it without stopping there again.
TEST_F(SeamTest, StopInExecHookReturnsBeforeTheInstructionAndResumesPastIt) {
    place_countdown();
    Tables6502.exec[0x8002] = 1;
    Watching6502 = 0;
    StopInExec = true;
    M6502 cpu = FreshCpu();
    EXPECT_EQ(Run6502(&cpu), 0x8002);
    EXPECT_EQ(cpu.X, 5) << "DEX has not run";
    EXPECT_EQ(cpu.CyclesLeft, 98);
    EXPECT_EQ(Instructions6502, 1u);
    for (int visit = 2; visit <= 5; visit++) {
        EXPECT_EQ(Run6502(&cpu), 0x8002);
        EXPECT_EQ(cpu.X, 6 - visit);
        EXPECT_EQ(ExecPCs.size(), static_cast<size_t>(visit)) << "one hook call per visit";
    }
    EXPECT_EQ(Run6502(&cpu), 0x8005) << "the last visit runs on to the end of the budget";
    EXPECT_EQ(ExecPCs.size(), 5u);
    EXPECT_EQ(cpu.X, 0);
    EXPECT_EQ(Instructions6502, 1u + 5 + 5 + 25);
    EXPECT_EQ(LoopCalls.size(), 1u) << "stops do not end a period";
}

// The skip is for the stopped instruction only: moved elsewhere, the next run starts afresh.
TEST_F(SeamTest, ResumeElsewhereKeepsEveryBreakpoint) {
    place_countdown();
    Tables6502.exec[0x8002] = 1;
    Tables6502.exec[0x8005] = 1;
    StopInExec = true;
    M6502 cpu = FreshCpu();
    EXPECT_EQ(Run6502(&cpu), 0x8002);
    cpu.PC = 0x8005;
    EXPECT_EQ(Run6502(&cpu), 0x8005);
    EXPECT_EQ(ExecPCs, (std::vector<uint16_t>{0x8002, 0x8005}));
}

// A stop asked for in a watch hook ends the run once the accessing instruction is done.
TEST_F(SeamTest, StopInWatchHookFinishesTheInstruction) {
    Poke(0x8000, {0xEE, 0x00, 0x03,   // 8000 INC $0300: read, then write
                  0xE8,               // 8003 INX
                  0x4C, 0x04, 0x80}); // 8004 JMP 8004
    Tables6502.watch[0x0300] = WATCH_READ;
    StopInWatch = true;
    M6502 cpu = FreshCpu();
    EXPECT_EQ(Run6502(&cpu), 0x8003);
    EXPECT_EQ(Mem[0x0300], 1) << "the write half ran";
    EXPECT_EQ(cpu.CyclesLeft, 94);
    EXPECT_EQ(cpu.X, 0);
    EXPECT_TRUE(LoopCalls.empty());
    StopInWatch = false;
    Run6502(&cpu);
    EXPECT_EQ(cpu.X, 1);
}

// Stopping in a watch hook inside the instruction that spends the budget: the period ends first.
TEST_F(SeamTest, StopInWatchHookOnTheLastInstructionOfAPeriodEndsThePeriodFirst) {
    Poke(0x8000, {0x8D, 0x00, 0x03,   // 8000 STA $0300
                  0x4C, 0x03, 0x80}); // 8003 JMP 8003
    Tables6502.watch[0x0300] = WATCH_WRITE;
    StopInWatch = true;
    LoopScript = {{50, IntNone}};
    M6502 cpu = FreshCpu();
    cpu.CyclesLeft = 4;
    EXPECT_EQ(Run6502(&cpu), 0x8003);
    EXPECT_EQ(LoopCalls, (std::vector<LoopCall>{{0x8003, 0}}));
    EXPECT_EQ(cpu.CyclesLeft, 50);
}

// Stop6502 from Loop6502 (in either loop) returns after the interrupt the call asks for.
TEST_F(SeamTest, StopFromLoop6502ReturnsAtTheNextInstruction) {
    for (uint8_t checked : {0, 1}) {
        BusReset();
        memset(Mem + 0x8000, 0xEA, 0x100); // NOPs, and a handler of NOPs
        memset(Mem + 0x9000, 0xEA, 0x100);
        PokeWord(0xFFFE, 0x9000);
        Checked6502 = checked;
        LoopHook = [](M6502 *) { Stop6502(); };
        LoopScript = {{20, IntIrq}, {20, IntNone}};
        M6502 cpu = FreshCpu();
        cpu.CyclesLeft = 4;
        cpu.S = 0xFF;
        EXPECT_EQ(Run6502(&cpu), 0x9000) << "checked " << int(checked);
        EXPECT_EQ(cpu.CyclesLeft, 13) << "the interrupt's 7 cycles came out of the new period";
        EXPECT_EQ(Mem[0x01FE], 0x02) << "the return address pushed is past the two NOPs";
        LoopHook = nullptr;
        EXPECT_EQ(Run6502(&cpu), 0x9000 + 7 + 10) << "7 NOPs to IntNone, 10 more to IntQuit";
    }
}

TEST_F(SeamTest, StopOutsideARunEndsTheNextOneBeforeItsFirstInstruction) {
    place_countdown();
    M6502 cpu = FreshCpu();
    Stop6502();
    EXPECT_EQ(Run6502(&cpu), 0x8000);
    EXPECT_EQ(cpu.CyclesLeft, 100);
    EXPECT_EQ(Run6502(&cpu), 0x8005) << "the request ended one run only";
}

// A run broken up by stops from every kind of hook ends in exactly the state of one straight run.
TEST_F(SeamTest, StoppedRunsAddUpToTheStraightRun) {
    Poke(0x8000, {0xA2, 0x10,         // 8000 LDX #$10
                  0x8A,               // 8002 TXA
                  0x9D, 0x00, 0x03,   // 8003 STA $0300,X
                  0x7D, 0x00, 0x03,   // 8006 ADC $0300,X
                  0x48,               // 8009 PHA
                  0xCA,               // 800A DEX
                  0xD0, 0xF5,         // 800B BNE 8002
                  0x4C, 0x0D, 0x80}); // 800D JMP 800D
    auto run = [](bool stops) {
        std::vector<uint8_t> image(Mem, Mem + 0x10000);
        LoopScript = {{7, IntNone}, {9, IntNone}, {11, IntNone}, {13, IntNone}, {17, IntNone}};
        Tables6502.exec[0x8006] = stops;
        Tables6502.watch[0x0305] = stops ? WATCH_WRITE : 0;
        Tables6502.watch[0x01F8] = stops ? WATCH_WRITE : 0;
        LoopHook = [stops](M6502 *) {
            if (stops) Stop6502();
        };
        StopInExec = StopInWatch = true;
        M6502 cpu = FreshCpu();
        cpu.CyclesLeft = 5;
        cpu.S = 0xFF;
        int runs = 0;
        do {
            Run6502(&cpu);
            runs++;
        } while (!LoopScript.empty() || LoopCalls.size() < 6);
        std::vector<uint8_t> after(Mem, Mem + 0x10000);
        memcpy(Mem, image.data(), image.size());
        LoopCalls.clear();
        return std::make_tuple(cpu.A, cpu.X, cpu.P, cpu.S, cpu.PC, cpu.CyclesLeft, after, runs);
    };
    auto straight = run(false);
    auto stopped = run(true);
    EXPECT_EQ(std::get<7>(straight), 1);
    EXPECT_GT(std::get<7>(stopped), 5);
    std::get<7>(stopped) = 1;
    EXPECT_TRUE(straight == stopped);
}

// Checked6502 is looked at at the end of every period: a change in Loop6502 takes effect there.
TEST_F(SeamTest, ChoiceOfLoopChangesAtTheEndOfAPeriod) {
    memset(Mem + 0x8000, 0xEA, 0x100); // NOPs
    memset(Tables6502.exec + 0x8000, 1, 0x100);
    Checked6502 = 0;
    LoopHook = [](M6502 *) { Checked6502 = 1; };
    LoopScript = {{6, IntNone}};
    M6502 cpu = FreshCpu();
    cpu.CyclesLeft = 4;
    EXPECT_EQ(Run6502(&cpu), 0x8005);
    EXPECT_EQ(ExecPCs, (std::vector<uint16_t>{0x8002, 0x8003, 0x8004}));
    EXPECT_EQ(Instructions6502, 5u) << "two NOPs in the plain loop, three in the checked one";
}

// A watch map set from a callback is tested from the end of the period on.
TEST_F(SeamTest, WatchingSetInLoop6502TakesEffectAtTheEndOfThePeriod) {
    Poke(0x8000, {0x8D, 0x00, 0x03,   // 8000 STA $0300
                  0x4C, 0x00, 0x80}); // 8003 JMP 8000
    Tables6502.watch[0x0300] = WATCH_WRITE;
    Watching6502 = 0;
    LoopHook = [](M6502 *) { Watching6502 = 1; };
    LoopScript = {{7, IntNone}};
    M6502 cpu = FreshCpu();
    cpu.CyclesLeft = 7; // STA and JMP, unseen; in the next 7 cycles the STA is seen
    EXPECT_EQ(Run6502(&cpu), 0x8000);
    EXPECT_EQ(Watched, (std::vector<Seen>{{'W', 0x0300, 0x00, 0x8000}}));
}

// The trap and the debugger stop as in the plain loop, and an exec hook at the same PC runs after.
TEST_F(SeamTest, TrapAndDebuggerWorkInTheCheckedLoop) {
    memset(Mem + 0x8000, 0xEA, 0x100);
    Tables6502.exec[0x8003] = 1;
    DebugHook = [](M6502 *R) {
        if (R->PC == 0x8004) R->TraceOn = 0;
        return uint8_t{1};
    };
    M6502 cpu = FreshCpu();
    cpu.TrapAddr = 0x8002;
    cpu.CyclesLeft = 16;
    EXPECT_EQ(Run6502(&cpu), 0x8008);
    EXPECT_EQ(DebugPCs, (std::vector<uint16_t>{0x8002, 0x8003, 0x8004}));
    EXPECT_EQ(ExecPCs, (std::vector<uint16_t>{0x8003}));
    EXPECT_EQ(LoopCalls, (std::vector<LoopCall>{{0x8008, 0}})) << "the budget is whole";
}

} // namespace
