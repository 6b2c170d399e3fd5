// The headless host: a software surface instead of a window, a virtual clock instead of the host
// timer, a key script instead of the event queue, and sound sampled at each vertical blank.
#include "headless.h"

#include <SDL.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "framekit.h"
#include "machine.h"
#include "outfile.h"
#include "sdlhost.h"
#include "zenbo.h"

void (*HeadlessOnFrame)(uint32_t frame);
void (*HeadlessOnScreen)(uint32_t frame, SDL_Surface *screen);
void (*HeadlessOnAudio)(uint32_t frame, const int16_t *samples, int count);

void sdl_reset() { HeadlessReset(); }

void HeadlessReset() {
    KitReset(HeadlessSampleRate);
    HeadlessOnFrame = nullptr;
    HeadlessOnScreen = nullptr;
    HeadlessOnAudio = nullptr;
}

int HeadlessKey(uint32_t frame, int sym, int down) { return KitKeyAt(frame, sym, down != 0); }

// ---- Start-up and shutdown ----

// The surface the renderers draw into: 512 x 420, 16 bits, 5-6-5, in plain memory, zero-filled
// so that a picture depends only on what the machine drew.
int init_sdl() {
    sdl_screen = SDL_CreateRGBSurface(SDL_SWSURFACE, ScreenWidth, ScreenHeight, 16, 0xF800, 0x07E0,
                                      0x001F, 0);
    if (!sdl_screen) return 1;
    SDL_FillRect(sdl_screen, nullptr, 0);
    sdl_setpalette();
    return 0;
}

void sdl_quit() {
    SDL_FreeSurface(sdl_screen);
    sdl_screen = nullptr;
}

// ---- The vertical-blank step ----

// One due key event and the frame's sound (the kit's), then the hooks; while the history runs
// the machine again no hook is called.
void Joysticks() {
    KitFrame();
    if (MachineReplaying) return;
    if (HeadlessOnAudio) HeadlessOnAudio(MachineFrame, KitSamples, KitSampleCount);
    if (HeadlessOnFrame) HeadlessOnFrame(MachineFrame);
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

// Through a temporary file and a rename (debug/outfile.h): a picture that cannot be written
// whole leaves no partial file.
int HeadlessWritePng(const char *path, SDL_Surface *screen, std::string *error) {
    std::string ignored;
    std::string &why = error ? *error : ignored;
    if (!screen || screen->format->BytesPerPixel != 2 || screen->w > HeadlessPngMaxWidth) {
        why = std::string("cannot write '") + path + "': no 16-bit picture to write";
        return 0;
    }
    OutFile out;
    if (!OutFileOpen(&out, path, &why)) return 0;
    errno = 0;
    if (!write_rows(out.f, screen) || ferror(out.f)) OutFileFailed(&out);
    return OutFileCommit(&out, &why);
}
