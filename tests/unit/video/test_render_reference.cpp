// The line renderers against a plain reference that works out every pixel on its own from the
// chip's description: random video memory and registers in every mode with sprites on, the
// registers and tables changed between lines (through the ports, through VDPOut and by writing
// VRAM directly), on surfaces of several pitches and pixel formats. Each frame's whole surface,
// row padding and the undrawn bands included, must match byte for byte.
#include <algorithm>
#include <random>
#include <string>

#include "video_fixture.h"

namespace {

// The register bits that form each table base, as the chip applies them in each mode; index =
// mode (0 text, 1 graphics I, 2 graphics II, 3 multicolour).
constexpr uint8_t kNameMask[4] = {0x7F, 0x0F, 0x7F, 0x7F};    // R2, units of 0x400
constexpr uint8_t kColourMask[4] = {0x00, 0xFF, 0x80, 0x00};  // R3, units of 0x40
constexpr uint8_t kPatternMask[4] = {0x7F, 0x07, 0x3C, 0x3F}; // R4, units of 0x800
constexpr uint8_t kSpriteMask[4] = {0x00, 0x7F, 0xFF, 0xFF};  // R5, units of 0x80

// R0 and R1 mode bits that select each mode; index = mode.
constexpr uint8_t kModeR0[4] = {0x00, 0x00, 0x02, 0x00};
constexpr uint8_t kModeR1[4] = {0x10, 0x00, 0x00, 0x08};

// A VRAM byte at any address, wrapped to the chip's 14 bits.
uint8_t at(uint32_t a) { return VRAM[a & 0x3FFF]; }

// The colour index of VDP pixel x of line Y, drawn by the sprites of mode `mode` (1-3) on line
// Y, or -1 where no sprite pixel shows. The lowest-numbered of the first four entries that
// cover the line and have a set pixel there wins; colour 0 is transparent.
int reference_sprite(int mode, int Y, int x) {
    uint32_t attrs = (VDP[5] & kSpriteMask[mode]) * 0x80u, patterns = (VDP[6] & 0x3F) * 0x800u;
    int size = (VDP[1] & 0x02) ? 16 : 8, found = 0;
    for (int i = 0; i < 32 && found < 4; i++) {
        uint32_t e = attrs + 4 * i;
        int v = at(e);
        if (v == 208) break;
        int top = v > 256 - size ? v - 256 : v;
        if (!(top < Y && Y <= top + size)) continue;
        found++;
        int colour = at(e + 3) & 15;
        int left = at(e + 1) - ((at(e + 3) & 0x80) ? 32 : 0);
        int k = x - left, row = Y - top - 1;
        if (colour == 0 || k < 0 || k >= size) continue;
        uint8_t name = at(e + 2);
        uint8_t bits = size == 8 ? at(patterns + name * 8 + row)
                                 : at(patterns + (name & 0xFC) * 8 + row + (k >= 8 ? 16 : 0));
        if (bits & (0x80 >> (k & 7))) return colour;
    }
    return -1;
}

// Line Y as the chip draws it in mode `mode` with the registers and VRAM as they stand.
Line reference_line(int mode, int Y) {
    Line l;
    int fg = VDP[7] >> 4, bg = VDP[7] & 15;
    if (!(VDP[1] & 0x40)) return line_of(static_cast<uint8_t>(bg));
    uint32_t names = (VDP[2] & kNameMask[mode]) * 0x400u;
    uint32_t colours = (VDP[3] & kColourMask[mode]) * 0x40u;
    uint32_t patterns = (VDP[4] & kPatternMask[mode]) * 0x800u;
    for (int x = 0; x < 256; x++) {
        int c;
        if (mode == 0) {
            int i = (x - 8) / 6, bit = 7 - (x - 8) % 6;
            c = bg;
            if (x >= 8 && x < 248) {
                uint8_t p = at(patterns + at(names + (Y >> 3) * 40 + i) * 8 + (Y & 7));
                c = (p >> bit) & 1 ? fg : bg;
            }
        } else {
            uint8_t n = at(names + (Y >> 3) * 32 + x / 8);
            uint8_t p, k;
            if (mode == 1) {
                p = at(patterns + n * 8 + (Y & 7));
                k = at(colours + n / 8);
            } else if (mode == 2) {
                uint32_t j = (Y / 64) * 0x800 + n * 8 + (Y & 7);
                p = at(patterns + j);
                k = at(colours + j);
            } else {
                k = at(patterns + n * 8 + ((Y >> 2) & 7));
                p = 0xF0; // left four pixels in the high nibble's colour
            }
            c = (p >> (7 - x % 8)) & 1 ? k >> 4 : k & 15;
            int s = reference_sprite(mode, Y, x);
            if (s >= 0) c = s;
        }
        l[x] = static_cast<uint8_t>(c);
    }
    return l;
}

// One surface to draw on: its rows pitch bytes apart, in a format given by its masks.
struct SurfaceCase {
    int pitch;
    uint32_t r, g, b;
    const char *what;
};

constexpr SurfaceCase kSurfaces[] = {
    {1024, 0xF800, 0x07E0, 0x001F, "5-6-5, rows back to back"},
    {1026, 0xF800, 0x07E0, 0x001F, "5-6-5, rows 2 bytes apart"},
    {1031, 0xF800, 0x07E0, 0x001F, "5-6-5, an odd pitch"},
    {1030, 0x7C00, 0x03E0, 0x001F, "5-5-5, rows 6 bytes apart"},
    {1152, 0xF800, 0x07E0, 0x001F, "5-6-5, rows 128 bytes apart"},
};

constexpr uint8_t kFill = 0x5A; // what every surface byte holds before drawing

class RenderReference : public VideoTest {
  protected:
    std::mt19937 rng{20260101};
    int mode = 0;

