// What the machine calls in a host: the scheduler's clock, input poll, presentation and line
// lock, the screen modes' line renderers, and the start and stop that kestrix's main makes.
// Every host supplies these: the window host (host/sdl.cpp), the headless host
// (host/headless.cpp) and any other; the line renderers come from host/render.cpp, which draws
// into the host's surface. A host's own internals (its surface, palette, key table and audio
// output) are in host/sdlhost.h, which the machine never includes.
#pragma once
#include <cstdint>

// ---- Called by the scheduler (machine/zenbo.cpp) ----
uint32_t sdl_getticks(); // milliseconds, wrapping at 32 bits
void Joysticks();        // at each vertical-blank step: poll one host event into KEYTBL and keys
void RefreshScreen();    // present the finished frame, in one frame of every UPeriod
// Each visible line of a frame that is drawn: VDP line Y into the surface, unless its surface
// rows hold what drawing it would give (nothing that affects the line changed since they were
// drawn). The surface is locked once for the frame, at its first line drawn.
void sdl_draw_line(uint8_t Y);
void sdl_frame_drawn(); // the vertical blank of a drawn frame, before it is presented: unlocks
// The end of every run (machine/machine.cpp): the frame's lock given back, so that the surface is
// never left locked while the machine stands (a debugger may show it); the next line takes it.
void sdl_release_screen();
// The surface's pixels may be written: 1 when they may (the renderers' lock, held by a frame).
int sdl_lock_screen();
void sdl_unlock_screen();

// ---- Called by whatever writes the surface or starts a machine (a state's picture, a fresh
// machine, a new surface or palette) ----
void sdl_picture_changed(); // every line is drawn again

// ---- Called by save states (debug/state.cpp) ----
struct SDL_Surface;
// The clock as a state holds it, read without advancing it, and a loaded state's reading given
// back. A virtual clock (the headless host's) takes it, so that a loaded run paces as the saved
// one did; a real-time clock runs on, and the scheduler's pacing starts afresh from it.
uint32_t sdl_state_ticks();
void sdl_set_state_ticks(uint32_t ms);
SDL_Surface *sdl_state_surface(); // the surface the renderers draw into; null when there is none

// ---- Line renderers (host/render.cpp), one per screen mode, through the VDP's SCR table ----
void RefreshLine0(uint8_t Y);
void RefreshLine1(uint8_t Y);
void RefreshLine2(uint8_t Y);
void RefreshLine3(uint8_t Y);
void RefreshSprites(uint8_t Y); // the sprites of line Y, drawn over the modes that have them

// ---- Host start and stop, called by kestrix's main around the machine's life ----
// The host's own state back to its start (a virtual clock, key queue, hooks, the sound chip set
// up for its output rate), after MachineDefaults zeroed the chip; MachineBringUp calls it.
void sdl_reset();
int InitMachine();   // non-zero when the host side is ready
void sdl_quit();     // shut the host library down (SDL_Quit); harmless twice
void TrashMachine(); // closing line
