#include <SDL.h>
#include "zenbo.h"
#include "zenbosdl.h"
SDL_Surface *sdl_screen;
uint32_t sdl_colours[16];
const uint8_t Palette[16][3] = {};
void sdl_setpalette() {}
int sdl_lock_screen() { return 0; }
void sdl_unlock_screen() {}
void RefreshLine0(uint8_t) {}
void RefreshLine1(uint8_t) {}
void RefreshLine2(uint8_t) {}
void RefreshLine3(uint8_t) {}
void RefreshSprites(uint8_t) {}
