// A surface in plain memory for the hosts that do without SDL's library: the page, whose
// WebAssembly build has SDL's headers only, and the libretro core, which runs inside a front end
// that may have another SDL loaded. It supplies the three surface calls the renderers make, as
// SDL 1.2 does them for a software surface.
#include <SDL.h>

#include "sdlhost.h"

static SDL_PixelFormat PixelFormat;
static SDL_Surface Screen;

void sdl_memory_surface(uint16_t *pixels) {
    PixelFormat.BitsPerPixel = 16;
    PixelFormat.BytesPerPixel = 2;
    PixelFormat.Rmask = 0xF800;
    PixelFormat.Gmask = 0x07E0;
    PixelFormat.Bmask = 0x001F;
    PixelFormat.Rloss = 3;
    PixelFormat.Gloss = 2;
    PixelFormat.Bloss = 3;
    PixelFormat.Aloss = 8;
    PixelFormat.Rshift = 11;
    PixelFormat.Gshift = 5;
    Screen.format = &PixelFormat;
    Screen.w = ScreenWidth;
    Screen.h = ScreenHeight;
    Screen.pitch = ScreenWidth * 2;
    Screen.pixels = pixels;
    Screen.refcount = 1;
    sdl_screen = &Screen;
}

// A colour keeps the top bits of each channel in its field.
Uint32 SDL_MapRGB(const SDL_PixelFormat *format, Uint8 r, Uint8 g, Uint8 b) {
    return (r >> format->Rloss) << format->Rshift | (g >> format->Gloss) << format->Gshift |
           (b >> format->Bloss) << format->Bshift;
}

// The pixels stay where they are: locking only counts.
int SDL_LockSurface(SDL_Surface *surface) {
    surface->locked++;
    return 0;
}

void SDL_UnlockSurface(SDL_Surface *surface) {
    if (surface->locked) surface->locked--;
}
