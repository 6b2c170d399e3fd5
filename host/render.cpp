// The picture: the VDP's 16 colours mapped into the host surface, the surface lock around each
// drawn line, one line renderer per screen mode and the sprite renderer. VDP line Y lands on
// surface rows TopRows + 2Y and TopRows + 2Y + 1, each VDP pixel as a 2x2 block: the 32-bit
// value of its colour (the 16-bit pixel twice) at byte 4X of both rows. Rows 0-15 and 400-419
// are never written: both hosts start with a surface cleared to black, so these bands stay
// black for the whole run.
//
// A line is drawn eight pixels at a time from a pattern byte and its two colours through a
// table of lane masks, each group stored to both rows, then its sprites over it. Each line's
// sprite selection is kept from frame to frame until the attribute table or the sprite size
// changes. Every table is read through VRAMTable, so no register value reads outside the 16 KB.
#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "machine.h"
#include "sdlhost.h"
#include "zenbo.h"

// ---- Once for every host ----

const char sdl_title[16] = "Kestrix v0.41";

int InitMachine() { return init_sdl() == 0 ? 1 : 0; }

void TrashMachine() {
    if (Verbose) MachinePrint("Shutting down...\n");
}

SDL_Surface *sdl_screen;
SDL_Surface *sdl_state_surface() { return sdl_screen; }
uint32_t sdl_colours[16];

// A new surface or palette: whatever the surface holds, no line of it is kept.
void sdl_setpalette() {
    MachinePrint("set_palette\n");
    sdl_picture_changed();
    if (!sdl_screen) return;
    for (int i = 0; i < 16; i++) {
        uint32_t v = SDL_MapRGB(sdl_screen->format, Palette[i][0], Palette[i][1], Palette[i][2]);
        sdl_colours[i] = v + (v << 16);
    }
}

// A surface that cannot be locked is not drawn into; the caller skips the line.
int sdl_lock_screen() { return sdl_screen && SDL_LockSurface(sdl_screen) == 0; }

void sdl_unlock_screen() { SDL_UnlockSurface(sdl_screen); }

// ---- Keeping the picture ----

// What a line's picture is drawn from besides video memory: the registers and what the chip
// made of them, the colours' pixel values and the surface itself.
// Compared as bytes: every byte is a field.
struct DrawnFrom {
    uint8_t vdp[8];
    uint8_t mode, fg, bg, unused;
    uint32_t bases[5]; // ChrTab, ColTab, ChrGen, SprTab, SprGen
    uint32_t colours[16];
    const SDL_Surface *screen;
    const void *pixels;
    int32_t pitch, unused2;
};
static_assert(sizeof(DrawnFrom) == 12 + 20 + 64 + 2 * sizeof(void *) + 8, "no padding");

static DrawnFrom drawn_from_now() {
    DrawnFrom d{};
    memcpy(d.vdp, VDP, sizeof d.vdp);
    d.mode = ScrMode, d.fg = FGColor, d.bg = BGColor;
    const uint32_t bases[5] = {ChrTab, ColTab, ChrGen, SprTab, SprGen};
    memcpy(d.bases, bases, sizeof bases);
    memcpy(d.colours, sdl_colours, sizeof d.colours);
    d.screen = sdl_screen;
    d.pixels = sdl_screen->pixels;
    d.pitch = sdl_screen->pitch;
    return d;
}

// The machine the kept picture was drawn from, and the lines whose surface rows hold it: each
// such line's rows are what drawing it from that machine gives. A line is drawn again only when
// the machine differs or its rows do not hold it. The machine is taken at the end of a drawn
// frame whose every line was drawn from it, unchanged. Nothing is held at the start.
static DrawnFrom Kept;
static uint8_t KeptVRAM[VRAMSize];
static bool RowsHold[VisibleLines]; // index = VDP line
// The current drawn frame: whether the machine was found as kept at its first line, the change
// count then, the lines drawn or kept since, whether keeping was allowed at every one of them,
// and whether the surface is locked for the rest.
static bool FrameAsKept;
static bool FrameAllowed;
static uint32_t FrameChanges;
static int FrameLines;
static bool FrameLocked;

