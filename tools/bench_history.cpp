// Cost of the history (debug/history.h) on the demo cartridge, every frame drawn as
// kestrix-headless draws them: the forward run with the history off (window 0) and with the
// default window of 3000 frames, side by side; a step back of one instruction and a rewind of one
// frame from the end of a minute's run; and the memory a minute of history holds (the counter
// "MB" of the step-back case).
//
// Host instructions, with callgrind (steadier than the time on a shared machine):
//   valgrind --tool=callgrind bench_history --once 0      (and --once 3000)
// and compare the Ir totals.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_machine.h"
#include "history.h"
#include "monitor.h"

namespace {

constexpr const char *Demo = KESTRIX_BUILD_DIR "/roms/CART.ROM";
constexpr uint32_t FramesPerRun = 500;
constexpr uint32_t Minute = 3000; // frames: the default window's 60 s

bool start(uint32_t window) {
    if (!power_on(Demo, 1)) return false;
    HistorySetWindow(window);
    return true;
}

void stop() {
    HistorySetWindow(0);
    MachineFree();
    sdl_quit();
}

void BM_Forward(benchmark::State &state) {
    if (!start(static_cast<uint32_t>(state.range(0)))) {
        state.SkipWithError("boot ROM or cartridge not loaded");
        return;
    }
    run_to_frame(Minute); // the window is full from here on
    for (auto _ : state)
        run_to_frame(MachineFrame + FramesPerRun);
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * FramesPerRun, benchmark::Counter::kIsRate);
    stop();
}
BENCHMARK(BM_Forward)
    ->ArgName("window")
    ->Arg(0)
    ->Arg(HistoryDefaultFrames)
    ->Unit(benchmark::kMillisecond);

// Each iteration goes back and runs on again to where it started, so that every step back is
// one from the end of a full window.
void BM_StepBack(benchmark::State &state) {
    if (!start(HistoryDefaultFrames)) {
        state.SkipWithError("boot ROM or cartridge not loaded");
        return;
    }
    run_to_frame(Minute + 1);
    uint64_t end = Instructions6502;
    for (auto _ : state) {
        HistoryStepBack(1);
        state.PauseTiming();
        InspectRunToInstruction(end);
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(HistoryStats().bytes) / (1 << 20);
    stop();
}
BENCHMARK(BM_StepBack)->Unit(benchmark::kMillisecond);

void BM_Rewind(benchmark::State &state) {
    if (!start(HistoryDefaultFrames)) {
        state.SkipWithError("boot ROM or cartridge not loaded");
        return;
    }
    run_to_frame(Minute + HistoryKeyframeFrames - 1); // the last keyframe the furthest back
    for (auto _ : state) {
        HistoryRewind(1);
        state.PauseTiming();
        run_to_frame(Minute + HistoryKeyframeFrames - 1);
        state.ResumeTiming();
    }
    stop();
}
BENCHMARK(BM_Rewind)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && !strcmp(argv[1], "--once")) { // one minute's run, for callgrind
        if (!start(static_cast<uint32_t>(atoi(argv[2])))) return 1;
        run_to_frame(Minute);
        stop();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
