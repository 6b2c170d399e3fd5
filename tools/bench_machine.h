// What the benchmarks that run the whole machine on the headless host share: start-up steps
// with the machine's lines silenced, power-on with the project's boot ROM and a cartridge, and
// runs that go on from where the last one stopped.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>

#include "M6502.h"
#include "headless.h"
#include "machine.h"
#include "sdlhost.h"
#include "zenbo.h"

// Runs a start-up step with standard output silenced: the palette and cartridge size lines
// would be printed again for every run the benchmark library makes.
template <typename Step> int quietly(Step step) {
    fflush(stdout);
    int saved = dup(STDOUT_FILENO), null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    int result = step();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
    return result;
}

// Power-on of the whole machine with the project's boot ROM and the cartridge file, one frame
// of every uperiod drawn. False when a ROM is missing.
inline bool power_on(const char *cartridge, uint8_t uperiod) {
    MachineDefaults();
    HeadlessReset();
    Verbose = 0;
    UPeriod = uperiod;
    BootName = KESTRIX_BUILD_DIR "/roms/ZENBOOT.ROM";
    return quietly([] { return InitMachine(); }) &&
           quietly([cartridge] { return MachineLoad(cartridge).code == LoadOk ? 1 : 0; });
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
