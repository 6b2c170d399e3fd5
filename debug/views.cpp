// Pictures of video memory: each view is drawn into a 5-6-5 surface of its own with the palette
// of the line renderers and written as a PNG file (debug/pngfile.h).
#include "views.h"

#include <SDL.h>

#include <cstdio>

#include "outfile.h"
#include "palette.h"
#include "pngfile.h"
#include "zenbo.h"

constexpr int PatternScale = 2; // patterns.png and names.png: the screen's own scale
constexpr int SpriteScale = 4;
constexpr int Swatch = 32;                         // palette.png: one colour's square
constexpr uint8_t GridRGB[3] = {0x60, 0x60, 0x60}; // the lines between cells
constexpr int TextMode = 0, GraphicsII = 2, Multicolour = 3;

// A picture being drawn, in the screen's pixel format.
struct View {
    SDL_Surface *s;
    uint32_t colour[16], grid;
};

static bool view_open(View *v, int w, int h) {
    v->s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (!v->s) return false;
    for (int i = 0; i < 16; i++)
        v->colour[i] = SDL_MapRGB(v->s->format, Palette[i][0], Palette[i][1], Palette[i][2]);
    v->grid = SDL_MapRGB(v->s->format, GridRGB[0], GridRGB[1], GridRGB[2]);
    SDL_FillRect(v->s, nullptr, v->grid);
    return true;
}

// A block of scale x scale picture pixels at (x, y) in VDP colour c.
static void dot(View &v, int x, int y, int scale, uint8_t c) {
    SDL_Rect r = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(scale),
                  static_cast<Uint16>(scale)};
    SDL_FillRect(v.s, &r, v.colour[c & 15]);
}

// Writes the picture to dir/name and frees it; false with *error when it cannot be written.
static bool view_write(View &v, const std::string &dir, const char *name, std::string *error) {
    std::string path = dir + "/" + name;
    bool ok = v.s && PngWrite(path.c_str(), v.s, error);
    if (!v.s) *error = "cannot write '" + path + "': no memory for the picture";
    SDL_FreeSurface(v.s);
    return ok;
}

// ---- Patterns as the screen mode colours them ----

static int cell_width() { return ScrMode == TextMode ? 6 : 8; }

// The colour of pixel px of pattern row `row` of pattern `name` in bank `bank` (graphics II's
// thirds), in the current screen mode. In multicolour `row` is the pattern byte (0-7), whose
// two nibbles colour the left and right four pixels.
static uint8_t pattern_pixel(unsigned name, unsigned bank, unsigned row, int px) {
    uint32_t at = bank * 0x800u + name * 8u + row;
    uint8_t bits = VRAMAt(ChrGen, at);
    if (ScrMode == Multicolour) return px < 4 ? bits >> 4 : bits & 15;
    bool set = (bits >> (7 - px)) & 1;
    if (ScrMode == TextMode) return set ? FGColor : BGColor;
    uint8_t k = ScrMode == GraphicsII ? VRAMAt(ColTab, at) : VRAMAt(ColTab, name >> 3);
    return set ? k >> 4 : k & 15;
}

// patterns.png: 16 patterns a row, 16 rows a bank (three banks in graphics II); a multicolour
// pattern shows all 8 of its bytes, 4 lines each.
static bool write_patterns(const std::string &dir, std::string *error) {
    int banks = ScrMode == GraphicsII ? 3 : 1;
    int cw = cell_width(), ch = ScrMode == Multicolour ? 32 : 8;
    int stepx = cw * PatternScale + 1, stepy = ch * PatternScale + 1;
    View v;
    if (!view_open(&v, 16 * stepx + 1, 16 * banks * stepy + 1))
        return view_write(v, dir, "patterns.png", error);
    for (int bank = 0; bank < banks; bank++)
        for (unsigned n = 0; n < 256; n++) {
            int x0 = 1 + (n % 16) * stepx, y0 = 1 + (bank * 16 + n / 16) * stepy;
            for (int py = 0; py < ch; py++)
                for (int px = 0; px < cw; px++) {
                    unsigned row = ScrMode == Multicolour ? py / 4 : py;
                    dot(v, x0 + px * PatternScale, y0 + py * PatternScale, PatternScale,
                        pattern_pixel(n, bank, row, px));
                }
        }
    return view_write(v, dir, "patterns.png", error);
}

