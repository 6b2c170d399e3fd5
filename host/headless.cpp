// The headless host: a software surface instead of a window, a virtual clock instead of the host
// timer, a key script instead of the event queue, and sound sampled at each vertical blank.
#include "headless.h"

#include <SDL.h>

#include "framekit.h"
#include "machine.h"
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

int HeadlessConsoleKey(uint32_t frame, ZenboKeyId key, int down) {
    return KitConsoleKeyAt(frame, key, down != 0);
}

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
    KitFrame(HeadlessOnAudio && !MachineReplaying); // the samples only for a hook to take
    if (MachineReplaying) return;
    if (HeadlessOnAudio) HeadlessOnAudio(MachineFrame, KitSamples, KitSampleCount);
    if (HeadlessOnFrame) HeadlessOnFrame(MachineFrame);
}

void RefreshScreen() {
    if (HeadlessOnScreen && !MachineReplaying) HeadlessOnScreen(MachineFrame, sdl_screen);
}
