// What the machine calls in the host, and the host's own state. Two hosts implement the
// start-up, clock, input and presentation entry points: the window host (host/sdl.cpp, with
// the audio output of host/audio.cpp) and the headless host (host/headless.cpp) used by tests,
// benchmarks and kestrix-headless. Both share the line renderers and palette
// (host/render.cpp) and the key table (host/keys.cpp).
#pragma once
#include <cstdint>

struct SDL_Surface;

// ---- Start-up, clock, shutdown (one host each) ----
int InitMachine();       // non-zero when the host side is ready
void TrashMachine();     // closing line
void sdl_quit();         // shut the host library down (SDL_Quit); harmless twice
int init_sdl();          // 0 on success, 1 when the video mode cannot be set
uint32_t sdl_getticks(); // milliseconds, wrapping at 32 bits
void Joysticks();        // poll one host event into KEYTBL and the emulator keys
void RefreshScreen();    // present the finished frame
extern const char sdl_title[16];

// ---- Surface, palette and line renderers (host/render.cpp) ----
constexpr int ScreenWidth = 512;
constexpr int ScreenHeight = 420;
constexpr int TopRows = 16; // VDP line Y is drawn on surface rows TopRows + 2Y and TopRows + 2Y + 1
extern SDL_Surface *sdl_screen;
extern uint32_t sdl_colours[16];     // each colour's pixel value in both 16-bit halves
extern const uint8_t Palette[16][3]; // red, green, blue; index = VDP colour
void sdl_setpalette();
int sdl_lock_screen(); // 1 when the surface's pixels may be written
void sdl_unlock_screen();
void RefreshLine0(uint8_t Y);
void RefreshLine1(uint8_t Y);
void RefreshLine2(uint8_t Y);
void RefreshLine3(uint8_t Y);
void RefreshSprites(uint8_t Y);

// ---- Key table (host/keys.cpp), shared by both hosts ----
void sdl_key_down(int sym); // SDLKey symbol pressed: matrix bits cleared, or emulator action
void sdl_key_up(int sym);   // SDLKey symbol released: matrix bits set again

// ---- Audio output (host/audio.cpp) ----
extern uint8_t playbuf[1024]; // the last block of 512 chip samples, little-endian
extern int snd_read;          // next byte of playbuf to deliver; 1024 = used up
int sound_init();
void _sdl_snd_callback(void *userdata, uint8_t *stream, int len);
