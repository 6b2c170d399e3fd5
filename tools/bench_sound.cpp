// Cost of the sound chip's sample generation, in blocks of 512 as the audio callback asks for
// them, with all four channels sounding. "per_sample" is the time for one sample; "budget_ppm"
// is the share, in parts per million, of real time that generating the stream takes at the
// device's 22050 Hz, that is of the 23.2 ms that one block lasts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <initializer_list>

#include "sn76496.h"

namespace {

constexpr int BLOCK = 512;
constexpr double RATE = 22050.0;

void start(std::initializer_list<int> writes) {
    SN76496Init(0, 3546666, 0, static_cast<int>(RATE));
    for (int b : writes)
        SN76496Write(0, b);
}

void run_blocks(benchmark::State &state) {
    int16_t buffer[BLOCK];
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SN76496Update(0, buffer, BLOCK);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    const double samples = static_cast<double>(state.iterations()) * BLOCK;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["budget_ppm"] = spent.count() / (samples / RATE) * 1e6;
}

// Musical pitches (about 440, 554 and 659 Hz) with white noise at the middle rate.
void BM_UpdateFourChannels(benchmark::State &state) {
    start({0x8E, 0x0F, 0x90, 0xA8, 0x0C, 0xB2, 0xC8, 0x0A, 0xD4, 0xE5, 0xF6});
    run_blocks(state);
}
BENCHMARK(BM_UpdateFourChannels);

// The most work per sample: every tone at period 1 (several flips per sample) and the noise
// following channel 2, so it shifts several times in each sample too.
void BM_UpdateFourChannelsHighest(benchmark::State &state) {
    start({0x81, 0x00, 0x90, 0xA1, 0x00, 0xB0, 0xC1, 0x00, 0xD0, 0xE7, 0xF0});
    run_blocks(state);
}
BENCHMARK(BM_UpdateFourChannelsHighest);

} // namespace

BENCHMARK_MAIN();
