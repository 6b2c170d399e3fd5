// The web host: the machine in a browser page (web/), compiled to WebAssembly. The page's script
// drives it: it calls web_frame once for every 20 ms of real time, hands key events to web_key,
// copies each presented picture to its canvas and plays each frame's samples through Web Audio.
// The machine, CPU, sound chip, renderers and key table are the ones the other hosts use.
//
// As in the headless host the clock is virtual (the page paces the frames, so the scheduler's
// wait ends at once), every frame is drawn (UPeriod 1: 50 pictures a second, each the picture
// kestrix-headless writes for that frame), and the sound chip is sampled in step with emulated
// time, once a frame at the vertical-blank step. The page has no console debugger: a debugger
// stop (the CPU at $FFFF) ends the run there, and the page says so. The renderers draw into a
// 16-bit 5-6-5 surface of this host's own; presentation converts it to the canvas's 8-bit RGBA with
// the same channel expansion as the headless host's screenshots, so both show the same pixels.
#include <SDL.h>
#include <emscripten/emscripten.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framekit.h"
#include "history.h"
#include "keys.h"
#include "machine.h"
#include "monitor.h"
#include "sdlhost.h"
#include "sn76496.h"
#include "state.h"
#include "zenbo.h"

constexpr int CartMax = 0x8000;         // 16 KB at 0x8000 and 16 KB at 0x4000
constexpr int MaxRate = KitMaxRate;     // the highest output rate the page may ask for
constexpr uint32_t RewindFrames = 1500; // how far Rewind goes back: 30 s of the console's time
constexpr const char *BootPath = "/ZENBOOT.ROM";
constexpr const char *DemoPath = "/CART.ROM";
constexpr const char *UserCartPath = "/user.rom"; // the opened cartridge
constexpr const char *NextCartPath = "/next.rom"; // a cartridge being opened

// What web_stop says of the run.
enum WebStop {
    StopNone,     // running
    StopDebugger, // a debugger stop: the CPU reached $FFFF, where the window would enter its
                  // debugger
    StopEnded,    // the run ended of its own accord
};

// What web_open says of a file.
enum WebOpenResult {
    OpenLoaded, // the machine now runs the new cartridge from power-on
    OpenEmpty,  // no bytes: nothing changed
    OpenTooBig, // more than the machine maps: nothing changed
    OpenFailed, // the load failed; the previous cartridge runs again from power-on
};

// ---- The surface ----

// 512 x 420 pixels of 16 bits in plain memory, 5-6-5, zero-filled at start so that the bands
// the renderers never write stay black.
static uint16_t Pixels[ScreenWidth * ScreenHeight];

// The picture as the canvas takes it: red, green, blue, alpha bytes, row after row (each pixel
// one 32-bit word in WebAssembly's little-endian memory).
static uint32_t Picture[ScreenWidth * ScreenHeight];
static uint32_t Pictures; // pictures presented since the start
static bool PictureStale; // the surface changed since Picture was made from it

// The surface as Picture last showed it, and whether Picture shows anything yet: presentation
// converts only what changed since, and tells the page which part of the canvas to copy, so that
// a picture that moves a ship copies (and the browser composites again) the ship's rows alone.
static uint16_t Shown[ScreenWidth * ScreenHeight];
static bool ShownValid;

// The part of Picture that changed at the latest web_show: x, y, width, height (all 0: none).
static int32_t Changed[4];

// Every 5-6-5 pixel as its opaque canvas pixel, made once: the conversion is then one look-up a
// pixel, which halves the cost of a frame at 50 pictures a second.
static uint32_t Rgba[65536];

static void make_rgba_table() {
    for (uint32_t p = 0; p < 65536; p++) {
        uint8_t rgb[3];
        PixelRGB(static_cast<uint16_t>(p), rgb);
        Rgba[p] = rgb[0] | rgb[1] << 8 | rgb[2] << 16 | 0xFFu << 24;
    }
}

// Picture is made from the surface only when the page shows it (web_show), so the frames of a
// fast forward or of a call that makes several are not converted in vain.
static void picture_changed() { PictureStale = true; }

