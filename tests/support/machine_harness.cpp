// Machine-test harness: start, run and inspect the whole machine on the headless host.
#include "machine_harness.h"

#include <SDL.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "M6502.h"
#include "headless.h"
#include "machine.h"
#include "pngfile.h"
#include "sdlhost.h"
#include "sn76496.h"
#include "zenbo.h"

// Harness state: the current labels, the load's text, collected samples and the frame hook.
static std::map<std::string, uint16_t> Labels;
static std::string LoadText;
static std::vector<int16_t> Samples;
static std::function<void(uint32_t)> FrameHook;
static std::function<void(uint32_t)> ScreenHook;
static bool Running;
static MachineLoadResult LoadRes;
static std::string LoadMsg;

// ---- Paths ----

std::string BuildPath(const std::string &rel) { return std::string(KESTRIX_BUILD_DIR) + "/" + rel; }
std::string TestRomPath(const std::string &name) {
    return BuildPath("tests/roms/" + name + ".bin");
}
std::string BootRomPath() { return BuildPath("roms/ZENBOOT.ROM"); }

std::string TestOutPath(const std::string &file) {
    std::string dir = BuildPath("tests/out");
    // mkdir makes a single level, so the parent comes first. Both results are ignored because an
    // existing directory also counts as a failure; a directory that could not be made shows up
    // when the file is written.
    mkdir(BuildPath("tests").c_str(), 0777);
    mkdir(dir.c_str(), 0777);
    return dir + "/" + file;
}

// ---- Start ----

static void collect_audio(uint32_t, const int16_t *samples, int count) {
    Samples.insert(Samples.end(), samples, samples + count);
}

// Stays installed for the whole run and looks up FrameHook at each call, so a test can set,
// replace or clear its hook between runs.
static void call_frame_hook(uint32_t frame) {
    if (FrameHook) FrameHook(frame);
}

static void call_screen_hook(uint32_t frame, SDL_Surface *) {
    if (ScreenHook) ScreenHook(frame);
}

// The machine's printed lines, kept for LoadOutput.
static void keep_text(const char *text) { LoadText += text; }

bool MachineStart(const std::string &cartPath, const MachineConfig &cfg) {
    MachineStop();
    Samples.clear();
    // MachineStop returns early when nothing is running, so the hooks are cleared here as well. A
    // test must therefore call OnFrame and OnScreen after the start.
    FrameHook = ScreenHook = nullptr;
    std::string boot = cfg.boot.empty() ? BootRomPath() : cfg.boot;
    MachineSettings s;
    // Points into the local string above, which has to stay alive until MachineBringUp returns.
    s.boot = boot.c_str();
    s.verbose = cfg.verbose;
    s.hperiod = cfg.hperiod;
    s.vperiod = cfg.vperiod;
    s.uperiod = cfg.uperiod;
    LoadText.clear();
    MachinePrintSink = keep_text;
    LoadRes = MachineBringUp(s, cartPath.c_str());
    MachinePrintSink = nullptr;
    // The host's start-up prints "set_palette" before the load's lines.
    const std::string palette = "set_palette\n";
    if (LoadText.compare(0, palette.size(), palette) == 0) LoadText.erase(0, palette.size());
    LoadMsg = MachineLoadMessage(LoadRes);
    BootName = "ZENBOOT.ROM";
    LoadRes.file = nullptr; // it named a string of this call or of the test
    if (LoadRes.code == LoadNoHost) {
        ADD_FAILURE() << "the headless host could not make its surface";
        return false;
    }
    // Set before the load result is checked, because MachineStop does nothing while Running is
    // false and a failed load would keep its memories and surface.
    Running = true;
    if (LoadRes.code != LoadOk) {
        MachineStop();
        return false;
    }
    HeadlessOnFrame = call_frame_hook;
    HeadlessOnScreen = call_screen_hook;
    if (cfg.audio) HeadlessOnAudio = collect_audio;
    return true;
}

// Labels are read first, so a missing label file fails the test before a running machine is
// touched. A cartridge that does not load only returns false, leaving the caller to assert on it.
bool MachineStartRom(const std::string &name, const MachineConfig &cfg) {
    if (!LoadLabels(BuildPath("tests/roms/" + name + ".lbl"))) {
        ADD_FAILURE() << "no label file for the test cartridge " << name;
        return false;
    }
    return MachineStart(TestRomPath(name), cfg);
}

void MachineStop() {
    if (!Running) return;
    Running = false;
    sdl_quit();
    MachineFree();
    HeadlessReset();
    // The hooks may capture a finished test's locals, so they must not outlive the run.
    FrameHook = ScreenHook = nullptr;
}

const std::string &LoadOutput() { return LoadText; }
MachineLoadCode LoadCode() { return LoadRes.code; }
const std::string &LoadMessage() { return LoadMsg; }

// ---- Labels ----

bool LoadLabels(const std::string &lblPath) {
    // Cleared before the file is opened, so a failed read cannot leave an earlier cartridge's
    // labels in use.
    Labels.clear();
    std::ifstream in(lblPath);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, eq, value;
        if (!(fields >> name >> eq >> value) || eq != "=" || value.empty()) continue;
        // Addresses are written as $hex; constants may be plain decimal.
        bool hex = value[0] == '$';
        // hex doubles as the offset that skips the $: "$8012" is parsed from "8012" in base 16,
        // "40" from its start in base 10. Values are cut to 16 bits, and a repeated name keeps its
        // last value.
        Labels[name] = static_cast<uint16_t>(strtoul(value.c_str() + hex, nullptr, hex ? 16 : 10));
    }
    return true;
}

