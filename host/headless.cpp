#include <SDL.h>
#include "zenbo.h"
#include "zenbosdl.h"
const char sdl_title[16] = "Kestrix v0.41";
int InitMachine() { return 1; }
void TrashMachine() {}
void sdl_quit() {}
int init_sdl() { return 0; }
uint32_t sdl_getticks() { return 0; }
void Joysticks() {}
void RefreshScreen() {}
