// Cost of the inspection layer (debug/monitor.h) on the whole machine, as kestrix-headless and
// its Lua scripts use it: the program of bench_cpu.asm runs from the boot ROM as in
// bench_cpu_machine, with nothing set (0), one breakpoint set with InspectAdd at the top of the
// cartridge's main loop (1), one write watchpoint on its pass counter (2), and a callback before
// every instruction as a trace has it, counting only (3). Compare the cases side by side in one
// run: bench_cpu_machine measures the core's seams alone, this one the lists and maps over them.
//
// Host instructions, with callgrind (steadier than the time on a shared machine):
//   valgrind --tool=callgrind --toggle-collect='Run6502*' bench_monitor --once CASE
// and compare the Ir totals of the cases.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_machine.h"
#include "labels.h"
#include "monitor.h"

namespace {

using namespace cpu_program;

enum Case { Nothing, Breakpoint, Watchpoint, EveryInstruction };

uint64_t Hits;
void count_point(uint16_t, uint8_t, uint16_t, void *) { Hits++; }
void count_step(M6502 *, void *) { Hits++; }

// Sets what a case measures; false when the label file could not be read.
bool set_case(Case what) {
    InspectClear();
    Hits = 0;
    std::string error;
    if (!LabelsRead(Labels, &error)) return false;
    int32_t main_loop = LabelValue("main"), passes = LabelValue("passes");
    if (main_loop < 0 || passes < 0) return false;
    uint16_t at = static_cast<uint16_t>(what == Breakpoint ? main_loop : passes);
    if (what == Breakpoint) InspectAdd(InspectExec, at, at, count_point, nullptr);
    if (what == Watchpoint) InspectAdd(InspectWrite, at, at, count_point, nullptr);
    if (what == EveryInstruction) InspectAddStep(count_step, nullptr);
    return true;
}

void BM_Inspect(benchmark::State &state) {
    if (!power_on(Cartridge, 255)) {
        state.SkipWithError("boot ROM or cartridge not loaded");
        return;
    }
    run_to_frame(WarmUpFrames);
    if (!set_case(static_cast<Case>(state.range(0)))) {
        state.SkipWithError("label file not read");
        return;
    }
    time_runs(state, state.range(0) != Nothing ? &Hits : nullptr);
    InspectClear();
    MachineFree();
    sdl_quit();
}
BENCHMARK(BM_Inspect)
    ->ArgName("case")
    ->Arg(Nothing)
    ->Arg(Breakpoint)
    ->Arg(Watchpoint)
    ->Arg(EveryInstruction)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && !strcmp(argv[1], "--once")) { // one run of a case, for callgrind
        if (!power_on(Cartridge, 255)) return 1;
        run_to_frame(WarmUpFrames);
        if (!set_case(static_cast<Case>(atoi(argv[2])))) return 1;
        run_to_frame(WarmUpFrames + FramesPerRun);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
