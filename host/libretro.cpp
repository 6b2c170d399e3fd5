// The libretro core: the Zenbo in RetroArch and every other libretro front end, as the shared
// library kestrix_libretro.so. The front end calls retro_run once a frame; the core runs the
// machine to that frame's vertical-blank step and hands over the frame's picture, its sound and
// nothing else. The machine, CPU, sound chip, renderers, key table and save states are the ones
// every other host uses.
//
// As in the headless host the clock is virtual (the front end paces the frames), the sound chip is
// sampled in step with emulated time at the headless host's rate, and the renderers draw into a
// 512 x 420 surface of 16-bit 5-6-5 pixels, here one in plain memory: the front end may have
// another SDL loaded, so the core calls nothing of SDL's library. The core's states are the
// machine's save states, as kestrix-headless writes them, without the picture (each frame draws
// it whole again): one loads in kestrix-headless --load-state, and one of its loads here.
//
// Presentation hands over the console's own 256 x 192 picture, each console pixel once: surface
// rows TopRows to TopRows + 383, every second row and every second column. Input is read from
// the front end once a frame; the key matrix follows the held buttons and keys from that frame's
// vertical-blank step on, so a state holds all there is of the input and rewind, run-ahead and
// netplay stay exact. Nothing is printed: the machine's lines and the core's own go to the front
// end's log.
#include "libretro.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "framekit.h"
#include "headless.h"
#include "keys.h"
#include "machine.h"
#include "sdlhost.h"
#include "sn76496.h"
#include "state.h"
#include "zenbo.h"

constexpr size_t BootSize = 0x800;
// The boot ROM assembled from roms/boot/boot.asm, built into the core (the build writes it).
extern const uint8_t BuiltInBootRom[BootSize];

constexpr size_t CartMax = 0x8000;      // 16 KB at 0x8000 and 16 KB at 0x4000
constexpr size_t WorkRamSize = 0x400;   // 1 KB, stored again in its three mirrors up to 0x0FFF
constexpr unsigned PictureWidth = 256;  // the console's pixels
constexpr unsigned PictureHeight = 192; // its visible lines
constexpr unsigned MessageFrames = 250; // five seconds of a message on the front end's screen
constexpr const char *BootFile = "ZENBOOT.ROM";

// The API numbers keyboard keys as SDL 1.2 numbers its symbols, which the key table takes.
constexpr bool same_key(retro_key k, SDLKey sym) {
    return static_cast<int>(k) == static_cast<int>(sym);
}
static_assert(same_key(RETROK_a, SDLK_a) && same_key(RETROK_RETURN, SDLK_RETURN) &&
                  same_key(RETROK_UP, SDLK_UP) && same_key(RETROK_LSHIFT, SDLK_LSHIFT) &&
                  same_key(RETROK_LCTRL, SDLK_LCTRL),
              "libretro key codes are SDL 1.2 key symbols");

// ---- The front end's callbacks ----

static retro_environment_t Environment;
static retro_video_refresh_t VideoRefresh;
static retro_audio_sample_batch_t AudioBatch;
static retro_input_poll_t InputPoll;
static retro_input_state_t InputState;
static retro_log_printf_t Log;