// names.png: every name of the table in its pattern, as the line renderers lay them out.
static bool write_names(const std::string &dir, std::string *error) {
    int cw = cell_width(), cols = ScrMode == TextMode ? 40 : 32;
    View v;
    if (!view_open(&v, cols * cw * PatternScale, VisibleLines * PatternScale))
        return view_write(v, dir, "names.png", error);
    for (int Y = 0; Y < VisibleLines; Y++)
        for (int i = 0; i < cols; i++) {
            unsigned name = VRAMAt(ChrTab, (Y / 8) * cols + i);
            unsigned bank = ScrMode == GraphicsII ? Y / 64 : 0;
            // Multicolour: name row r shows pattern bytes 2(r AND 3) and 2(r AND 3) + 1.
            unsigned row = ScrMode == Multicolour ? (Y / 4) & 7 : Y & 7;
            for (int px = 0; px < cw; px++)
                dot(v, (i * cw + px) * PatternScale, Y * PatternScale, PatternScale,
                    pattern_pixel(name, bank, row, px));
        }
    return view_write(v, dir, "names.png", error);
}

// ---- Sprites ----

static bool write_sprite_patterns(const std::string &dir, std::string *error) {
    int size = VDPSpriteSize(), step = size * SpriteScale + 1;
    View v;
    if (!view_open(&v, 8 * step + 1, 4 * step + 1)) return view_write(v, dir, "sprites.png", error);
    const uint8_t *attrs = VDPSpriteAttrs(), *patterns = VDPSpritePatterns();
    for (int e = 0; e < SPRITE_COUNT; e++) {
        uint8_t name = attrs[e * 4 + 2], colour = attrs[e * 4 + 3] & SPRITE_COLOUR;
        int x0 = 1 + (e % 8) * step, y0 = 1 + (e / 8) * step;
        for (int r = 0; r < size; r++) {
            unsigned bits = VDPSpriteRow(patterns, name, r, size);
            for (int px = 0; px < size; px++)
                dot(v, x0 + px * SpriteScale, y0 + r * SpriteScale, SpriteScale,
                    (bits >> (15 - px)) & 1 ? colour : 1);
        }
    }
    return view_write(v, dir, "sprites.png", error);
}

// The first line and pixel an entry covers, as the sprite renderer places it: a V above
// 256 - size stands above the screen, and the early-clock bit moves it 32 pixels left.
static int sprite_line(uint8_t v, int size) { return (v > 256 - size ? v - 256 : v) + 1; }

// Whether an entry is drawn, and if not why: the terminator and the entries after it are not,
// nor an entry that lies wholly below the 192 lines or left of the screen.
static const char *sprite_shown(int entry, int count, int line, int pixel, int size) {
    if (entry == count) return "no: the terminator";
    if (entry > count) return "no";
    if (line >= VisibleLines) return "no: below the screen";
    if (pixel <= -size) return "no: left of the screen";
    return "yes";
}

static bool write_sprite_table(const std::string &dir, std::string *error) {
    std::string path = dir + "/sprites.txt";
    OutFile out;
    if (!OutFileOpen(&out, path, error)) return false;
    FILE *f = out.f;
    const uint8_t *attrs = VDPSpriteAttrs();
    int size = VDPSpriteSize(), count = VDPSpriteCount(attrs);
    fprintf(f,
            "Sprite attribute table at VRAM $%04X, %dx%d patterns at $%04X; %d %s before the "
            "terminator%s.\n",
            static_cast<unsigned>(attrs - VRAM), size, size,
            static_cast<unsigned>(VDPSpritePatterns() - VRAM), count,
            count == 1 ? "entry" : "entries",
            ScrMode == TextMode ? " (text mode shows no sprites)" : "");
    fprintf(f, "entry    V    H  name  attr  colour  early  line  pixel  shown\n");
    for (int e = 0; e < SPRITE_COUNT; e++) {
        uint8_t b[4];
        for (int i = 0; i < 4; i++)
            b[i] = attrs[e * 4 + i];
        bool early = b[3] & SPRITE_EARLY_CLOCK;
        int line = sprite_line(b[0], size), pixel = b[1] - (early ? 32 : 0);
        fprintf(f, "%5d  $%02X  $%02X   $%02X   $%02X  %6d  %5s  %4d  %5d  %s\n", e, b[0], b[1],
                b[2], b[3], b[3] & SPRITE_COLOUR, early ? "yes" : "no", line, pixel,
                sprite_shown(e, count, line, pixel, size));
    }
    if (ferror(f)) OutFileFailed(&out);
    return OutFileCommit(&out, error);
}

// ---- Palette ----

static bool write_palette(const std::string &dir, std::string *error) {
    View v;
    if (!view_open(&v, 16 * Swatch, Swatch)) return view_write(v, dir, "palette.png", error);
    for (uint8_t c = 0; c < 16; c++)
        dot(v, c * Swatch, 0, Swatch, c);
    return view_write(v, dir, "palette.png", error);
}

bool ViewsWrite(const char *dir, std::string *error) {
    if (!VRAM) {
        *error = "no machine is loaded";
        return false;
    }
    std::string d = dir;
    return write_patterns(d, error) && write_names(d, error) && write_sprite_patterns(d, error) &&
           write_sprite_table(d, error) && write_palette(d, error);
}