// The debugger may write video memory in the middle of a frame without counting it: while it
// steps, no picture is kept, nor taken from a frame it ran in. It is on at the start of every
// line period in which it runs (only a run's start, which the change count marks, or its own
// stop turns it on). The checked loop's callbacks (scripts, breakpoints, the profile, the
// coverage and the lint) count every direct write of video memory (VDPChanged) as the ports do,
// so pictures are kept while they run.
static bool keeping_allowed() { return !CPU.TraceOn; }

static bool as_kept() {
    if (!keeping_allowed()) return false;
    const DrawnFrom now = drawn_from_now();
    return memcmp(&now, &Kept, sizeof now) == 0 && memcmp(VRAM, KeptVRAM, VRAMSize) == 0;
}

static void forget_line(uint8_t Y) {
    if (Y < VisibleLines) RowsHold[Y] = false;
}

void sdl_picture_changed() {
    memset(RowsHold, 0, sizeof RowsHold);
    VDPChanged();
}

void sdl_draw_line(uint8_t Y) {
    if (!sdl_screen) return;
    if (Y == 0) {
        FrameAsKept = as_kept();
        FrameChanges = VDPChanges;
        FrameLines = 0;
        FrameAllowed = true;
    }
    FrameAllowed &= keeping_allowed();
    const bool asKept = FrameAsKept && VDPChanges == FrameChanges && FrameAllowed;
    if (!(asKept && RowsHold[Y])) {
        // A line is drawn only into a surface that could be locked, once for the frame.
        if (!FrameLocked && !(FrameLocked = sdl_lock_screen())) return;
        SCR[ScrMode].Refresh(Y);
        RowsHold[Y] = asKept;
    }
    FrameLines++;
}

void sdl_release_screen() {
    if (FrameLocked) sdl_unlock_screen();
    FrameLocked = false;
}

void sdl_frame_drawn() {
    sdl_release_screen();
    const bool whole = FrameLines == VisibleLines && VDPChanges == FrameChanges && FrameAllowed;
    if (whole && !FrameAsKept && sdl_screen && keeping_allowed()) {
        Kept = drawn_from_now();
        memcpy(KeptVRAM, VRAM, VRAMSize);
        memset(RowsHold, 1, sizeof RowsHold);
    }
    FrameAsKept = false;
    FrameLines = 0;
}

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

// Four pixel values side by side: GCC and Clang keep one in a 128-bit vector register where
// the host has them, and split it into plain words where it has not. SurfaceLanes4 is the same
// at any byte address, for the surface, whose rows need not be aligned.
typedef uint32_t Lanes4 __attribute__((vector_size(16)));
typedef uint32_t SurfaceLanes4 __attribute__((vector_size(16), aligned(1), may_alias));

static inline Lanes4 splat(uint32_t v) { return Lanes4{v, v, v, v}; }
static inline Lanes4 load4(const uint8_t *p) { return *reinterpret_cast<const SurfaceLanes4 *>(p); }
static inline void store4(uint8_t *p, Lanes4 v) { *reinterpret_cast<SurfaceLanes4 *>(p) = v; }

// All ones in the lane of each VDP pixel whose pattern bit is set, leftmost pixel (bit 7) first;
// index = pattern byte.
struct alignas(32) PixelLanes {
    uint32_t lane[8];
};

static constexpr std::array<PixelLanes, 256> make_pattern_lanes() {
    std::array<PixelLanes, 256> t{};
    for (int p = 0; p < 256; p++)
        for (int k = 0; k < 8; k++)
            t[p].lane[k] = (p & (0x80 >> k)) ? 0xFFFFFFFFu : 0;
    return t;
}
static constexpr std::array<PixelLanes, 256> PatternLanes = make_pattern_lanes();
static_assert(PatternLanes[0x80].lane[0] == 0xFFFFFFFFu && PatternLanes[0x80].lane[1] == 0);
static_assert(PatternLanes[0x01].lane[7] == 0xFFFFFFFFu && PatternLanes[0x01].lane[6] == 0);