static void say(retro_log_level level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// A line to the front end's log, or to standard error when it has none.
static void say(retro_log_level level, const char *fmt, ...) {
    char line[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (Log)
        Log(level, "[Kestrix] %s\n", line);
    else
        fprintf(stderr, "[Kestrix] %s\n", line);
}

// The machine's own printed lines ("set_palette" and any progress lines), one or part of one at
// a time: to the log, never to standard output.
static void print_to_log(const char *text) {
    std::string line = text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty()) say(RETRO_LOG_DEBUG, "%s", line.c_str());
}

// A failure the player should see: in the log and on the front end's screen.
static void complain(const std::string &what) {
    say(RETRO_LOG_ERROR, "%s", what.c_str());
    if (!Environment) return;
    const std::string text = "Kestrix: " + what;
    retro_message msg = {text.c_str(), MessageFrames};
    Environment(RETRO_ENVIRONMENT_SET_MESSAGE, &msg);
}

// ---- The surface and the picture ----

// The renderers' surface, zero-filled at each power-on so that its bands stay black.
static uint16_t Pixels[ScreenWidth * ScreenHeight];
// The console's picture as the front end takes it: 256 x 192 RGB565 pixels, row after row.
static uint16_t Picture[PictureWidth * PictureHeight];

void RefreshScreen() {
    for (unsigned y = 0; y < PictureHeight; y++) {
        const uint16_t *row = Pixels + (TopRows + 2 * y) * ScreenWidth;
        for (unsigned x = 0; x < PictureWidth; x++)
            Picture[y * PictureWidth + x] = row[2 * x];
    }
}

// ---- Host start-up, clock and shutdown ----

int init_sdl() {
    sdl_memory_surface(Pixels);
    sdl_setpalette();
    return 0;
}

void sdl_quit() {}

// Without a console debugger, a debugger stop (the CPU reaching $FFFF, where kestrix opens its
// debugger) lets the machine run on, as the console itself would; the log says so once a game.
static bool DebugStopSaid;
uint8_t Debug6502(M6502 *R) {
    if (!DebugStopSaid)
        say(RETRO_LOG_WARN, "the CPU reached $%04X, where kestrix opens its debugger; running on",
            R->PC);
    DebugStopSaid = true;
    R->TraceOn = 0;
    R->TrapAddr = 0xFFFF;
    return 1;
}

// ---- Sound ----

// The latest frame's samples (the kit's, made at its vertical-blank step) as stereo pairs.
static int16_t StereoSamples[2 * (sizeof KitSamples / sizeof KitSamples[0])];

void Joysticks() { KitFrame(); }

// The chip's samples are 0..32767; the front end gets them at half that level, as the window host
// plays them, on both channels.
static void send_audio() {
    const size_t count = static_cast<size_t>(KitSampleCount);
    for (size_t i = 0; i < count; i++)
        StereoSamples[2 * i] = StereoSamples[2 * i + 1] = static_cast<int16_t>(KitSamples[i] >> 1);
    if (!AudioBatch) return;
    size_t sent = 0;
    while (sent < count) {
        const size_t took = AudioBatch(StereoSamples + 2 * sent, count - sent);
        if (took == 0) break; // the front end takes no more this frame
        sent += took;
    }
}

// ---- Input ----

// One RetroPad button on one of the console's keys (machine/keys.h).
struct PadButton {
    unsigned id;
    ZenboKeyId key;
    const char *description;
};

// The left controller on port 0: its directions and fire buttons, and the demo's page keys. Index =
// the port's buttons in descriptor order.
constexpr PadButton LeftPad[] = {
    {RETRO_DEVICE_ID_JOYPAD_UP, KeyLeftUp, "Up"},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, KeyLeftDown, "Down"},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, KeyLeftLeft, "Left"},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, KeyLeftRight, "Right"},
    {RETRO_DEVICE_ID_JOYPAD_B, KeyLeftFireR, "Fire"},
    {RETRO_DEVICE_ID_JOYPAD_A, KeyLeftFireL, "Second fire (left Shift)"},
    {RETRO_DEVICE_ID_JOYPAD_X, KeySpace, "Space"},
    {RETRO_DEVICE_ID_JOYPAD_START, KeyReturn, "Return (next page)"},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, KeyBackspace, "Backspace (previous page)"},
};

// The right controller on port 1: its directions and fire buttons, and the demo's page keys.
constexpr PadButton RightPad[] = {
    {RETRO_DEVICE_ID_JOYPAD_UP, KeyRightUp, "Up"},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, KeyRightDown, "Down"},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, KeyRightLeft, "Left"},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, KeyRightRight, "Right"},
    {RETRO_DEVICE_ID_JOYPAD_B, KeyRightFireA, "Fire"},
    {RETRO_DEVICE_ID_JOYPAD_A, KeyRightFireB, "Second fire (left Control)"},
    {RETRO_DEVICE_ID_JOYPAD_X, KeySpace, "Space"},
    {RETRO_DEVICE_ID_JOYPAD_START, KeyReturn, "Return (next page)"},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, KeyBackspace, "Backspace (previous page)"},
};