    unsigned below(unsigned n) { return static_cast<unsigned>(rng() % n); }
    uint8_t byte() { return static_cast<uint8_t>(rng()); }

    // R1 for the current mode: display mostly on, either sprite size, the other bits random.
    uint8_t r1_value() {
        uint8_t r1 = static_cast<uint8_t>((byte() & 0xA3) | kModeR1[mode]);
        return below(8) ? r1 | 0x40 : r1;
    }

    // R0 and R1 selecting mode m, the bits without effect random.
    void set_mode(int m) {
        mode = m;
        VDPOut(0, static_cast<uint8_t>((byte() & 0xF1) | kModeR0[m]));
        VDPOut(1, r1_value());
        ASSERT_EQ(ScrMode, m);
    }

    static std::string hex_registers() {
        std::string text;
        for (uint8_t v : VDP)
            text += hex4(v).substr(4) + " ";
        return text;
    }

    uint32_t sprite_table() const { return (VDP[5] & kSpriteMask[mode]) * 0x80u; }

    // Sprite attributes that crowd lines, straddle the edges and wrap: a V near a few rows or
    // near the top wrap, X near both edges, early clock and colour 0 often, a terminator
    // somewhere or nowhere.
    void crowd_sprites() {
        uint32_t t = sprite_table();
        int end = below(3) ? below(33) : 32;
        int row = below(200);
        for (int i = 0; i < 32; i++) {
            uint32_t e = t + 4 * i;
            uint8_t v;
            switch (below(4)) {
            case 0: v = byte(); break;
            case 1: v = static_cast<uint8_t>(240 + below(16)); break;
            default: v = static_cast<uint8_t>(row + below(6)); break;
            }
            if (v == 208) v = 209;
            uint8_t x =
                below(2) ? byte() : static_cast<uint8_t>(below(2) ? below(20) : 236 + below(20));
            uint8_t attr = static_cast<uint8_t>((below(2) ? 0x80 : 0) | (below(5) ? below(16) : 0));
            poke(e, {i == end ? uint8_t(208) : v, x, byte(), attr});
        }
    }

    // A new frame's state: random VRAM and every register written, the sprites crowded or
    // not; or the last frame's tables again with only R1 written anew (sprite size, enable); or
    // the last frame's state unchanged.
    void new_frame(int frame) {
        switch (frame == 0 ? 0 : below(4)) {
        case 0:
        case 1:
            for (auto &b : vram)
                b = byte();
            for (uint8_t r = 2; r < 8; r++)
                VDPOut(r, byte());
            set_mode(below(4));
            if (below(2)) crowd_sprites();
            break;
        case 2: VDPOut(1, r1_value()); break;
        default: break;
        }
    }