// The masks of pattern byte p for its left and right four pixels.
static inline Lanes4 left_mask(unsigned p) {
    return *reinterpret_cast<const Lanes4 *>(PatternLanes[p].lane);
}
static inline Lanes4 right_mask(unsigned p) {
    return *reinterpret_cast<const Lanes4 *>(PatternLanes[p].lane + 4);
}

// VDP pixels x..x+7 from their values, on both rows.
static inline void put_lanes(const LineRows &rows, int x, Lanes4 left, Lanes4 right) {
    store4(rows.top + 4 * x, left);
    store4(rows.top + 4 * x + 16, right);
    store4(rows.bottom + 4 * x, left);
    store4(rows.bottom + 4 * x + 16, right);
}

// A colour byte's two colours as four lanes each: its low nibble's colour (clear pattern bits)
// and the difference from it to its high nibble's (set bits).
struct ColourPair {
    Lanes4 clear, flip;
};

// The pair of every colour byte from sdl_colours; index = colour byte. Made again whenever
// sdl_colours differs from the copy it was made from; both start all zero, which agree.
static ColourPair ColourPairs[256];
static uint32_t ColourPairsFrom[16];

static const ColourPair *colour_pairs() {
    if (memcmp(ColourPairsFrom, sdl_colours, sizeof ColourPairsFrom) != 0) {
        memcpy(ColourPairsFrom, sdl_colours, sizeof ColourPairsFrom);
        for (int k = 0; k < 256; k++)
            ColourPairs[k] = {splat(sdl_colours[k & 15]),
                              splat(sdl_colours[k & 15] ^ sdl_colours[k >> 4])};
    }
    return ColourPairs;
}

// VDP pixels x..x+7 of pattern byte p in the colours of a pair.
static inline void put_pattern(const LineRows &rows, int x, unsigned p, const ColourPair &c) {
    put_lanes(rows, x, c.clear ^ (c.flip & left_mask(p)), c.clear ^ (c.flip & right_mask(p)));
}

// VDP pixels x..x+n-1, n a multiple of 8, in one colour.
static void fill_pixels(const LineRows &rows, int x, int n, uint32_t c) {
    Lanes4 v = splat(c);
    for (int i = x; i < x + n; i += 8)
        put_lanes(rows, i, v, v);
}

// The display-disabled line: the backdrop over the full width, no sprites. Returns 1 when
// the line was blanked.
static int blank_line(const LineRows &rows) {
    if (VDP[1] & R1_ENABLE) return 0;
    fill_pixels(rows, 0, 256, sdl_colours[BGColor]);
    return 1;
}

static void draw_sprites(const LineRows &rows, uint8_t Y);

// ---- Line renderers ----

// What a line reads from each table lies inside the span VRAMTable keeps inside VRAM: 24 rows of
// 40 names, 256 names of 8 pattern bytes, a colour byte per 8 names, three banks of 0x800.
static_assert(24 * 40 <= NAME_SPAN && 256 * 8 <= PATTERN_SPAN && 256 / 8 <= COLOUR_SPAN &&
              3 * 0x800 <= GRAPHICS2_SPAN && SPRITE_COUNT * 4 <= SPRITE_ATTR_SPAN);

// Text: 8 backdrop pixels, 40 characters of 6 pixels (pattern bits 7-2), 8 backdrop pixels.
void RefreshLine0(uint8_t Y) {
    LineRows rows = line_rows(Y);
    forget_line(Y);
    if (blank_line(rows)) return;
    const uint32_t bg = sdl_colours[BGColor];
    const ColourPair text = {splat(bg), splat(bg ^ sdl_colours[FGColor])};
    const uint8_t *names = VRAMTable(ChrTab, NAME_SPAN) + (Y >> 3) * 40;
    const uint8_t *patterns = VRAMTable(ChrGen, PATTERN_SPAN) + (Y & 7);
    fill_pixels(rows, 0, 8, bg);
    // Each character is stored eight pixels wide; the two past its six are drawn again by the
    // next character, and those of the last by the right border.
    for (int i = 0; i < 40; i++)
        put_pattern(rows, 8 + 6 * i, patterns[names[i] * 8], text);
    fill_pixels(rows, 248, 8, bg);
}

