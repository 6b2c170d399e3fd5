// What the benchmarks that run the whole machine on the headless host share: power-on with the
// project's boot ROM and a cartridge, the machine's lines dropped, and runs that go on from
// where the last one stopped.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>

#include "M6502.h"
#include "headless.h"
#include "machine.h"
#include "sdlhost.h"
#include "zenbo.h"

// Power-on of the whole machine with the project's boot ROM and the cartridge file, one frame
// of every uperiod drawn. The palette and cartridge size lines are dropped: they would be printed
// again for every run the benchmark library makes. False when a ROM is missing.
inline bool power_on(const char *cartridge, uint8_t uperiod) {
    MachineSettings s;
    s.boot = KESTRIX_BUILD_DIR "/roms/ZENBOOT.ROM";
    s.verbose = 0;
    s.uperiod = uperiod;
    MachinePrintSink = [](const char *) {};
    const bool loaded = MachineBringUp(s, cartridge).code == LoadOk;
    MachinePrintSink = nullptr;
    return loaded;
}

// Runs the machine until the end of the given frame, going on from where the last run stopped.
inline void run_to_frame(uint32_t frame) { MachineRunFrames(frame - MachineFrame); }

// ---- The program of bench_cpu.asm, which bench_cpu_machine and bench_monitor run ----
namespace cpu_program {
constexpr uint32_t WarmUpFrames = 10;  // the boot ROM clears memory and starts the cartridge
constexpr uint32_t FramesPerRun = 500; // ten emulated seconds
constexpr const char *Cartridge = KESTRIX_BUILD_DIR "/tools/bench_cpu.bin";
constexpr const char *Labels = KESTRIX_BUILD_DIR "/tools/bench_cpu.lbl";

// Times the benchmark's iterations, FramesPerRun frames each, and reports the emulated clock;
// with hits, also the hook calls counted a run.
inline void time_runs(benchmark::State &state, const uint64_t *hits) {
    for (auto _ : state)
        run_to_frame(MachineFrame + FramesPerRun);
    const double runs = static_cast<double>(state.iterations());
    state.counters["MHz"] =
        benchmark::Counter(runs * FramesPerRun * VPeriod / 1e6, benchmark::Counter::kIsRate);
    if (hits) state.counters["hits/run"] = *hits / runs;
}
} // namespace cpu_program