    // One change between two lines, of the kinds a program makes (or a test or debugger does).
    // Returns true for a direct write of video memory, which the ports do not see.
    bool change_something() {
        switch (below(7)) {
        case 0: vram[below(VRAMSize)] = byte(); return true;
        case 1:
            vram[(sprite_table() + 4 * below(32)) & VRAMMask] = below(4) ? byte() : 208;
            return true;
        case 2: { // a sprite moved through the ports
            uint32_t a = (sprite_table() + 4 * below(32) + below(4)) & VRAMMask;
            VDPCtrlOut(static_cast<uint8_t>(a));
            VDPCtrlOut(static_cast<uint8_t>(0x40 | (a >> 8)));
            VDPDataOut(byte());
            break;
        }
        case 3: VDPOut(1, r1_value()); break; // enable and sprite size
        case 4: VDPOut(static_cast<uint8_t>(2 + below(6)), byte()); break;
        case 5: set_mode(below(4)); break;
        default: VDPOut(1, static_cast<uint8_t>(VDP[1] | 0x18)); break; // M1 and M2: no mode
        }
        return false;
    }

    // Line Y as the reference draws it into want, and whether got holds the same there.
    ::testing::AssertionResult line_as_reference(const SurfaceCase &sc, std::vector<uint8_t> &got,
                                                 std::vector<uint8_t> &want, int Y) {
        Line line = reference_line(mode, Y);
        size_t first = static_cast<size_t>(TopRows + 2 * Y) * sc.pitch;
        for (int r = 0; r < 2; r++)
            for (int x = 0; x < ScreenWidth; x++) {
                uint16_t v = colour(line[x / 2]);
                memcpy(&want[first + r * sc.pitch + 2 * x], &v, 2);
            }
        if (memcmp(&got[first], &want[first], 2 * sc.pitch) == 0)
            return ::testing::AssertionSuccess();
        size_t i = first;
        while (got[i] == want[i])
            i++;
        return ::testing::AssertionFailure()
               << sc.what << ", line " << Y << " in mode " << mode << " (R0-R7 " << hex_registers()
               << "): first difference in row " << (i - first) / sc.pitch << " at byte "
               << (i - first) % sc.pitch << ", colour at that pixel "
               << int(line[((i - first) % sc.pitch) / 4]);
    }
};

// Frames as the scheduler draws them (sdl_draw_line, sdl_frame_drawn), which keep the rows of a
// line that nothing changed since they were drawn: after every line, its rows are what the
// reference draws from the machine as it stands then. Most frames change nothing; others change
// video memory directly between frames (as a front end may), write through the ports or
// VDPOut, or write video memory directly in the middle of a frame with the count of changes
// moved on (as every start of a run moves it after a debugger's write), or replace the picture
// (as a loaded state does), or change it directly while the checked loop or the debugger runs.
TEST_F(RenderReference, KeptLinesAsTheChipDrawsThem) {
    for (const SurfaceCase &sc : kSurfaces) {
        std::vector<uint8_t> got(sc.pitch * ScreenHeight), want(got.size(), kFill);
        use_surface(SDL_CreateRGBSurfaceFrom(got.data(), ScreenWidth, ScreenHeight, 16, sc.pitch,
                                             sc.r, sc.g, sc.b, 0));
        std::fill(got.begin(), got.end(), kFill);
        // A byte of a table the picture shows, written directly.
        auto shown_byte_written = [&] {
            vram[(below(2) ? VRAMTable(ChrTab, NAME_SPAN) - VRAM + below(768)
                           : VRAMTable(ChrGen, PATTERN_SPAN) - VRAM + below(2048)) &
                 VRAMMask] = byte();
        };
        int kept = 0;        // frames that drew no line at all
        int keptChecked = 0; // of those, frames run whole in the checked loop
        for (int frame = 0; frame < 150; frame++) {
            switch (frame == 0 ? 0 : below(8)) {
            case 0: new_frame(0); break;
            case 1: change_something(); break;
            case 2: shown_byte_written(); break;
            case 3: // a state's picture over the surface
                for (int r = TopRows; r < TopRows + 2 * VisibleLines; r++)
                    std::fill_n(got.begin() + r * sc.pitch, 2 * ScreenWidth, 0x33);
                sdl_picture_changed();
                break;
            default: break; // nothing changed
            }
            bool changes = below(3) == 0;
            // Some frames have the debugger stepping for a while, whose direct writes of video
            // memory are not counted: no picture drawn meanwhile may be kept. Others have the
            // checked loop on for a while, whose callbacks (a script's, a watchpoint's) write
            // video memory directly and count it, as every such write does; others run whole in
            // the checked loop, where unchanged frames are kept.
            const int window = below(8);
            int windowFrom = window <= 1 ? static_cast<int>(below(VisibleLines)) : -1;
            int windowTo = windowFrom + static_cast<int>(below(40));
            if (window == 2 || window == 3) windowFrom = 0, windowTo = VisibleLines;
            for (int Y = 0; Y < VisibleLines; Y++) {
                if (Y == windowFrom) (window == 0 ? CPU.TraceOn : Checked6502) = 1;
                if (window <= 1 && Y >= windowFrom && Y < windowTo && below(4) == 0) {
                    shown_byte_written();
                    if (window == 1) VDPChanged();
                }
                if (Y == windowTo) Checked6502 = CPU.TraceOn = 0;
                if (changes && below(40) == 0 && change_something()) VDPChanged();
                ASSERT_EQ(ScrMode, mode);
                sdl_draw_line(static_cast<uint8_t>(Y));
                ASSERT_TRUE(line_as_reference(sc, got, want, Y)) << "frame " << frame;
            }
            if (surface->locked == 0) kept++;
            if (surface->locked == 0 && (window == 2 || window == 3)) keptChecked++;
            sdl_frame_drawn();
            Checked6502 = CPU.TraceOn = 0;
            ASSERT_EQ(surface->locked, 0) << "the frame's lock is given back";
            ASSERT_TRUE(got == want)
                << sc.what << ", frame " << frame << ": a byte outside the drawn rows was written";
        }
        EXPECT_GT(kept, 10) << sc.what << ": unchanged frames are kept";
        EXPECT_GT(keptChecked, 0) << sc.what << ": also while the checked loop runs";
    }
}

TEST_F(RenderReference, EveryLineAsTheChipDrawsIt) {
    for (const SurfaceCase &sc : kSurfaces) {
        std::vector<uint8_t> got(sc.pitch * ScreenHeight), want(got.size(), kFill);
        use_surface(SDL_CreateRGBSurfaceFrom(got.data(), ScreenWidth, ScreenHeight, 16, sc.pitch,
                                             sc.r, sc.g, sc.b, 0));
        std::fill(got.begin(), got.end(), kFill);
        for (int frame = 0; frame < 60; frame++) {
            new_frame(frame);
            for (int Y = 0; Y < VisibleLines; Y++) {
                if (below(6) == 0) change_something();
                ASSERT_EQ(ScrMode, mode);
                Line line = reference_line(mode, Y);
                SCR[ScrMode].Refresh(static_cast<uint8_t>(Y));
                size_t first = static_cast<size_t>(TopRows + 2 * Y) * sc.pitch;
                for (int r = 0; r < 2; r++)
                    for (int x = 0; x < ScreenWidth; x++) {
                        uint16_t v = colour(line[x / 2]);
                        memcpy(&want[first + r * sc.pitch + 2 * x], &v, 2);
                    }
                if (memcmp(&got[first], &want[first], 2 * sc.pitch) == 0) continue;
                size_t i = first;
                while (got[i] == want[i])
                    i++;
                FAIL() << sc.what << ", frame " << frame << ", line " << Y << " in mode " << mode
                       << " (R0-R7 " << hex_registers() << "): first difference in row "
                       << (i - first) / sc.pitch << " at byte " << (i - first) % sc.pitch
                       << ", colour at that pixel " << int(line[((i - first) % sc.pitch) / 4]);
            }
            ASSERT_TRUE(got == want)
                << sc.what << ", frame " << frame << ": a byte outside the drawn rows was written";
        }
    }
}

} // namespace
