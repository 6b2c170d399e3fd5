// kestrix-dap's two hosts and the entry points the machine calls (host/zenbosdl.h), each
// forwarded to the host the launch chose. The hosts' own sources are compiled for this program
// with their entry points renamed (kestrix-dap.cmake): headless_Joysticks, window_Joysticks, ...
#include <cstdint>

#include "dap.h"
#include "machine.h"
#include "zenbo.h"
#include "zenbosdl.h"

bool HostWindow;

// ---- The hosts' entry points, under the names this program compiles them with ----
int headless_init_sdl();
void headless_sdl_reset();
void headless_sdl_quit();
uint32_t headless_sdl_getticks();
uint32_t headless_sdl_state_ticks();
void headless_sdl_set_state_ticks(uint32_t ms);
void headless_Joysticks();
void headless_RefreshScreen();

int window_init_sdl();
void window_sdl_reset();
void window_sdl_quit();
uint32_t window_sdl_getticks();
uint32_t window_sdl_state_ticks();
void window_sdl_set_state_ticks(uint32_t ms);
void window_Joysticks();
void window_RefreshScreen();

// ---- What the machine calls ----
int init_sdl() { return HostWindow ? window_init_sdl() : headless_init_sdl(); }
void sdl_reset() { HostWindow ? window_sdl_reset() : headless_sdl_reset(); }
void sdl_quit() { HostWindow ? window_sdl_quit() : headless_sdl_quit(); }

// The window's clock is the real one, and the scheduler waits on it for each frame's 20 ms; but
// while the history runs the machine again over frames already run (a step back), every frame
// is due at once.
uint32_t sdl_getticks() {
    if (!HostWindow) return headless_sdl_getticks();
    if (MachineReplaying) return OldTimer + FrameMs;
    return window_sdl_getticks();
}
uint32_t sdl_state_ticks() {
    return HostWindow ? window_sdl_state_ticks() : headless_sdl_state_ticks();
}
void sdl_set_state_ticks(uint32_t ms) {
    HostWindow ? window_sdl_set_state_ticks(ms) : headless_sdl_set_state_ticks(ms);
}
void Joysticks() { HostWindow ? window_Joysticks() : headless_Joysticks(); }
void RefreshScreen() { HostWindow ? window_RefreshScreen() : headless_RefreshScreen(); }