// Graphics I: one colour byte for each group of 8 consecutive names.
void RefreshLine1(uint8_t Y) {
    LineRows rows = line_rows(Y);
    forget_line(Y);
    if (blank_line(rows)) return;
    const uint8_t *names = VRAMTable(ChrTab, NAME_SPAN) + (Y >> 3) * 32;
    const uint8_t *patterns = VRAMTable(ChrGen, PATTERN_SPAN) + (Y & 7);
    const uint8_t *colours = VRAMTable(ColTab, COLOUR_SPAN);
    const ColourPair *pairs = colour_pairs();
    for (int i = 0; i < 32; i++) {
        unsigned n = names[i];
        put_pattern(rows, 8 * i, patterns[n * 8], pairs[colours[n >> 3]]);
    }
    draw_sprites(rows, Y);
}

// Graphics II: each third of the screen has its own 0x800-byte bank of patterns and of colours,
// with a colour byte for every pattern row.
void RefreshLine2(uint8_t Y) {
    LineRows rows = line_rows(Y);
    forget_line(Y);
    if (blank_line(rows)) return;
    const uint8_t *names = VRAMTable(ChrTab, NAME_SPAN) + (Y >> 3) * 32;
    uint32_t bank = (Y >> 6) * 0x800u + (Y & 7);
    const uint8_t *patterns = VRAMTable(ChrGen, GRAPHICS2_SPAN) + bank;
    const uint8_t *colours = VRAMTable(ColTab, GRAPHICS2_SPAN) + bank;
    const ColourPair *pairs = colour_pairs();
    for (int i = 0; i < 32; i++) {
        unsigned j = names[i] * 8u;
        put_pattern(rows, 8 * i, patterns[j], pairs[colours[j]]);
    }
    draw_sprites(rows, Y);
}

// Multicolour: each name's pattern bytes hold two 4x4 colour blocks side by side; name row r
// uses bytes 2(r AND 3) and the one after it, four lines each.
void RefreshLine3(uint8_t Y) {
    LineRows rows = line_rows(Y);
    forget_line(Y);
    if (blank_line(rows)) return;
    const uint8_t *names = VRAMTable(ChrTab, NAME_SPAN) + (Y >> 3) * 32;
    const uint8_t *patterns = VRAMTable(ChrGen, PATTERN_SPAN) + ((Y >> 2) & 7);
    const ColourPair *pairs = colour_pairs();
    for (int i = 0; i < 32; i++) {
        const ColourPair &c = pairs[patterns[names[i] * 8u]];
        put_lanes(rows, 8 * i, c.clear ^ c.flip, c.clear);
    }
    draw_sprites(rows, Y);
}

// ---- Sprites ----

constexpr int SPRITES_PER_LINE = 4;

// The top line a sprite's vertical position stands for: values above 256 - size are negative.
static int sprite_top(uint8_t v, int size) { return v > 256 - size ? v - 256 : v; }

// The entries drawn on line Y as a bit mask over entry numbers: the first four found before
// the terminator that cover the line. Colour plays no part, so a transparent sprite takes a
// place.
static uint32_t select_sprites(const uint8_t *attrs, uint8_t Y, int size) {
    uint32_t mask = 0;
    int found = 0, count = VDPSpriteCount(attrs);
    for (int i = 0; i < count && found < SPRITES_PER_LINE; i++) {
        int y = sprite_top(attrs[i * 4], size);
        if (y < Y && Y <= y + size) {
            mask |= 1u << i;
            found++;
        }
    }
    return mask;
}

