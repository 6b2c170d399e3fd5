// Speed of the 6502 core inside the whole machine: the cartridge program of bench_cpu.asm runs
// from the boot ROM on the real memory map and scheduler with the headless host, unpaced, and
// the benchmark reports the emulated clock in MHz. Only one frame in 255 is drawn, and the
// program leaves the display and the frame interrupt off, so the time is the core's with the
// machine's decoders and its once-a-line scheduler. bench_cpu measures the same program on the
// core alone, over a flat bus, and counts its instructions. The four cases of the argument
// "inspection" are the plain loop (0), the checked loop with empty maps (1), with one execution
// breakpoint (2) and with one write watchpoint (3); compare their times side by side.
//
// Host instructions per emulated instruction, with callgrind:
//   bench_cpu_machine --count      prints the emulated instruction count of one run
//   valgrind --tool=callgrind --toggle-collect='Run6502*' bench_cpu_machine --once [inspection]
// and divide the Ir total by that count (the warm-up frames are in both). The core's hot paths do
// not rest on link-time optimisation: a build with -DKESTRIX_LTO=OFF should give the same figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_machine.h"
#include "labels.h"

namespace {

using namespace cpu_program;

// Power-on with the benchmark cartridge, through the warm-up frames. False when a ROM is missing.
bool start_machine() {
    if (!power_on(Cartridge, 255)) return false;
    run_to_frame(WarmUpFrames);
    return true;
}

// The value of a label in the cartridge's label file, or -1 when the file cannot be read or
// does not name it.
long label(const char *name) {
    std::string error;
    return LabelsRead(Labels, &error) ? LabelValue(name) : -1;
}

// The inspection seams as a debugger would set them: the checked loop with both maps, and a hook
// that counts its calls.
uint64_t Hits;

void count_exec(M6502 *) { Hits++; }
void count_access(uint16_t, uint8_t, uint16_t) { Hits++; }

// What a case sets before its runs: nothing, the checked loop with both maps set and empty, one
// breakpoint at the top of the cartridge's main loop (hit once a pass) with no watch map, or one
// write watchpoint on its pass counter (written once a pass) with no exec map.
enum Inspection { Plain, CheckedEmpty, OneBreakpoint, OneWatchpoint };

bool inspect(Inspection what) {
    memset(Tables6502.exec, 0, sizeof Tables6502.exec);
    memset(Tables6502.watch, 0, sizeof Tables6502.watch);
    Checked6502 = what != Plain;
    Watching6502 = what != OneBreakpoint;
    ExecHook6502 = count_exec;
    ReadHook6502 = count_access;
    WriteHook6502 = count_access;
    Hits = 0;
    long at = what == OneBreakpoint ? label("main") : what == OneWatchpoint ? label("passes") : 0;
    if (at < 0) return false;
    if (what == OneBreakpoint) Tables6502.exec[at] = 1;
    if (what == OneWatchpoint) Tables6502.watch[at] = WATCH_WRITE;
    return true;
}

void BM_MachineCpu(benchmark::State &state) {
    if (!start_machine()) {
        state.SkipWithError("boot ROM or cartridge not loaded");
        return;
    }
    if (!inspect(static_cast<Inspection>(state.range(0)))) {
        state.SkipWithError("label file not read");
        return;
    }
    time_runs(state, state.range(0) >= OneBreakpoint ? &Hits : nullptr);
    inspect(Plain);
    MachineFree();
    sdl_quit();
}
BENCHMARK(BM_MachineCpu)
    ->ArgName("inspection")
    ->Arg(Plain)
    ->Arg(CheckedEmpty)
    ->Arg(OneBreakpoint)
    ->Arg(OneWatchpoint)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && !strcmp(argv[1], "--once")) {
        Inspection what = argc == 3 ? static_cast<Inspection>(atoi(argv[2])) : Plain;
        if (!inspect(what) || !start_machine()) return 1;
        run_to_frame(WarmUpFrames + FramesPerRun);
        return 0;
    }
    if (argc == 2 && !strcmp(argv[1], "--count")) { // the checked loop counts what it runs
        Instructions6502 = 0;
        if (!inspect(CheckedEmpty) || !start_machine()) return 1;
        run_to_frame(WarmUpFrames + FramesPerRun);
        printf("%llu emulated instructions in one run\n",
               static_cast<unsigned long long>(Instructions6502));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