// Brings Picture up to date with the surface, row by row: a row that differs from Shown is
// converted from its first differing pixel to its last, and Changed bounds all such rows.
static void make_picture() {
    int x0 = ScreenWidth, x1 = -1, y0 = ScreenHeight, y1 = -1;
    for (int y = 0; y < ScreenHeight; y++) {
        const uint16_t *now = Pixels + y * ScreenWidth;
        uint16_t *was = Shown + y * ScreenWidth;
        int first = 0, last = ScreenWidth - 1;
        if (ShownValid) {
            while (first < ScreenWidth && now[first] == was[first])
                first++;
            if (first == ScreenWidth) continue;
            while (now[last] == was[last])
                last--;
        }
        uint32_t *out = Picture + y * ScreenWidth;
        for (int x = first; x <= last; x++)
            out[x] = Rgba[was[x] = now[x]];
        x0 = first < x0 ? first : x0;
        x1 = last > x1 ? last : x1;
        y0 = y < y0 ? y : y0;
        y1 = y;
    }
    ShownValid = true;
    PictureStale = false;
    const bool any = y1 >= 0;
    Changed[0] = any ? x0 : 0;
    Changed[1] = any ? y0 : 0;
    Changed[2] = any ? x1 - x0 + 1 : 0;
    Changed[3] = any ? y1 - y0 + 1 : 0;
}

void RefreshScreen() {
    if (MachineReplaying) return;
    picture_changed();
    Pictures++;
}

// ---- Start-up, clock, shutdown ----

static int SampleRate; // the page's output rate

// The surface and its palette, once; the sound chip is set up at each power-on.
int init_sdl() {
    make_rgba_table();
    sdl_memory_surface(Pixels);
    sdl_setpalette();
    return 0;
}

void sdl_quit() {}

// ---- Keys ----

// The browser's names of the physical keys (KeyboardEvent.code) and the SDL key symbols the
// window host would get for them on a US layout. F1 (the debugger) and F12 (quit) have no
// meaning in a page and are left out, so they do nothing.
struct DomKey {
    const char *code;
    int sym;
};
// clang-format off
constexpr DomKey DomKeys[] = {
    {"KeyA", SDLK_a}, {"KeyB", SDLK_b}, {"KeyC", SDLK_c}, {"KeyD", SDLK_d}, {"KeyE", SDLK_e},
    {"KeyF", SDLK_f}, {"KeyG", SDLK_g}, {"KeyH", SDLK_h}, {"KeyI", SDLK_i}, {"KeyJ", SDLK_j},
    {"KeyK", SDLK_k}, {"KeyL", SDLK_l}, {"KeyM", SDLK_m}, {"KeyN", SDLK_n}, {"KeyO", SDLK_o},
    {"KeyP", SDLK_p}, {"KeyQ", SDLK_q}, {"KeyR", SDLK_r}, {"KeyS", SDLK_s}, {"KeyT", SDLK_t},
    {"KeyU", SDLK_u}, {"KeyV", SDLK_v}, {"KeyW", SDLK_w}, {"KeyX", SDLK_x}, {"KeyY", SDLK_y},
    {"KeyZ", SDLK_z},
    {"Digit0", SDLK_0}, {"Digit1", SDLK_1}, {"Digit2", SDLK_2}, {"Digit3", SDLK_3},
    {"Digit4", SDLK_4}, {"Digit5", SDLK_5}, {"Digit6", SDLK_6}, {"Digit7", SDLK_7},
    {"Digit8", SDLK_8}, {"Digit9", SDLK_9},
    {"Enter", SDLK_RETURN},       {"Backspace", SDLK_BACKSPACE}, {"Space", SDLK_SPACE},
    {"Tab", SDLK_TAB},            {"Comma", SDLK_COMMA},         {"Period", SDLK_PERIOD},
    {"Slash", SDLK_SLASH},        {"Semicolon", SDLK_SEMICOLON}, {"Colon", SDLK_COLON},
    {"ShiftLeft", SDLK_LSHIFT},   {"ShiftRight", SDLK_RSHIFT},   {"ControlLeft", SDLK_LCTRL},
    {"ArrowUp", SDLK_UP},         {"ArrowDown", SDLK_DOWN},      {"ArrowLeft", SDLK_LEFT},
    {"ArrowRight", SDLK_RIGHT},   {"Escape", SDLK_ESCAPE},       {"F2", SDLK_F2},
};
// clang-format on

static int dom_key_sym(const char *code) {
    for (const DomKey &k : DomKeys)
        if (strcmp(k.code, code) == 0) return k.sym;
    return 0;
}

// At each vertical-blank step: one key event, then the frame's sound (the kit's).
void Joysticks() { KitFrame(); }

// ---- The debugger's stop ----

static int Stopped; // a WebStop: why the run no longer goes on

// The run loop calls this where the window host would enter its debugger (the CPU at the trap
// address, $FFFF unless set): with no terminal to answer, the run ends there.
uint8_t Debug6502(M6502 *) {
    Stopped = StopDebugger;
    return 0;
}

