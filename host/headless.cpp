// The headless host: a software surface instead of a window, a virtual clock instead of the host
// timer, a key script instead of the event queue, and sound sampled at each vertical blank.
#include "headless.h"

#include <SDL.h>
#include <png.h>

#include <cstdio>

#include "machine.h"
#include "sdlhost.h"
#include "sn76496.h"
#include "zenbo.h"

const char sdl_title[16] = "Kestrix v0.41";

uint32_t HeadlessTicks;

void (*HeadlessOnFrame)(uint32_t frame);
void (*HeadlessOnScreen)(uint32_t frame, SDL_Surface *screen);
void (*HeadlessOnAudio)(uint32_t frame, const int16_t *samples, int count);

// One scripted host key event.
struct ScriptKey {
    uint32_t frame;
    int sym;
    uint8_t down;
};

// The key script in the order the events are taken (sorted by frame, stable within a frame).
static ScriptKey Script[HeadlessMaxKeys];
static int ScriptLen;
static int ScriptNext; // first event not yet taken

// The sound chip's clock on this console and the rate the window host asks of its device.
constexpr int SoundClock = 3546666;

static void start_sound() { SN76496Init(0, SoundClock, 0, HeadlessSampleRate); }

void sdl_reset() { HeadlessReset(); }

void HeadlessReset() {
    start_sound();
    HeadlessTicks = 0;
    HeadlessOnFrame = nullptr;
    HeadlessOnScreen = nullptr;
    HeadlessOnAudio = nullptr;
    ScriptLen = ScriptNext = 0;
}

int HeadlessKey(uint32_t frame, int sym, int down) {
    if (ScriptLen == HeadlessMaxKeys) return 0;
    int i = ScriptLen++;
    for (; i > ScriptNext && Script[i - 1].frame > frame; i--)
        Script[i] = Script[i - 1];
    Script[i] = {frame, sym, static_cast<uint8_t>(down != 0)};
    return 1;
}

// ---- Start-up and shutdown ----

// The surface the renderers draw into: 512 x 420, 16 bits, 5-6-5, in plain memory, zero-filled
// so that a picture depends only on what the machine drew.
int init_sdl() {
    start_sound();
    sdl_screen = SDL_CreateRGBSurface(SDL_SWSURFACE, ScreenWidth, ScreenHeight, 16, 0xF800, 0x07E0,
                                      0x001F, 0);
    if (!sdl_screen) return 1;
    SDL_FillRect(sdl_screen, nullptr, 0);
    sdl_setpalette();
    return 0;
}

int InitMachine() { return init_sdl() == 0 ? 1 : 0; }

void sdl_quit() {
    SDL_FreeSurface(sdl_screen);
    sdl_screen = nullptr;
}

void TrashMachine() {
    if (Verbose) MachinePrint("Shutting down...\n");
}

// Every reading is one frame's 20 ms after the last, so the pacing wait ends at its first test.
uint32_t sdl_getticks() { return HeadlessTicks += FrameMs; }
uint32_t sdl_state_ticks() { return HeadlessTicks; }
void sdl_set_state_ticks(uint32_t ms) { HeadlessTicks = ms; }

// ---- The vertical-blank step ----

// Takes the next scripted event that is due by this frame, as the window host takes one event
// from its queue.
static void poll_script() {
    if (ScriptNext == ScriptLen || Script[ScriptNext].frame > MachineFrame) return;
    const ScriptKey &k = Script[ScriptNext++];
    if (k.down)
        sdl_key_down(k.sym);
    else
        sdl_key_up(k.sym);
}

// This frame's 20 ms of sound, in step with emulated time.
// While the history runs the machine again the chip is sampled as it was the first time, so
// that it ends in the same state, but nothing is delivered.
static void make_audio() {
    if (!HeadlessOnAudio) return;
    int16_t samples[HeadlessSamplesPerFrame];
    SN76496Update(0, samples, HeadlessSamplesPerFrame);
    if (!MachineReplaying) HeadlessOnAudio(MachineFrame, samples, HeadlessSamplesPerFrame);
}

// While the history runs the machine again, the script's events are its own past: the history
// puts the key matrix back, and no hook is called.
void Joysticks() {
    if (!MachineReplaying) poll_script();
    make_audio();
    if (HeadlessOnFrame && !MachineReplaying) HeadlessOnFrame(MachineFrame);
}

void RefreshScreen() {
    if (HeadlessOnScreen && !MachineReplaying) HeadlessOnScreen(MachineFrame, sdl_screen);
}

// ---- Screenshots ----

static int write_rows(FILE *f, SDL_Surface *s) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, s->w, s->h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_byte row[HeadlessPngMaxWidth * 3];
    for (int y = 0; y < s->h; y++) {
        const uint16_t *src = reinterpret_cast<const uint16_t *>(
            static_cast<const uint8_t *>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w && x < HeadlessPngMaxWidth; x++)
            sdl_rgb_of(src[x], row + 3 * x);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 1;
}

int HeadlessWritePng(const char *path, SDL_Surface *screen) {
    if (!screen || screen->format->BytesPerPixel != 2 || screen->w > HeadlessPngMaxWidth) return 0;
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    int ok = write_rows(f, screen);
    return fclose(f) == 0 && ok;
}
