// Pictures of video memory, for a cartridge writer who wants to see what the VDP holds: the
// patterns in their colours, the name table drawn as the screen mode draws it, the sprites of
// the attribute table and the palette. ViewsWrite reads VRAM and the VDP registers as they
// stand, without side effects, and writes five files into a folder:
//
//   patterns.png  the 256 patterns, 16 to a row, each in the colours the current screen mode
//                 gives it (text: the R7 colours; graphics I: its colour-table byte; graphics
//                 II: the three banks one below the other, 768 patterns with the colour byte
//                 of each row; multicolour: a pattern's 8 bytes as its four pairs of 4x4 blocks
//                 one below the other, 8 x 32 pixels). Pixels at scale 2, a grey line around
//                 every pattern.
//   names.png     the name table drawn in its patterns and colours, without sprites and
//                 whether or not the display is enabled, at scale 2 (the screen's own scale:
//                 512 x 384, or 480 x 384 for the 40 columns of text mode).
//   sprites.png   the pattern of each of the 32 attribute entries in its colour (8x8 or 16x16
//                 by the size bit), 8 to a row at scale 4, a grey line around each; entries
//                 from the terminator on are drawn too, as the table holds them.
//   sprites.txt   the attribute table: per entry its bytes, the line and pixel it starts at,
//                 its colour, and whether it is drawn (before the terminator, and not wholly
//                 below the 192 lines or left of the screen) or why not.
//   palette.png   the 16 colours as 32 x 32 squares in a row, colour 0 at the left.
// Colour 0 is transparent and drawn black, as the line renderers draw it.
#pragma once
#include <string>

// Writes the five files into dir (which must exist); false with *error naming the file that
// could not be written, or "no machine is loaded".
bool ViewsWrite(const char *dir, std::string *error);
