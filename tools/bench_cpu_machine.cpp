// Speed of the 6502 core inside the whole machine: the cartridge program of bench_cpu.asm runs
// from the boot ROM on the real memory map and scheduler with the headless host, unpaced, and
// the benchmark reports the emulated clock in MHz. Only one frame in 255 is drawn, and the
// program leaves the display and the frame interrupt off, so the time is the core's with the
// machine's decoders and its once-a-line scheduler. bench_cpu measures the same program on the
// core alone, over a flat bus, and counts its instructions.
//
// Host instructions per emulated instruction, with callgrind:
//   valgrind --tool=callgrind --dump-instr=yes --dump-line=no
//            --toggle-collect='*Run6502*' bench_cpu_machine --once
// (one command line): the Ir total divided by the execution count of the opcode dispatch, the
// indirect jump in Run6502.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_machine.h"

namespace {

constexpr uint32_t WarmUpFrames = 10;  // the boot ROM clears memory and starts the cartridge
constexpr uint32_t FramesPerRun = 500; // ten emulated seconds
constexpr const char *Cartridge = KESTRIX_BUILD_DIR "/tools/bench_cpu.bin";

// Power-on with the benchmark cartridge, through the warm-up frames. False when a ROM is missing.
bool start_machine() {
    if (!power_on(Cartridge, 255)) return false;
    run_to_frame(WarmUpFrames);
    return true;
}

void BM_MachineCpu(benchmark::State &state) {
    if (!start_machine()) {
        state.SkipWithError("boot ROM or cartridge not loaded");
        return;
    }
    for (auto _ : state)
        run_to_frame(MachineFrame + FramesPerRun);
    const double runs = static_cast<double>(state.iterations());
    state.counters["MHz"] =
        benchmark::Counter(runs * FramesPerRun * VPeriod / 1e6, benchmark::Counter::kIsRate);
    MachineFree();
    sdl_quit();
}
BENCHMARK(BM_MachineCpu)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && !strcmp(argv[1], "--once")) {
        if (!start_machine()) return 1;
        run_to_frame(WarmUpFrames + FramesPerRun);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
