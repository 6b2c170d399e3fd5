// The window host: SDL start-up, the millisecond clock, event polling and presentation.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "machine.h"
#include "sdlhost.h"
#include "zenbo.h"

int init_sdl() {
    MachinePrint("Initializing SDL.\n");
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) == -1) {
        MachinePrint("Could not initialize SDL: %s.\n", SDL_GetError());
        exit(-1);
    }
    atexit(SDL_Quit);
    MachinePrint("SDL initialized.\n");
    sound_init();
    sdl_screen = SDL_SetVideoMode(ScreenWidth, ScreenHeight, 16, SDL_HWSURFACE);
    if (!sdl_screen) {
        fprintf(stderr, "Couldn't set 512x420x16 video mode: %s\n", SDL_GetError());
        return 1;
    }
    sdl_setpalette();
    SDL_WM_SetCaption(sdl_title, sdl_title);
    return 0;
}

// The audio output sets the sound chip up at start-up; a later machine in the same process (a
// debugger's restart) gets it set up again for the device's rate, after MachineDefaults zeroed it.
void sdl_reset() { sound_reset(); }

void sdl_quit() { SDL_Quit(); }

uint32_t sdl_getticks() { return SDL_GetTicks(); }
uint32_t sdl_state_ticks() { return SDL_GetTicks(); }
void sdl_set_state_ticks(uint32_t) {} // real time runs on

void (*WindowOnFrame)(uint32_t frame);

// What a host event does: keys to the matrix or the emulator, the close button to a stop.
static void take_event(const SDL_Event &event) {
    switch (event.type) {
    case SDL_KEYDOWN: sdl_key_down(event.key.keysym.sym); break;
    case SDL_KEYUP: sdl_key_up(event.key.keysym.sym); break;
    case SDL_QUIT: ExitNow = 1; break;
    default: break;
    }
}

// One host event per frame, then the frame callback. While the history runs the machine again
// over time it has already run, the host takes no input and calls no callback.
void Joysticks() {
    if (MachineReplaying) return;
    SDL_Event event;
    if (SDL_PollEvent(&event)) take_event(event);
    if (WindowOnFrame) WindowOnFrame(MachineFrame);
}

void WindowStoppedEvents() {
    SDL_Event event;
    bool redraw = false;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN) continue;
        if (event.type == SDL_VIDEOEXPOSE || event.type == SDL_ACTIVEEVENT)
            redraw = true;
        else
            take_event(event);
    }
    if (redraw) WindowShow();
}

void WindowShow() {
    if (sdl_screen) SDL_UpdateRect(sdl_screen, 0, 0, 0, 0);
}

void RefreshScreen() {
    if (MachineReplaying) return;
    if (SDL_MUSTLOCK(sdl_screen)) SDL_UnlockSurface(sdl_screen);
    SDL_UpdateRect(sdl_screen, 0, 0, 0, 0);
}