struct Port {
    const PadButton *buttons;
    size_t count;
};
// Index = RetroPad port.
constexpr Port Ports[] = {
    {LeftPad, sizeof LeftPad / sizeof LeftPad[0]},
    {RightPad, sizeof RightPad / sizeof RightPad[0]},
};
constexpr unsigned PortCount = sizeof Ports / sizeof Ports[0];

static unsigned PortDevice[PortCount] = {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_JOYPAD};

// The keys that act on the emulator rather than on the matrix (reset, debugger, sound log,
// quit): the front end has its own menu for those.
static bool emulator_key(int key) {
    return key == SDLK_ESCAPE || key == SDLK_F1 || key == SDLK_F2 || key == SDLK_F12;
}

// The key matrix from scratch, through the console's key list: every key let go, then every held
// RetroPad button and keyboard key down.
static void read_input() {
    for (int k = 0; k < ZenboKeyCount; k++)
        ZenboKey(static_cast<ZenboKeyId>(k), false);
    if (!InputState) return;
    for (unsigned port = 0; port < PortCount; port++) {
        if (PortDevice[port] != RETRO_DEVICE_JOYPAD) continue;
        for (size_t i = 0; i < Ports[port].count; i++) {
            const PadButton &b = Ports[port].buttons[i];
            if (InputState(port, RETRO_DEVICE_JOYPAD, 0, b.id)) ZenboKey(b.key, true);
        }
    }
    for (int key = 1; key < RETROK_LAST; key++)
        if (!emulator_key(key) && InputState(0, RETRO_DEVICE_KEYBOARD, 0, key)) sdl_key_down(key);
}

// The descriptors of both ports, ending with an empty one.
static retro_input_descriptor
    Descriptors[sizeof LeftPad / sizeof LeftPad[0] + sizeof RightPad / sizeof RightPad[0] + 1];

static void describe_input() {
    size_t n = 0;
    for (unsigned port = 0; port < PortCount; port++)
        for (size_t i = 0; i < Ports[port].count; i++)
            Descriptors[n++] = {port, RETRO_DEVICE_JOYPAD, 0, Ports[port].buttons[i].id,
                                Ports[port].buttons[i].description};
    Descriptors[n] = {0, 0, 0, 0, nullptr};
    Environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, Descriptors);
}

// ---- The game ----

static bool Loaded;
static uint8_t Cart[CartMax]; // the loaded cartridge image, for a reset
static size_t CartLength;
static uint8_t Boot[BootSize]; // the boot ROM in use: the built-in one or the system folder's
static size_t StateSize;       // retro_serialize_size: every state of this game is this long

// The boot ROM: ZENBOOT.ROM from the front end's system folder when one is there, else the
// built-in one. A file there that is not a boot ROM refuses the game, with the reason in *why.
static bool choose_boot(std::string *why) {
    const char *dir = nullptr;
    std::string path;
    if (Environment && Environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &dir) && dir && *dir)
        path = std::string(dir) + "/" + BootFile;
    struct stat st;
    const bool absent = path.empty() || (stat(path.c_str(), &st) != 0 && errno == ENOENT);
    if (absent) {
        memcpy(Boot, BuiltInBootRom, BootSize);
        say(RETRO_LOG_INFO, "boot ROM: the built-in one%s%s", path.empty() ? "" : " (no ",
            path.empty() ? "" : (path + ")").c_str());
        return true;
    }
    MachineLoadResult r = {LoadBootMissing, path.c_str(), 0, 0};
    // There, but out of reach (a folder it may not search), a directory, or unreadable.
    FILE *f = MachineOpenFile(path.c_str(), &r.err);
    if (!f) {
        *why = MachineLoadMessage(r);
        return false;
    }
    const size_t got = fread(Boot, 1, BootSize, f);
    const int err = ferror(f) ? errno : 0;
    fclose(f);
    if (err) {
        r.err = err;
        *why = MachineLoadMessage(r);
        return false;
    }
    if (got < BootSize) {
        r = {LoadBootShort, path.c_str(), 0, static_cast<int32_t>(got)};
        *why = MachineLoadMessage(r);
        return false;
    }
    say(RETRO_LOG_INFO, "boot ROM: %s from the system folder", path.c_str());
    return true;
}

