/*
 * Gives the CPU core a flat memory and scripted callbacks, and records what the core does with
 * them. Run6502 reaches Rd6502 and Wr6502 for logged accesses, and Loop6502 when its cycle budget
 * is spent. All of this is global state, so a test calls BusReset first, then pokes its code,
 * takes a FreshCpu and steps it.
 */
#include "cpu_bus.h"

#include <cstring>
#include <iomanip>

uint8_t Mem[0x10000];
uint8_t *RAM = Mem;
std::vector<Access> Log;
std::deque<LoopAnswer> LoopScript;
std::vector<LoopCall> LoopCalls;
std::function<void(M6502 *)> LoopHook;
int DebugCalls;
std::vector<uint16_t> DebugPCs;
std::function<uint8_t(M6502 *)> DebugHook;

std::ostream &operator<<(std::ostream &os, const Access &a) {
    // int() is needed because a uint8_t would print as a character: a read of 0x77 at 0x1234 shows
    // as R $1234=$77.
    return os << a.kind << " $" << std::hex << std::uppercase << std::setfill('0') << std::setw(4)
              << a.addr << "=$" << std::setw(2) << int(a.value) << std::dec;
}

std::ostream &operator<<(std::ostream &os, const LoopCall &c) {
    return os << "PC $" << std::hex << std::uppercase << std::setfill('0') << std::setw(4) << c.pc
              << std::dec << ", " << c.cycles_left << " cycles left";
}

uint8_t Rd6502(uint16_t addr) {
    Log.push_back({'R', addr, Mem[addr]});
    return Mem[addr];
}

void Wr6502(uint16_t addr, uint8_t v) {
    Log.push_back({'W', addr, v});
    Mem[addr] = v;
}

uint8_t Loop6502(M6502 *R) {
    LoopCalls.push_back({R->PC, R->CyclesLeft});
    if (LoopHook) LoopHook(R);
    // LoopPeriod stays as it was; IntQuit makes Run6502 return, which is how StepOne stops.
    if (LoopScript.empty()) return IntQuit;
    LoopAnswer a = LoopScript.front();
    LoopScript.pop_front();
    R->LoopPeriod = a.period;
    return a.code;
}

uint8_t Debug6502(M6502 *R) {
    DebugCalls++;
    DebugPCs.push_back(R->PC);
    return DebugHook ? DebugHook(R) : 1;
}

void BusReset() {
    memset(Mem, 0, sizeof Mem);
    Log.clear();
    LoopScript.clear();
    LoopCalls.clear();
    LoopHook = nullptr;
    DebugCalls = 0;
    DebugPCs.clear();
    DebugHook = nullptr;
    Checked6502 = 0;
    memset(&Tables6502, 0, sizeof Tables6502);
    Watching6502 = 0;
    ExecHook6502 = nullptr;
    ReadHook6502 = nullptr;
    WriteHook6502 = nullptr;
    AccessHook6502 = nullptr;
    Counting6502 = 0;
    OpHook6502 = nullptr;
    BoundaryHook6502 = nullptr;
    OpMarks6502(nullptr);
    Instructions6502 = 0;
}

void Poke(uint16_t addr, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        Mem[addr++] = b;
}

void PokeWord(uint16_t addr, uint16_t word) {
    Mem[addr] = word & 0xFF;
    Mem[static_cast<uint16_t>(addr + 1)] = word >> 8;
}

int StepOne(M6502 *R) {
    R->CyclesLeft = 1;
    LoopScript.clear();
    LoopCalls.clear();
    Log.clear();
    Run6502(R);
    EXPECT_EQ(LoopCalls.size(), 1u) << "one instruction should spend the one-cycle budget";
    // Any instruction uses up the single cycle, and the overshoot stays in the count: a 5-cycle
    // JMP (abs) leaves -4, and 1 - (-4) = 5. The empty check matters because EXPECT_EQ does not
    // stop the function.
    return LoopCalls.empty() ? 0 : 1 - LoopCalls.back().cycles_left;
}

M6502 FreshCpu() {
    M6502 cpu{};
    cpu.PC = 0x8000;
    cpu.S = 0xFD;
    cpu.P = FLAG_R;
    cpu.LoopPeriod = 100;
    cpu.CyclesLeft = 100;
    cpu.TrapAddr = 0xFFFF;
    return cpu;
}