// Each line's selection is kept until the attribute table or the sprite size changes. A change
// is seen by comparing the table with a copy, however VRAM was written (ports, a restored
// state, a debugger), and counted; a line whose selection was made before the latest change
// is selected again when it is drawn. The count never wraps.
static uint8_t SelectedFrom[SPRITE_ATTR_SPAN]; // the table as of the latest change
static int SelectedSize;                       // the size then; 0 before the first line
static uint64_t TableChanges;
static uint64_t LineSelectedAt[256]; // TableChanges when the line was selected; index = Y
static uint32_t LineSprites[256];    // that selection; index = Y

static uint32_t line_sprites(uint8_t Y, int size) {
    const uint8_t *attrs = VDPSpriteAttrs();
    if (attrs[0] == SPRITE_END) return 0; // no sprite on any line, whatever was selected before
    if (size != SelectedSize || memcmp(attrs, SelectedFrom, SPRITE_ATTR_SPAN) != 0) {
        memcpy(SelectedFrom, attrs, SPRITE_ATTR_SPAN);
        SelectedSize = size;
        TableChanges++;
    }
    if (LineSelectedAt[Y] != TableChanges) {
        LineSprites[Y] = select_sprites(attrs, Y, size);
        LineSelectedAt[Y] = TableChanges;
    }
    return LineSprites[Y];
}

// VDP pixels x..x+7 from the pattern bits 7-0 of p, set bits only, in colour c, where the run
// crosses an edge of the line: pixel by pixel, only those inside 0..255.
[[gnu::noinline]] static void put_sprite8_clipped(const LineRows &rows, int x, unsigned p,
                                                  uint32_t c) {
    for (int k = 0; k < 8; k++)
        if ((p & (0x80u >> k)) && x + k >= 0 && x + k < 256) {
            memcpy(rows.top + 4 * (x + k), &c, 4);
            memcpy(rows.bottom + 4 * (x + k), &c, 4);
        }
}

// The same for any x: a run inside the line is blended through the lane masks, from the top
// row, whose pixels the bottom row repeats.
static inline void put_sprite8(const LineRows &rows, int x, unsigned p, uint32_t c) {
    if (x < 0 || x > 248) return put_sprite8_clipped(rows, x, p, c);
    Lanes4 left = load4(rows.top + 4 * x), right = load4(rows.top + 4 * x + 16), v = splat(c);
    put_lanes(rows, x, left ^ ((left ^ v) & left_mask(p)), right ^ ((right ^ v) & right_mask(p)));
}

// One attribute entry on line Y.
static void draw_sprite(const LineRows &rows, uint8_t Y, const uint8_t *entry,
                        const uint8_t *patterns, int size) {
    uint8_t attr = entry[3];
    int x = entry[1] - ((attr & SPRITE_EARLY_CLOCK) ? 32 : 0);
    if (x <= -size || !(attr & SPRITE_COLOUR)) return;
    unsigned w = VDPSpriteRow(patterns, entry[2], Y - sprite_top(entry[0], size) - 1, size);
    uint32_t c = sdl_colours[attr & SPRITE_COLOUR];
    if (w & 0xFF00) put_sprite8(rows, x, w >> 8, c);
    if (w & 0x00FF) put_sprite8(rows, x + 8, w & 0xFF, c);
}

// Up to four sprites on line Y, the highest-numbered first so that entry 0 ends up on top.
static void draw_sprites(const LineRows &rows, uint8_t Y) {
    int size = VDPSpriteSize();
    uint32_t mask = line_sprites(Y, size);
    if (!mask) return;
    const uint8_t *attrs = VDPSpriteAttrs(), *patterns = VDPSpritePatterns();
    while (mask) {
        int i = 31 - __builtin_clz(mask);
        draw_sprite(rows, Y, attrs + i * 4, patterns, size);
        mask &= ~(1u << i);
    }
}

// Drawn over whatever the two rows hold, each row from its own pixels.
void RefreshSprites(uint8_t Y) {
    LineRows rows = line_rows(Y);
    forget_line(Y);
    draw_sprites({rows.top, rows.top}, Y);
    draw_sprites({rows.bottom, rows.bottom}, Y);
}
