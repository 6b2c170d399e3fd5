// Cost of the libretro core's calls as a front end makes them, on the demo's title page: a frame
// (retro_run), a save state (retro_serialize) and its load (retro_unserialize). Run-ahead of N
// frames costs a state, a load and N + 1 frames in every 20 ms; rewind a state every frame.
// "budget_pct" is the share of a frame's 20 ms that one call takes; "state_bytes" the state's
// length before the zeros up to retro_serialize_size ("size_bytes").
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "libretro.h"

namespace {

// The entry points the benchmarks call, found in the core.
struct Api {
    void *handle = nullptr;
    void (*set_environment)(retro_environment_t);
    void (*set_video_refresh)(retro_video_refresh_t);
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*set_input_poll)(retro_input_poll_t);
    void (*set_input_state)(retro_input_state_t);
    void (*init)();
    bool (*load_game)(const retro_game_info *);
    void (*run)();
    size_t (*serialize_size)();
    bool (*serialize)(void *, size_t);
    bool (*unserialize)(const void *, size_t);
};
Api core;
std::vector<uint8_t> cart;

bool environment(unsigned cmd, void *) { return cmd == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT; }
void video(const void *, unsigned, unsigned, size_t) {}
size_t audio(const int16_t *, size_t frames) { return frames; }
void poll() {}
int16_t input(unsigned, unsigned, unsigned, unsigned) { return 0; }

template <typename F> bool find(F *fn, const char *name) {
    *fn = reinterpret_cast<F>(dlsym(core.handle, name));
    return *fn != nullptr;
}

// Opens the core once and loads the demo; false (the benchmark says why) when it cannot.
bool open_core(benchmark::State &state) {
    if (core.handle) return true;
    core.handle = dlopen(KESTRIX_BUILD_DIR "/kestrix_libretro.so", RTLD_NOW | RTLD_LOCAL);
    if (!core.handle) {
        state.SkipWithError(dlerror());
        return false;
    }
    bool ok = find(&core.set_environment, "retro_set_environment") &&
              find(&core.set_video_refresh, "retro_set_video_refresh") &&
              find(&core.set_audio_sample_batch, "retro_set_audio_sample_batch") &&
              find(&core.set_input_poll, "retro_set_input_poll") &&
              find(&core.set_input_state, "retro_set_input_state") &&
              find(&core.init, "retro_init") && find(&core.load_game, "retro_load_game") &&
              find(&core.run, "retro_run") && find(&core.serialize_size, "retro_serialize_size") &&
              find(&core.serialize, "retro_serialize") &&
              find(&core.unserialize, "retro_unserialize");
    if (!ok) {
        state.SkipWithError("an entry point is missing");
        return false;
    }
    core.set_environment(environment);
    core.set_video_refresh(video);
    core.set_audio_sample_batch(audio);
    core.set_input_poll(poll);
    core.set_input_state(input);
    core.init();
    if (FILE *f = fopen(KESTRIX_BUILD_DIR "/roms/CART.ROM", "rb")) {
        for (int c; (c = fgetc(f)) != EOF;)
            cart.push_back(static_cast<uint8_t>(c));
        fclose(f);
    }
    retro_game_info game = {nullptr, cart.data(), cart.size(), nullptr};
    if (cart.empty() || !core.load_game(&game)) {
        state.SkipWithError("the demo did not load");
        return false;
    }
    for (int i = 0; i < 120; i++) // to the title page
        core.run();
    return true;
}

void budget(benchmark::State &state, std::chrono::duration<double> spent) {
    state.counters["budget_pct"] =
        spent.count() / static_cast<double>(state.iterations()) / 0.020 * 100;
}

void BM_Frame(benchmark::State &state) {
    if (!open_core(state)) return;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
        core.run();
    budget(state, std::chrono::steady_clock::now() - begin);
}

// The state's length: the u32 after the magic and the version.
size_t state_length(const std::vector<uint8_t> &s) {
    return s[12] | s[13] << 8 | s[14] << 16 | static_cast<size_t>(s[15]) << 24;
}

void BM_Serialize(benchmark::State &state) {
    if (!open_core(state)) return;
    std::vector<uint8_t> buffer(core.serialize_size());
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        core.serialize(buffer.data(), buffer.size());
        benchmark::ClobberMemory();
    }
    budget(state, std::chrono::steady_clock::now() - begin);
    state.counters["size_bytes"] = static_cast<double>(buffer.size());
    state.counters["state_bytes"] = static_cast<double>(state_length(buffer));
}

void BM_Unserialize(benchmark::State &state) {
    if (!open_core(state)) return;
    std::vector<uint8_t> buffer(core.serialize_size());
    core.serialize(buffer.data(), buffer.size());
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!core.unserialize(buffer.data(), buffer.size())) state.SkipWithError("refused");
    budget(state, std::chrono::steady_clock::now() - begin);
}

BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Serialize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unserialize)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
