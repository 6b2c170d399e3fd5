// The VDP's 16 fixed colours, and the 5-6-5 pixel the line renderers store them as, read back as
// 8-bit red, green and blue. The VDP has no palette registers: the colours are the same for the
// whole run. The hosts map the table into their surface once (sdl_setpalette); the pictures of
// video memory, the screenshots and the browser's canvas read pixels back through PixelRGB, so
// that every picture of the machine shows the same colours.
#pragma once
#include <cstdint>

// Red, green, blue of the VDP's fixed colours; index = VDP colour. 0 and 1 are both black.
constexpr uint8_t Palette[16][3] = {
    {0x00, 0x00, 0x00}, // 0 transparent, drawn black
    {0x00, 0x00, 0x00}, // 1 black
    {0x20, 0xC0, 0x20}, // 2 medium green
    {0x60, 0xE0, 0x60}, // 3 light green
    {0x20, 0x20, 0xE0}, // 4 dark blue
    {0x40, 0x60, 0xE0}, // 5 light blue
    {0xA0, 0x20, 0x20}, // 6 dark red
    {0x40, 0xC0, 0xE0}, // 7 cyan
    {0xE0, 0x20, 0x20}, // 8 medium red
    {0xE0, 0x60, 0x60}, // 9 light red
    {0xC0, 0xC0, 0x20}, // 10 dark yellow
    {0xC0, 0xC0, 0x80}, // 11 light yellow
    {0x20, 0x80, 0x20}, // 12 dark green
    {0xC0, 0x40, 0xA0}, // 13 magenta
    {0xA0, 0xA0, 0xA0}, // 14 grey
    {0xE0, 0xE0, 0xE0}, // 15 white
};
static_assert(Palette[4][2] == 0xE0 && Palette[13][0] == 0xC0 && Palette[15][1] == 0xE0,
              "dark blue, magenta and white as the VDP gives them");

// A 5-6-5 pixel as 8-bit red, green and blue, each channel's top bits repeated into its low bits
// so that full intensity stays 255.
inline void PixelRGB(uint16_t p, uint8_t out[3]) {
    unsigned r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
    out[0] = static_cast<uint8_t>(r << 3 | r >> 2);
    out[1] = static_cast<uint8_t>(g << 2 | g >> 4);
    out[2] = static_cast<uint8_t>(b << 3 | b >> 2);
}