// ---- Power-on ----

static const char *CartPath = DemoPath; // the cartridge that Reset starts again
static std::string LoadMessage;         // why the latest load failed

// The host's side of a fresh machine: the sound chip at the page's rate (the machine's start
// values zeroed it), no keys waiting, the clock and the sound at their start, a black picture.
void sdl_reset() {
    KitReset(SampleRate);
    memset(Pixels, 0, sizeof Pixels);
    picture_changed();
}

// The history for Rewind, from the machine as it is now (after a power-on or a loaded state).
static void keep_history() {
    if (HistoryWindow())
        HistoryRestart();
    else
        HistorySetWindow(RewindFrames);
}

// The machine from power-on with a cartridge, as every host starts it; 1 when it runs.
static int power_on(const char *cart) {
    MachineFree();
    Stopped = StopNone;
    MachineSettings s;
    s.boot = BootPath;
    s.verbose = 0;
    s.uperiod = 1;
    s.startHost = false; // web_start started it
    const MachineLoadResult r = MachineBringUp(s, cart);
    LoadMessage = r.code == LoadOk ? "" : MachineLoadMessage(r);
    if (r.code != LoadOk) return 0;
    keep_history();
    return 1;
}

// Writes a cartridge being opened to the module's file system, where the machine loads it from.
static bool store(const uint8_t *data, int size) {
    FILE *f = fopen(NextCartPath, "wb");
    if (!f) return false;
    const bool written = fwrite(data, 1, size, f) == static_cast<size_t>(size);
    return fclose(f) == 0 && written;
}

// ---- Entry points for the page's script ----