// The machine from power-on with the chosen boot ROM and the loaded cartridge, drawing every
// frame; false with *why when it cannot start.
static bool power_on(std::string *why) {
    MachineSettings s;
    s.verbose = 0;
    s.uperiod = 1;
    s.startHost = false; // retro_init started it
    DebugStopSaid = false;
    const MachineLoadResult r = MachineBringUpImages(s, Boot, BootSize, Cart, CartLength);
    if (r.code == LoadOk) return true;
    *why = MachineLoadMessage(r);
    return false;
}

// The core's states are taken between frames, and every frame draws the whole picture again, so
// a state leaves the picture out: it is the same length all game long, and costs no packing.
static std::string core_state() { return StateSave(false); }

// The host's side of a fresh machine, after the machine's start values zeroed the sound chip:
// the chip at the core's rate, the clock at its start, a black picture, no samples.
void sdl_reset() {
    KitReset(HeadlessSampleRate);
    memset(Pixels, 0, sizeof Pixels);
    memset(Picture, 0, sizeof Picture);
    memset(KitSamples, 0, sizeof KitSamples);
}

// ---- Entry points ----

extern "C" {

void retro_set_environment(retro_environment_t cb) {
    Environment = cb;
    bool no_game = false;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    static const retro_controller_description pad[] = {{"RetroPad", RETRO_DEVICE_JOYPAD}};
    static const retro_controller_info ports[] = {{pad, 1}, {pad, 1}, {nullptr, 0}};
    cb(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info *>(ports));
}

void retro_set_video_refresh(retro_video_refresh_t cb) { VideoRefresh = cb; }
void retro_set_audio_sample(retro_audio_sample_t) {} // the core sends its sound in batches
void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { AudioBatch = cb; }
void retro_set_input_poll(retro_input_poll_t cb) { InputPoll = cb; }
void retro_set_input_state(retro_input_state_t cb) { InputState = cb; }

void retro_init() {
    retro_log_callback log = {nullptr};
    Log = Environment && Environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log) ? log.log : nullptr;
    MachinePrintSink = print_to_log;
    InitMachine();
}

void retro_deinit() {
    retro_unload_game();
    MachinePrintSink = nullptr;
    Log = nullptr;
}

unsigned retro_api_version() { return RETRO_API_VERSION; }

void retro_get_system_info(retro_system_info *info) {
    memset(info, 0, sizeof *info);
    info->library_name = "Kestrix";
    info->library_version = KESTRIX_VERSION;
    info->valid_extensions = "rom|bin";
    info->need_fullpath = false;
    info->block_extract = false;
}

void retro_get_system_av_info(retro_system_av_info *info) {
    memset(info, 0, sizeof *info);
    info->geometry.base_width = info->geometry.max_width = PictureWidth;
    info->geometry.base_height = info->geometry.max_height = PictureHeight;
    info->geometry.aspect_ratio = 4.0f / 3.0f; // square pixels
    info->timing.fps = 1000.0 / FrameMs;
    info->timing.sample_rate = HeadlessSampleRate;
}

void retro_set_controller_port_device(unsigned port, unsigned device) {
    if (port < PortCount) PortDevice[port] = device;
}

