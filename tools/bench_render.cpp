// Cost of the picture. BM_Line: one drawn VDP line of each screen mode, every line carrying four
// 16x16 sprites in the graphics modes ("per_line" is the time for one line). BM_Frame: whole
// frames through the scheduler on the headless host, all 193 steps with every line drawn,
// unpaced ("frames_per_s" and "per_frame"); the frame's sprite check is included. The CPU does
// not run there: that is the video path alone. BM_MachineFrame: whole frames of the machine with
// the CPU running each video test cartridge, idle at its finished picture, every frame drawn.
// BM_FrameMovingSprites: BM_Frame in graphics I with a sprite attribute written before each line.
//
// Host instructions per drawn line, steadier than time on a busy machine, with callgrind:
//   valgrind --tool=callgrind bench_render --benchmark_filter=BM_Frame/1 --benchmark_min_time=0.01
// (one command line): the inclusive Ir of RefreshLine1 divided by its number of calls, which
// callgrind_annotate --inclusive=yes and the calls= lines of the output file give.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_machine.h"

namespace {

std::vector<uint8_t> Vram(VRAMSize);

const char *const ModeNames[4] = {"text", "graphics1", "graphics2", "multicolour"};

// R0, R1 of each mode with the display on and 16x16 sprites; index = ScrMode.
constexpr uint8_t ModeRegs[4][2] = {{0x00, 0x52}, {0x00, 0x42}, {0x02, 0x42}, {0x00, 0x4A}};

// Lines 24k .. 24k + 15 (k = 0..7) carry four sprites each: 128 of the 192 lines.
bool has_sprites(int y) { return y % 24 < 16; }

// Busy tables: every name, pattern and colour byte differs from its neighbours, 32 sprites of
// 16x16 with both halves set, four on each sprite line.
void fill_vram() {
    for (int i = 0; i < VRAMSize; i++)
        Vram[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
    for (int k = 0; k < 32; k++) {
        uint8_t *e = &Vram[0x3B00 + 4 * k];
        e[0] = static_cast<uint8_t>(24 * (k / 4) - 1);
        e[1] = static_cast<uint8_t>(60 * (k % 4) + 10);
        e[2] = static_cast<uint8_t>(4 * k);
        e[3] = static_cast<uint8_t>(2 + k % 14);
    }
}

// The machine and the headless host as a run starts them, in the given mode.
void start(int mode) {
    static bool host_up = false;
    if (!host_up) {
        HeadlessReset();
        MachinePrintSink = [](const char *) {}; // "set_palette", once for every run otherwise
        init_sdl();
        MachinePrintSink = nullptr;
        host_up = true;
    }
    VRAM = Vram.data();
    fill_vram();
    PowerOnZenbo();
    UPeriod = 1;
    UCount = 0;
    VDPOut(1, ModeRegs[mode][1]);
    VDPOut(0, ModeRegs[mode][0]);
    VDPOut(2, 0x0E); // names 0x3800
    VDPOut(3, 0xFF); // colours 0x2000 (graphics II) or 0x3FC0
    VDPOut(4, 0x03); // patterns 0x0000 (graphics II) or 0x1800
    VDPOut(5, 0x76); // sprite attributes 0x3B00
    VDPOut(6, 0x04); // sprite patterns 0x2000
    VDPOut(7, 0xF4);
}

void BM_Line(benchmark::State &state) {
    int mode = static_cast<int>(state.range(0));
    start(mode);
    state.SetLabel(ModeNames[mode]);
    std::vector<uint8_t> lines;
    for (int y = 0; y < VisibleLines; y++)
        if (mode == 0 || has_sprites(y)) lines.push_back(static_cast<uint8_t>(y));
    size_t i = 0;
    int64_t drawn = 0;
    for (auto _ : state) {
        sdl_lock_screen();
        SCR[ScrMode].Refresh(lines[i]);
        sdl_unlock_screen();
        benchmark::ClobberMemory();
        if (++i == lines.size()) i = 0;
        drawn++;
    }
    state.counters["per_line"] = benchmark::Counter(
        static_cast<double>(drawn), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Line)->DenseRange(0, 3);

void BM_Frame(benchmark::State &state) {
    int mode = static_cast<int>(state.range(0));
    start(mode);
    state.SetLabel(ModeNames[mode]);
    CurLine = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        for (int step = 0; step < StepsPerFrame; step++)
            Loop6502(&CPU);
        benchmark::ClobberMemory();
        frames++;
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Frame)->DenseRange(0, 3);

// Graphics I frames in which a sprite attribute changes before every line, as when a program
// moves sprites while the picture is drawn: the sprite selection of every line is made anew.
void BM_FrameMovingSprites(benchmark::State &state) {
    start(1);
    CurLine = 0;
    int64_t frames = 0;
    uint8_t *x = &VRAM[0x3B00 + 1];
    for (auto _ : state) {
        for (int step = 0; step < StepsPerFrame; step++) {
            x[(step & 31) * 4] ^= 1;
            Loop6502(&CPU);
        }
        benchmark::ClobberMemory();
        frames++;
    }
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameMovingSprites);

// The video test cartridges, idling once their pictures are set up.
const char *const Carts[5] = {"video_text", "video_graphics1", "video_graphics2",
                              "video_multicolour", "video_sprites"};

// Loads a cartridge on the whole machine with the headless host and runs it for a second, by
// when it idles at its finished picture. 0 when it could not be loaded.
int start_machine(const char *cart) {
    std::string path = std::string(KESTRIX_BUILD_DIR "/tests/roms/") + cart + ".bin";
    if (VRAM == Vram.data()) VRAM = nullptr; // the line benchmarks' own video memory
    MachineFree();
    sdl_quit();
    if (!power_on(path.c_str(), 1)) return 0;
    run_to_frame(50);
    return 1;
}

// Whole frames of the machine, CPU included, unpaced, every frame drawn and presented.
void BM_MachineFrame(benchmark::State &state) {
    const char *cart = Carts[state.range(0)];
    state.SetLabel(cart);
    if (!start_machine(cart)) {
        state.SkipWithError("cartridge not loaded");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        run_to_frame(MachineFrame + 1);
        frames++;
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MachineFrame)->DenseRange(0, 4);

} // namespace

BENCHMARK_MAIN();
