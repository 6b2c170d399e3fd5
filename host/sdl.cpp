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

void sdl_reset() {} // the audio output sets the sound chip up at start-up

void sdl_quit() { SDL_Quit(); }

uint32_t sdl_getticks() { return SDL_GetTicks(); }
uint32_t sdl_state_ticks() { return SDL_GetTicks(); }
void sdl_set_state_ticks(uint32_t) {} // real time runs on

// One host event per frame: keys to the matrix or the emulator, the close button to a stop.
void Joysticks() {
    SDL_Event event;
    if (!SDL_PollEvent(&event)) return;
    switch (event.type) {
    case SDL_KEYDOWN: sdl_key_down(event.key.keysym.sym); break;
    case SDL_KEYUP: sdl_key_up(event.key.keysym.sym); break;
    case SDL_QUIT: ExitNow = 1; break;
    default: break;
    }
}

void RefreshScreen() {
    if (SDL_MUSTLOCK(sdl_screen)) SDL_UnlockSurface(sdl_screen);
    SDL_UpdateRect(sdl_screen, 0, 0, 0, 0);
}