bool retro_load_game(const retro_game_info *game) {
    retro_unload_game();
    if (!game || !game->data || game->size == 0) {
        complain("the cartridge image is empty");
        return false;
    }
    if (game->size > CartMax) {
        complain("the cartridge image holds " + std::to_string(game->size) +
                 " bytes; the console maps at most " + std::to_string(CartMax));
        return false;
    }
    retro_pixel_format format = RETRO_PIXEL_FORMAT_RGB565;
    if (!Environment || !Environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        complain("the front end does not take RGB565 pictures");
        return false;
    }
    std::string why;
    if (!choose_boot(&why)) {
        complain(why);
        return false;
    }
    memcpy(Cart, game->data, game->size);
    CartLength = game->size;
    if (!power_on(&why)) {
        complain(why);
        MachineFree();
        return false;
    }
    describe_input();
    StateSize = core_state().size();
    Loaded = true;
    say(RETRO_LOG_INFO, "cartridge: %zu bytes%s%s", CartLength, game->path ? " from " : "",
        game->path ? game->path : "");
    return true;
}

bool retro_load_game_special(unsigned, const retro_game_info *, size_t) { return false; }

void retro_unload_game() {
    if (!Loaded) return;
    MachineFree();
    Loaded = false;
    CartLength = 0;
    StateSize = 0;
}

void retro_reset() {
    if (!Loaded) return;
    std::string why;
    if (!power_on(&why)) complain(why);
}

void retro_run() {
    if (InputPoll) InputPoll();
    if (!Loaded) return;
    read_input();
    // The front end may have written work RAM (cheats): the mirrors follow what it wrote, as
    // every write of the CPU's stores all four copies.
    for (size_t m = WorkRamSize; m < 4 * WorkRamSize; m += WorkRamSize)
        memcpy(RAM + m, RAM, WorkRamSize);
    MachineRunFrames(1);
    if (VideoRefresh) VideoRefresh(Picture, PictureWidth, PictureHeight, PictureWidth * 2);
    send_audio();
}

size_t retro_serialize_size() { return Loaded ? StateSize : 0; }

// The state, then zeros should the front end give more room, so that one machine always gives
// the same bytes.
bool retro_serialize(void *data, size_t size) {
    if (!Loaded) return false;
    const std::string state = core_state();
    if (state.size() > size) {
        say(RETRO_LOG_ERROR, "a state of %zu bytes does not fit the %zu given", state.size(), size);
        return false;
    }
    memcpy(data, state.data(), state.size());
    memset(static_cast<uint8_t *>(data) + state.size(), 0, size - state.size());
    return true;
}

// The state's own length is in its header (the u32 after the magic and the version); zeros a
// front end's buffer may hold after it are not part of it.
static size_t state_length(const uint8_t *p, size_t size) {
    constexpr size_t LengthAt = 12;
    if (size < LengthAt + 4) return size;
    const size_t n = p[LengthAt] | p[LengthAt + 1] << 8 | p[LengthAt + 2] << 16 |
                     static_cast<size_t>(p[LengthAt + 3]) << 24;
    return n <= size ? n : size;
}

bool retro_unserialize(const void *data, size_t size) {
    if (!Loaded || !data) return false;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    std::string error;
    const std::string state(reinterpret_cast<const char *>(p), state_length(p, size));
    if (StateLoad(state, &error) != StateLoaded) {
        say(RETRO_LOG_WARN, "state refused: %s", error.c_str());
        return false;
    }
    UPeriod = 1; // a state made where frames were skipped is drawn every frame here
    UCount = 0;
    return true;
}

void retro_cheat_reset() {}
void retro_cheat_set(unsigned, bool, const char *) {}

unsigned retro_get_region() { return RETRO_REGION_PAL; }

void *retro_get_memory_data(unsigned id) {
    if (!Loaded) return nullptr;
    switch (id) {
    case RETRO_MEMORY_SYSTEM_RAM: return RAM;
    case RETRO_MEMORY_VIDEO_RAM: return VRAM;
    default: return nullptr;
    }
}

size_t retro_get_memory_size(unsigned id) {
    if (!Loaded) return 0;
    switch (id) {
    case RETRO_MEMORY_SYSTEM_RAM: return WorkRamSize;
    case RETRO_MEMORY_VIDEO_RAM: return VRAMSize;
    default: return 0;
    }
}

} // extern "C"
