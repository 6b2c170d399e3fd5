#include <SDL.h>
#include "zenbosdl.h"
#include "sn76496.h"
uint8_t playbuf[1024];
int snd_read;
int sound_init() { return 0; }
void _sdl_snd_callback(void *, uint8_t *, int) {}