extern "C" {

// Starts the host with the page's output rate and the machine on the demo; 0 when it cannot
// (web_message says why).
EMSCRIPTEN_KEEPALIVE int web_start(int rate) {
    if (rate < 8000 || rate > MaxRate) {
        LoadMessage = "the sound output's rate of " + std::to_string(rate) + " Hz is out of range";
        return 0;
    }
    SampleRate = rate;
    InitMachine();
    return power_on(DemoPath);
}

// Runs one frame, to its vertical-blank step; 1 when it presented a new picture. A run that
// stopped before the frame's end stays stopped (web_stop says why) until the next power-on.
EMSCRIPTEN_KEEPALIVE int web_frame() {
    if (!RAM || Stopped) return 0;
    const uint32_t before = Pictures;
    if (MachineRunFrames(1) != 1 && !Stopped) Stopped = StopEnded;
    return Pictures != before;
}

// Why the run stopped: a WebStop.
EMSCRIPTEN_KEEPALIVE int web_stop() { return Stopped; }

// A key of the browser (its KeyboardEvent.code) pressed or released; 0 when the console and
// the emulator have no use for it, so that the page leaves it to the browser.
EMSCRIPTEN_KEEPALIVE int web_key(const char *code, int down) {
    const int sym = dom_key_sym(code);
    if (!sym) return 0;
    KitKeyAt(0, sym, down != 0);
    return 1;
}

// A console key by its name in the machine's list (machine/keys.h: "right_up", ...) held or let
// go at once, between two frames: the page's way to the keys no browser key stands for, such as
// the right controller's directions on a second gamepad. 0 for a name the list does not hold.
EMSCRIPTEN_KEEPALIVE int web_console_key(const char *name, int down) {
    const ZenboKeyId key = ZenboKeyByName(name);
    if (key == ZenboKeyCount || !RAM) return 0;
    ZenboKey(key, down != 0);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const uint8_t *web_picture() { return reinterpret_cast<uint8_t *>(Picture); }
// Brings the picture at web_picture() up to date with the surface, before the page copies it;
// 1 when any of it changed since the latest call, the changed part then at web_changed().
EMSCRIPTEN_KEEPALIVE int web_show() {
    Changed[2] = Changed[3] = 0;
    if (PictureStale) make_picture();
    return Changed[2] > 0;
}
// The part of the picture the latest web_show changed: x, y, width, height in its pixels.
EMSCRIPTEN_KEEPALIVE const int32_t *web_changed() { return Changed; }
// The whole picture is shown again at the next web_show (the canvas lost what it showed).
EMSCRIPTEN_KEEPALIVE void web_show_all() {
    ShownValid = false;
    picture_changed();
}
EMSCRIPTEN_KEEPALIVE const int16_t *web_samples() { return KitSamples; }
EMSCRIPTEN_KEEPALIVE int web_sample_count() { return KitSampleCount; }
EMSCRIPTEN_KEEPALIVE int web_cart_max() { return CartMax; }
EMSCRIPTEN_KEEPALIVE const char *web_message() { return LoadMessage.c_str(); }

// A cartridge image from the page. A file that cannot be a cartridge changes nothing; any other
// starts from power-on, and should its load fail the previous cartridge starts again.
EMSCRIPTEN_KEEPALIVE int web_open(const uint8_t *data, int size) {
    if (size <= 0) return OpenEmpty;
    if (size > CartMax) return OpenTooBig;
    if (!store(data, size)) {
        LoadMessage = "the page could not store the file";
        return OpenFailed;
    }
    if (!power_on(NextCartPath)) {
        const std::string why = LoadMessage;
        power_on(CartPath);
        LoadMessage = why;
        return OpenFailed;
    }
    rename(NextCartPath, UserCartPath);
    CartPath = UserCartPath;
    return OpenLoaded;
}

// ---- Save states ----
// The page keeps states in the browser (IndexedDB): web_state_save makes one for it to copy,
// web_state_load loads one back. They are the machine's own save states, which every host
// loads: the sound chip's counters in them are carried over to the loading host's output rate.

static std::string SavedState; // the latest state made, until the next

// The machine as a state, between two frames; its bytes at web_state_bytes().
EMSCRIPTEN_KEEPALIVE int web_state_save() {
    SavedState = RAM ? StateSave() : std::string();
    return static_cast<int>(SavedState.size());
}
EMSCRIPTEN_KEEPALIVE const char *web_state_bytes() { return SavedState.data(); }

// Loads a state: StateLoaded (0), with the state's picture ready for the canvas and no key
// waiting, or a refusal with the machine unchanged and web_message saying why.
EMSCRIPTEN_KEEPALIVE int web_state_load(const char *data, int size) {
    std::string error;
    const int r = StateLoad(std::string(data, static_cast<size_t>(size)), &error);
    if (r != StateLoaded) {
        LoadMessage = error;
        return r;
    }
    KitKeysClear();
    Stopped = StopNone;
    keep_history();
    picture_changed();
    return r;
}

// ---- Rewind ----
// The machine's history (debug/history.h) keeps the last RewindFrames frames while the page
// plays; the page's Rewind goes back through them a frame at a time.

// Rewind starts: the keys waiting in the queue belong to the time being left.
EMSCRIPTEN_KEEPALIVE void web_rewind_start() { KitKeysClear(); }

// Back n frames, the picture of the frame reached ready for the canvas; the frames it went
// back (fewer at the start of what is kept).
EMSCRIPTEN_KEEPALIVE int web_rewind(int n) {
    if (!RAM || !HistoryWindow() || n <= 0) return 0;
    const uint32_t back = HistoryRewind(static_cast<uint32_t>(n));
    if (back) {
        Stopped = StopNone;
        picture_changed();
    }
    return static_cast<int>(back);
}

// Rewind let go: play goes on from here with no key held (the keys held back then are not
// held now) and the player's own inputs, not the ones the history recorded after this point.
EMSCRIPTEN_KEEPALIVE void web_rewind_end() {
    if (!RAM) return;
    memset(KEYTBL, 0xFF, sizeof KEYTBL);
    if (HistoryWindow()) HistoryChanged(true);
}

// The CRC-32 of the cartridge as the machine maps it (4000-BFFF), by which a state names its
// cartridge; 0 with no machine.
EMSCRIPTEN_KEEPALIVE uint32_t web_cart_crc() {
    return RAM ? static_cast<uint32_t>(crc32(0, RAM + 0x4000, 0x8000)) : 0;
}

// Reset: the current cartridge again from power-on.
EMSCRIPTEN_KEEPALIVE int web_restart() { return power_on(CartPath); }

// The demo from power-on, whatever ran before.
EMSCRIPTEN_KEEPALIVE int web_demo() {
    CartPath = DemoPath;
    return power_on(DemoPath);
}

// For the page's tests: a byte of the address space as the CPU would read it, without the side
// effects of a read, and the program counter.
EMSCRIPTEN_KEEPALIVE int web_peek(int addr) {
    return RAM ? PeekZenbo(static_cast<uint16_t>(addr)) : -1;
}
EMSCRIPTEN_KEEPALIVE int web_pc() { return CPU.PC; }
// A row of the key matrix as the console reads it (0 bits: keys held).
EMSCRIPTEN_KEEPALIVE int web_key_row(int row) { return KEYTBL[row & 15]; }

} // extern "C"
