// Cost of the cartridge's inspection on the whole machine, as kestrix-headless runs it (every
// frame drawn): the demo cartridge from the boot ROM, paging through its pages, with nothing
// on (0), the profile (1), the coverage (2), the lint (3) and all three (4). The goal: all
// three at most twice the time of nothing. Compare the cases side by side in one run.
//
// Host instructions, with callgrind (steadier than the time on a shared machine):
//   valgrind --tool=callgrind --toggle-collect='Run6502*' bench_reports --once CASE
// and compare the Ir totals of the cases.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "bench_machine.h"
#include "coverage.h"
#include "lint.h"
#include "monitor.h"
#include "profile.h"

namespace {

enum Case { Nothing, Profile, Coverage, Lint, All };

constexpr const char *Demo = KESTRIX_BUILD_DIR "/roms/CART.ROM";
constexpr uint32_t WarmUpFrames = 60;  // the boot ROM's frames and the title page drawn
constexpr uint32_t FramesPerRun = 250; // five emulated seconds

// The demo's pages in turn, a key a page, so that the runs draw pages and not only idle.
void page_keys() {
    const int keys[] = {SDLK_3, SDLK_4, SDLK_5, SDLK_6, SDLK_7, SDLK_RETURN};
    for (uint32_t frame = WarmUpFrames; frame < 100000; frame += 50) {
        int key = keys[(frame / 50) % 6];
        HeadlessKey(frame, key, 1);
        HeadlessKey(frame + 3, key, 0);
        if (frame > WarmUpFrames + 40 * FramesPerRun) break;
    }
}

void set_case(Case what) {
    if (what == Profile || what == All) ProfileStart();
    if (what == Coverage || what == All) CoverageStart();
    if (what == Lint || what == All) LintStart(Demo);
}

void stop_case() {
    ProfileStop();
    CoverageStop();
    LintStop();
    InspectClear();
}

bool start(Case what) {
    if (!power_on(Demo, 1)) return false;
    page_keys();
    set_case(what);
    run_to_frame(WarmUpFrames);
    return true;
}

void BM_Inspect(benchmark::State &state) {
    Case what = static_cast<Case>(state.range(0));
    if (!start(what)) {
        state.SkipWithError("boot ROM or demo not loaded");
        return;
    }
    for (auto _ : state)
        run_to_frame(MachineFrame + FramesPerRun);
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * FramesPerRun, benchmark::Counter::kIsRate);
    stop_case();
    MachineFree();
    sdl_quit();
}
BENCHMARK(BM_Inspect)
    ->ArgName("case")
    ->Arg(Nothing)
    ->Arg(Profile)
    ->Arg(Coverage)
    ->Arg(Lint)
    ->Arg(All)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && !strcmp(argv[1], "--once")) { // one run of a case, for callgrind
        if (!start(static_cast<Case>(atoi(argv[2])))) return 1;
        run_to_frame(WarmUpFrames + FramesPerRun);
        stop_case();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