bool HasLabel(const std::string &name) { return Labels.count(name) != 0; }

uint16_t Label(const std::string &name) {
    auto it = Labels.find(name);
    if (it != Labels.end()) return it->second;
    ADD_FAILURE() << "no label " << name << " in the test cartridge's label file";
    return 0;
}

// ---- Running ----

uint32_t RunFrames(uint32_t n) { return Running ? MachineRunFrames(n) : 0; }

bool RunUntilPC(uint16_t pc, uint32_t maxFrames) {
    if (!Running) return false;
    MachineStopPC = pc;
    MachineRunFrames(maxFrames);
    // -1 matches no 16-bit PC, so later runs are not stopped here again. MachineEnd then tells a
    // PC hit from a run that used up maxFrames.
    MachineStopPC = -1;
    return MachineEnd == RunEndPC;
}

bool RunUntilLabel(const std::string &label, uint32_t maxFrames) {
    // Checked before running, since Label would return 0 and the run would wait for the PC to
    // reach address 0.
    if (!HasLabel(label)) {
        ADD_FAILURE() << "no label " << label << " in the test cartridge's label file";
        return false;
    }
    return RunUntilPC(Label(label), maxFrames);
}

bool RunToDone(uint32_t maxFrames) { return RunUntilLabel("done", maxFrames); }

uint32_t Frame() { return MachineFrame; }

bool MachineEnded() { return ExitNow != 0; }

void OnFrame(std::function<void(uint32_t)> hook) { FrameHook = std::move(hook); }
void OnScreen(std::function<void(uint32_t)> hook) { ScreenHook = std::move(hook); }

// ---- Input ----

void KeyDown(uint32_t frame, int sym) {
    if (!HeadlessKey(frame, sym, 1)) ADD_FAILURE() << "the key script is full";
}

void KeyUp(uint32_t frame, int sym) {
    if (!HeadlessKey(frame, sym, 0)) ADD_FAILURE() << "the key script is full";
}

// ---- Inspecting ----

uint8_t Peek(uint16_t addr) { return RAM ? RAM[addr] : 0xFF; }
// The cast wraps the second address, so a word at 0xFFFF takes its high byte from 0x0000.
uint16_t PeekWord(uint16_t addr) { return Peek(addr) | Peek(static_cast<uint16_t>(addr + 1)) << 8; }
uint8_t PeekVRAM(uint16_t addr) { return VRAM ? VRAM[addr & VRAMMask] : 0xFF; }
uint8_t Result() { return Peek(Label("result")); }

uint16_t Pixel(int x, int y) {
    if (!sdl_screen || x < 0 || y < 0 || x >= sdl_screen->w || y >= sdl_screen->h) return 0;
    // pitch counts bytes and may include padding, so rows are stepped on a byte pointer before the
    // cast to 16-bit pixels.
    const uint8_t *row = static_cast<const uint8_t *>(sdl_screen->pixels) + y * sdl_screen->pitch;
    return reinterpret_cast<const uint16_t *>(row)[x];
}

uint64_t ScreenHash() {
    uint64_t h = 0xCBF29CE484222325ull; // FNV-1a 64 offset basis
    if (!sdl_screen) return h;
    for (int y = 0; y < sdl_screen->h; y++) {
        const uint8_t *row =
            static_cast<const uint8_t *>(sdl_screen->pixels) + y * sdl_screen->pitch;
        // Covers w * 2 bytes, not pitch, so row padding does not change the hash.
        for (int i = 0; i < sdl_screen->w * 2; i++)
            h = (h ^ row[i]) * 0x100000001B3ull;
    }
    return h;
}

std::vector<uint16_t> ReadPng565(const std::string &path, int *w, int *h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    // Set between begin and finish: PNG_IMAGE_SIZE depends on it, and libpng converts the file to
    // three bytes per pixel in R, G, B order.
    img.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(img));
    // A failure up to here leaves the caller's *w and *h untouched.
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return {};
    *w = static_cast<int>(img.width);
    *h = static_cast<int>(img.height);
    std::vector<uint16_t> px(static_cast<size_t>(*w) * *h);
    for (size_t i = 0; i < px.size(); i++) {
        const png_byte *p = &rgb[3 * i];
        // Keeps the top 5, 6 and 5 bits: FF 80 08 becomes 31 << 11 | 32 << 5 | 1 = 0xFC01.
        px[i] = static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
    }
    return px;
}

bool WriteScreenPng(const std::string &path) { return PngWrite(path.c_str(), sdl_screen); }

::testing::AssertionResult ScreenHashIs(uint64_t expected, const std::string &name) {
    uint64_t got = ScreenHash();
    if (got == expected) return ::testing::AssertionSuccess();
    std::string path = TestOutPath(name + ".png");
    bool written = WriteScreenPng(path);
    char text[64];
    snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(got));
    return ::testing::AssertionFailure()
           << "picture " << name << " has hash " << text << "; "
           << (written ? "written to " + path : "could not be written to " + path);
}

// Still readable after MachineStop; the next MachineStart empties it.
const std::vector<int16_t> &AudioSamples() { return Samples; }
