// Speed of the 6502 core alone, unpaced: the cartridge program of bench_cpu.asm runs for a
// fixed number of frames on a flat 64 KB bus (flat_bus.h, inline in the core as the machine's
// decoders are), every address plain memory with no decoding and no ports, and the benchmark
// reports emulated instructions per second and the emulated clock in MHz. Loop6502 keeps the
// console's frame of 192 line steps and one vertical-blank step but does nothing in them, so what
// is measured is the core with its cycle accounting and budget test. Debug6502 counts
// instructions: one run with TraceOn set gives the exact count. The figure with the console's own
// address decoders and scheduler is bench_cpu_machine's, which runs the same program on the whole
// machine.
//
// Host instructions per emulated instruction, with callgrind:
//   bench_cpu --count                      prints the emulated instruction count of one run
//   valgrind --tool=callgrind --toggle-collect='Run6502*' bench_cpu --once
// and divide the Ir total by that count. tools/bench_core_flags does this for the Release build
// and for hand-made builds with other compilers and flags, for one or more source trees.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "M6502.h"
#include "flat_bus.h"

namespace {

constexpr int32_t HPeriod = 128;   // cycles per line step
constexpr int32_t VPeriod = 40000; // cycles per frame
constexpr int LineSteps = 192;
constexpr int FramesPerRun = 500; // ten emulated seconds
constexpr uint16_t CartBase = 0x8000;
constexpr uint16_t CartStart = 0xBFFC; // the cartridge's start address
constexpr const char *ProgramFile = KESTRIX_BUILD_DIR "/tools/bench_cpu.bin";

uint8_t Program[0x4000];
int Step; // line step within the frame, LineSteps = vertical blank
int FramesLeft;
uint64_t Counted; // instructions seen by Debug6502 while TraceOn is set

} // namespace

// The address space, allocated at start as the machine allocates its image.
uint8_t *RAM;

// ---- The flat bus: all 64 KB read and written as memory (the core has it inline) ----
uint8_t Rd6502(uint16_t addr) { return BusRead6502(RAM, addr); }
void Wr6502(uint16_t addr, uint8_t v) { BusWrite6502(RAM, addr, v); }

// The console's frame rhythm; the run ends after FramesPerRun frames.
uint8_t Loop6502(M6502 *R) {
    if (++Step < LineSteps) {
        R->LoopPeriod = HPeriod;
        return IntNone;
    }
    if (Step == LineSteps) {
        R->LoopPeriod = VPeriod - LineSteps * HPeriod;
        return IntNone;
    }
    Step = 0;
    R->LoopPeriod = HPeriod;
    return --FramesLeft > 0 ? IntNone : IntQuit;
}

uint8_t Debug6502(M6502 *) {
    Counted++;
    return 1;
}

static bool load_program() {
    FILE *f = fopen(ProgramFile, "rb");
    if (!f) return false;
    size_t n = fread(Program, 1, sizeof Program, f);
    fclose(f);
    return n == sizeof Program;
}

// One run from power-on: fresh memory, reset, FramesPerRun frames.
static void run_program(uint8_t trace) {
    memset(RAM, 0xFF, 0x10000);
    memcpy(RAM + CartBase, Program, sizeof Program);
    RAM[0xFFFC] = RAM[CartStart]; // the reset vector straight to the cartridge
    RAM[0xFFFD] = RAM[CartStart + 1];
    Step = 0;
    FramesLeft = FramesPerRun;
    CPU.LoopPeriod = HPeriod;
    CPU.TrapAddr = 0xFFFF;
    CPU.TraceOn = trace;
    Reset6502(&CPU);
    Run6502(&CPU);
}

static uint64_t count_instructions() {
    Counted = 0;
    run_program(1);
    return Counted;
}

static void BM_CoreOnFlatBus(benchmark::State &state) {
    const double insns = static_cast<double>(count_instructions());
    for (auto _ : state)
        run_program(0);
    const double runs = static_cast<double>(state.iterations());
    state.counters["insn/s"] = benchmark::Counter(insns * runs, benchmark::Counter::kIsRate);
    state.counters["MHz"] =
        benchmark::Counter(runs * FramesPerRun * VPeriod / 1e6, benchmark::Counter::kIsRate);
    state.counters["insn/run"] = insns;
}
BENCHMARK(BM_CoreOnFlatBus)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    RAM = static_cast<uint8_t *>(malloc(0x10000));
    if (!RAM || !load_program()) {
        fprintf(stderr, "bench_cpu: cannot read %s\n", ProgramFile);
        return 1;
    }
    if (argc == 2 && !strcmp(argv[1], "--count")) {
        printf("%llu emulated instructions in one run\n",
               static_cast<unsigned long long>(count_instructions()));
        return 0;
    }
    if (argc == 2 && !strcmp(argv[1], "--once")) {
        run_program(0);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
