// Pictures as PNG files: a 16-bit 5-6-5 surface (the screen, or a picture of video memory)
// written as an 8-bit RGB PNG, its colours read back as every picture of the machine shows them
// (PixelRGB, machine/palette.h). The headless host's screenshots, the pictures of video memory
// and the test harnesses write through it.
#pragma once
#include <string>

struct SDL_Surface;

constexpr int PngMaxWidth = 1024; // the widest surface written

// Writes the surface, at most PngMaxWidth wide, whole or not at all (debug/outfile.h). true on
// success; false on failure with *error, when given, saying why ("cannot write 'PATH': why").
bool PngWrite(const char *path, SDL_Surface *surface, std::string *error = nullptr);
