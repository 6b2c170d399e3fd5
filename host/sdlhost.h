// The hosts' own internals, shared by the host files and by the tests and tools that look at a
// host directly: the start-up step, the surface with its palette mapping and geometry, the key
// table that turns host key symbols into the console's key matrix and emulator actions, and the
// window host's audio output. The machine does not see any of this (see host/zenbosdl.h).
#pragma once
#include <cstdint>

#include "keys.h"
#include "palette.h" // Palette, PixelRGB
#include "zenbosdl.h"

struct SDL_Surface;

// ---- Start-up (one per host) ----
int init_sdl(); // InitMachine's work: 0 on success, 1 when the surface cannot be made
extern const char sdl_title[16];

// ---- Surface, palette and geometry (host/render.cpp) ----
constexpr int ScreenWidth = 512;
constexpr int ScreenHeight = 420;
constexpr int TopRows = 16; // VDP line Y is drawn on surface rows TopRows + 2Y and TopRows + 2Y + 1
extern SDL_Surface *sdl_screen;
extern uint32_t sdl_colours[16]; // each colour's pixel value in both 16-bit halves
void sdl_setpalette();

// ---- A surface in plain memory (host/memsurface.cpp), for the hosts without SDL's library ----
// sdl_screen becomes a ScreenWidth x ScreenHeight 5-6-5 surface over pixels (ScreenWidth *
// ScreenHeight of them); the file also supplies SDL_MapRGB, SDL_LockSurface and
// SDL_UnlockSurface for it.
void sdl_memory_surface(uint16_t *pixels);

// ---- Key table (host/keys.cpp), shared by the hosts ----
void sdl_key_down(int sym); // SDLKey symbol pressed: matrix bits cleared, or emulator action
void sdl_key_up(int sym);   // SDLKey symbol released: matrix bits set again
// The console key an SDLKey symbol stands for (machine/keys.h); ZenboKeyCount for a symbol that
// is no console key (the emulator's keys, and keys with no use).
ZenboKeyId sdl_console_key(int sym);

// ---- Audio output of the window host (host/audio.cpp) ----
extern uint8_t playbuf[1024]; // the last block of 512 chip samples, little-endian
extern int snd_read;          // next byte of playbuf to deliver; 1024 = used up
int sound_init();
void sound_reset(); // the sound chip set up again for the opened device's rate; none: nothing
void _sdl_snd_callback(void *userdata, uint8_t *stream, int len);

// ---- The window host's seams for a program that drives the machine from elsewhere too ----
// kestrix-dap runs the machine in the window while it answers its editor. kestrix sets none of
// this, so its window behaves as it always has.
// Called at every vertical-blank step after the host's one event of the frame (not while the
// history runs the machine again); null for none.
extern void (*WindowOnFrame)(uint32_t frame);
// While the machine is stopped between runs: takes every waiting event. Presses are dropped
// (the stopped machine does not play) but releases reach the matrix, so that no key stays held
// down; the close button sets ExitNow; an exposed or reactivated window is shown again.
void WindowStoppedEvents();
void WindowShow(); // the surface shown in the window as it is now
