// The picture: the VDP's 16 colours mapped into the host surface, the surface lock around each
// drawn line, one line renderer per screen mode and the sprite renderer. VDP line Y lands on
// surface rows TopRows + 2Y and TopRows + 2Y + 1, each VDP pixel as a 2x2 block written with one
// 32-bit store per row. Rows 0-15 and 400-419 are never written: both hosts start with a
// surface cleared to black, so these bands stay black for the whole run.
//
// Every table read goes through VRAMAt, which wraps to the chip's 14-bit addresses, so no
// register value reads outside the 16 KB. Masking each read costs under a tenth of a line's
// time against raw pointers (tools/bench_render), so there is no second, unchecked path.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "sdlhost.h"
#include "zenbo.h"

SDL_Surface *sdl_screen;
uint32_t sdl_colours[16];

// Red, green, blue of the VDP's fixed colours; index = VDP colour. 0 and 1 are both black.
const uint8_t Palette[16][3] = {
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

constexpr int SPRITES_PER_LINE = 4;

void sdl_setpalette() {
    printf("set_palette\n");
    if (!sdl_screen) return;
    for (int i = 0; i < 16; i++) {
        uint32_t v = SDL_MapRGB(sdl_screen->format, Palette[i][0], Palette[i][1], Palette[i][2]);
        sdl_colours[i] = v + (v << 16);
    }
}

// A surface that cannot be locked is not drawn into; the caller skips the line.
int sdl_lock_screen() { return sdl_screen && SDL_LockSurface(sdl_screen) == 0; }

void sdl_unlock_screen() { SDL_UnlockSurface(sdl_screen); }

// ---- Surface access ----

// The two surface rows of VDP line Y.
struct LineRows {
    uint8_t *top, *bottom;
};

static LineRows line_rows(uint8_t Y) {
    uint8_t *top = static_cast<uint8_t *>(sdl_screen->pixels) +
                   static_cast<size_t>(sdl_screen->pitch) * (TopRows + 2 * Y);
    return {top, top + sdl_screen->pitch};
}

// Fills the 2x2 block of VDP pixel x with a doubled colour value.
static inline void put_pixel(const LineRows &rows, int x, uint32_t c) {
    memcpy(rows.top + 4 * x, &c, 4);
    memcpy(rows.bottom + 4 * x, &c, 4);
}

// VDP pixels x..x+n-1 in one colour.
static void fill_pixels(const LineRows &rows, int x, int n, uint32_t c) {
    for (int i = x; i < x + n; i++)
        put_pixel(rows, i, c);
}

// Eight VDP pixels from a pattern byte, bit 7 leftmost; col[0] for clear bits, col[1] for set.
static inline void put_pattern8(const LineRows &rows, int x, unsigned p, const uint32_t col[2]) {
    put_pixel(rows, x + 0, col[(p >> 7) & 1]);
    put_pixel(rows, x + 1, col[(p >> 6) & 1]);
    put_pixel(rows, x + 2, col[(p >> 5) & 1]);
    put_pixel(rows, x + 3, col[(p >> 4) & 1]);
    put_pixel(rows, x + 4, col[(p >> 3) & 1]);
    put_pixel(rows, x + 5, col[(p >> 2) & 1]);
    put_pixel(rows, x + 6, col[(p >> 1) & 1]);
    put_pixel(rows, x + 7, col[p & 1]);
}

// The display-disabled line: the backdrop over the full width, no sprites. Returns 1 when
// the line was blanked.
static int blank_line(const LineRows &rows) {
    if (VDP[1] & R1_ENABLE) return 0;
    fill_pixels(rows, 0, 256, sdl_colours[BGColor]);
    return 1;
}

// ---- Line renderers ----

// Text: 8 backdrop pixels, 40 characters of 6 pixels (pattern bits 7-2), 8 backdrop pixels.
void RefreshLine0(uint8_t Y) {
    LineRows rows = line_rows(Y);
    if (blank_line(rows)) return;
    const uint32_t col[2] = {sdl_colours[BGColor], sdl_colours[FGColor]};
    fill_pixels(rows, 0, 8, col[0]);
    uint32_t names = (Y >> 3) * 40u;
    unsigned prow = Y & 7;
    for (int i = 0; i < 40; i++) {
        unsigned p = VRAMAt(ChrGen, VRAMAt(ChrTab, names + i) * 8u + prow);
        int x = 8 + 6 * i;
        put_pixel(rows, x + 0, col[(p >> 7) & 1]);
        put_pixel(rows, x + 1, col[(p >> 6) & 1]);
        put_pixel(rows, x + 2, col[(p >> 5) & 1]);
        put_pixel(rows, x + 3, col[(p >> 4) & 1]);
        put_pixel(rows, x + 4, col[(p >> 3) & 1]);
        put_pixel(rows, x + 5, col[(p >> 2) & 1]);
    }
    fill_pixels(rows, 248, 8, col[0]);
}

// Graphics I: one colour byte for each group of 8 consecutive names.
void RefreshLine1(uint8_t Y) {
    LineRows rows = line_rows(Y);
    if (blank_line(rows)) return;
    uint32_t names = (Y >> 3) * 32u;
    unsigned prow = Y & 7;
    for (int i = 0; i < 32; i++) {
        unsigned n = VRAMAt(ChrTab, names + i);
        unsigned k = VRAMAt(ColTab, n >> 3);
        const uint32_t col[2] = {sdl_colours[k & 15], sdl_colours[k >> 4]};
        put_pattern8(rows, 8 * i, VRAMAt(ChrGen, n * 8 + prow), col);
    }
    RefreshSprites(Y);
}

// Graphics II: each third of the screen has its own 0x800-byte bank of patterns and of colours,
// with a colour byte for every pattern row.
void RefreshLine2(uint8_t Y) {
    LineRows rows = line_rows(Y);
    if (blank_line(rows)) return;
    uint32_t names = (Y >> 3) * 32u;
    uint32_t bank = (Y >> 6) * 0x800u + (Y & 7);
    for (int i = 0; i < 32; i++) {
        uint32_t j = bank + VRAMAt(ChrTab, names + i) * 8u;
        unsigned k = VRAMAt(ColTab, j);
        const uint32_t col[2] = {sdl_colours[k & 15], sdl_colours[k >> 4]};
        put_pattern8(rows, 8 * i, VRAMAt(ChrGen, j), col);
    }
    RefreshSprites(Y);
}

// Multicolour: each name's pattern bytes hold two 4x4 colour blocks side by side; name row r
// uses bytes 2(r AND 3) and the one after it, four lines each.
void RefreshLine3(uint8_t Y) {
    LineRows rows = line_rows(Y);
    if (blank_line(rows)) return;
    uint32_t names = (Y >> 3) * 32u;
    unsigned prow = (Y >> 2) & 7;
    for (int i = 0; i < 32; i++) {
        unsigned b = VRAMAt(ChrGen, VRAMAt(ChrTab, names + i) * 8u + prow);
        uint32_t left = sdl_colours[b >> 4], right = sdl_colours[b & 15];
        int x = 8 * i;
        put_pixel(rows, x + 0, left);
        put_pixel(rows, x + 1, left);
        put_pixel(rows, x + 2, left);
        put_pixel(rows, x + 3, left);
        put_pixel(rows, x + 4, right);
        put_pixel(rows, x + 5, right);
        put_pixel(rows, x + 6, right);
        put_pixel(rows, x + 7, right);
    }
    RefreshSprites(Y);
}

// ---- Sprites ----

// The top line a sprite's vertical position stands for: values above 256 - size are negative.
static int sprite_top(uint8_t v, int size) { return v > 256 - size ? v - 256 : v; }

// The attribute entries that cover line Y, as a bit mask over entry numbers: the first four
// found before the terminator. Colour plays no part, so a transparent sprite takes a place.
static uint32_t select_sprites(uint8_t Y, int size) {
    uint32_t mask = 0;
    int found = 0, count = VDPSpriteCount();
    for (int i = 0; i < count && found < SPRITES_PER_LINE; i++) {
        int y = sprite_top(VRAMAt(SprTab, i * 4u), size);
        if (y < Y && Y <= y + size) {
            mask |= 1u << i;
            found++;
        }
    }
    return mask;
}

// Eight pixels from the pattern bits 7-0 of p, set bits only, starting at VDP pixel x.
static inline void put_sprite8(const LineRows &rows, int x, unsigned p, uint32_t c) {
    for (int k = 0; k < 8; k++)
        if (p & (0x80u >> k)) put_pixel(rows, x + k, c);
}

// One attribute entry on line Y, clipped to VDP pixels 0..255.
static void draw_sprite(const LineRows &rows, uint8_t Y, uint32_t entry, int size) {
    uint8_t attr = VRAMAt(SprTab, entry + 3);
    int x = VRAMAt(SprTab, entry + 1) - ((attr & SPRITE_EARLY_CLOCK) ? 32 : 0);
    if (x <= -size || !(attr & SPRITE_COLOUR)) return;
    int y = sprite_top(VRAMAt(SprTab, entry), size);
    unsigned w = VDPSpriteRow(VRAMAt(SprTab, entry + 2), Y - y - 1, size);
    if (x < 0) w &= (1u << (16 + x)) - 1;
    if (x > 256 - size) w &= ~((1u << (x - 240)) - 1);
    uint32_t c = sdl_colours[attr & SPRITE_COLOUR];
    if (w & 0xFF00) put_sprite8(rows, x, w >> 8, c);
    if (w & 0x00FF) put_sprite8(rows, x + 8, w & 0xFF, c);
}

// Up to four sprites on line Y, the highest-numbered first so that entry 0 ends up on top.
void RefreshSprites(uint8_t Y) {
    int size = VDPSpriteSize();
    uint32_t mask = select_sprites(Y, size);
    if (!mask) return;
    LineRows rows = line_rows(Y);
    for (int i = 31; i >= 0; i--)
        if (mask & (1u << i)) draw_sprite(rows, Y, i * 4u, size);
}
