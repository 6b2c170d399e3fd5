// The sprite renderer: selection of up to four sprites per line, drawing order, vertical and
// horizontal placement with clipping, the early clock and the 16x16 pattern layout.
#include "video_fixture.h"

namespace {

constexpr uint32_t ATTR = 0x1B00; // R5 = 0x36
constexpr uint32_t PATS = 0x3800; // R6 = 0x07
constexpr uint8_t BACK = 14;      // the background every case draws over

// Sprite pattern names; each has 32 bytes so that it serves both sizes.
enum : uint8_t {
    SOLID = 0x00,  // every pixel set
    DIAG = 0x04,   // row r has only pixel r set, in both sizes
    BITS = 0x08,   // 16x16: every row 0x000A (pixels 12 and 14)
    EDGES = 0x0C,  // 8x8: every row 0x81 (pixels 0 and 7)
    HALVES = 0x10, // 16x16: every row 0xC003 (pixels 0, 1, 14, 15); 8x8 name 0x13: 0x03
    LEFT4 = 0x14,  // 8x8: every row 0xF0
};

constexpr uint8_t R8 = 0x40, R16 = 0x42;

struct Span {
    int x, n;
};

struct Sprite {
    uint8_t v, x, name, attr;
};

class Sprites : public VideoTest {
  protected:
    void SetUp() override {
        VideoTest::SetUp();
        graphics1();
        VDPOut(3, 0x80); // colours 0x2000: names 0-7 on colour BACK
        VDPOut(4, 0x01); // patterns 0x0800, all clear
        VDPOut(5, ATTR / 0x80);
        VDPOut(6, PATS / 0x800);
        poke(0x2000, {BACK});
        fill(PATS + SOLID * 8, 32, 0xFF);
        for (int r = 0; r < 8; r++) {
            poke(PATS + DIAG * 8 + r, {uint8_t(0x80 >> r)});
            poke(PATS + DIAG * 8 + 24 + r, {uint8_t(0x80 >> r)});
        }
        fill(PATS + BITS * 8 + 16, 16, 0x0A);
        fill(PATS + EDGES * 8, 8, 0x81);
        fill(PATS + HALVES * 8, 16, 0xC0);
        fill(PATS + HALVES * 8 + 16, 16, 0x03);
        fill(PATS + LEFT4 * 8, 8, 0xF0);
        poke(ATTR, {0xD0});
    }

    void table(const std::vector<Sprite> &sprites) {
        uint32_t a = ATTR;
        for (const Sprite &s : sprites) {
            poke(a, {s.v, s.x, s.name, s.attr});
            a += 4;
        }
        if (a < ATTR + 128) poke(a, {0xD0});
    }

    ::testing::AssertionResult draws(uint8_t Y, const Line &want) {
        use_surface(new_surface());
        RefreshLine1(Y);
        return shows_only(Y, want);
    }
};

struct PlaceCase {
    uint8_t r1;
    Sprite sprite;
    uint8_t line;
    Span spans[2]; // pixels of the sprite's colour on the line; n = 0: none
    const char *what;
};

constexpr PlaceCase kPlaces[] = {
    // Vertical position: the sprite covers lines y + 1 to y + H.
    {R8, {255, 100, DIAG, 9}, 0, {{100, 1}}, "V 255 is -1: row 0 on line 0"},
    {R8, {255, 100, DIAG, 9}, 7, {{107, 1}}, "V 255: row 7 on line 7"},
    {R8, {255, 100, DIAG, 9}, 8, {}, "V 255: nothing on line 8"},
    {R8, {0, 100, DIAG, 9}, 0, {}, "V 0: nothing on line 0"},
    {R8, {0, 100, DIAG, 9}, 1, {{100, 1}}, "V 0: row 0 on line 1"},
    {R8, {0, 100, DIAG, 9}, 8, {{107, 1}}, "V 0: row 7 on line 8"},
    {R8, {0, 100, DIAG, 9}, 9, {}, "V 0: nothing on line 9"},
    {R8, {250, 100, DIAG, 9}, 0, {{105, 1}}, "V 250: row 5 on line 0"},
    {R8, {250, 100, DIAG, 9}, 2, {{107, 1}}, "V 250: row 7 on line 2"},
    {R8, {250, 100, DIAG, 9}, 3, {}, "V 250: nothing on line 3"},
    {R8, {249, 100, DIAG, 9}, 1, {{107, 1}}, "V 249 is -7"},
    {R8, {248, 100, SOLID, 9}, 0, {}, "V 248 lies below the screen"},
    {R8, {183, 100, DIAG, 9}, 191, {{107, 1}}, "last line"},
    {R16, {241, 100, DIAG, 9}, 0, {{114, 1}}, "16x16 V 241 is -15: row 14 on line 0"},
    {R16, {241, 100, DIAG, 9}, 1, {{115, 1}}, "16x16 V 241: row 15 on line 1"},
    {R16, {241, 100, DIAG, 9}, 2, {}, "16x16 V 241: nothing on line 2"},
    {R16, {240, 100, SOLID, 9}, 0, {}, "16x16 V 240 lies below the screen"},
    {R16, {240, 100, SOLID, 9}, 191, {}, "16x16 V 240 is never seen"},
    {R16, {0, 100, DIAG, 9}, 16, {{115, 1}}, "16x16 V 0: row 15 on line 16"},
    {R16, {175, 100, DIAG, 9}, 191, {{115, 1}}, "16x16 on the last line"},
    // Horizontal position and clipping.
    {R8, {50, 0, SOLID, 3}, 51, {{0, 8}}, "X 0"},
    {R8, {50, 248, SOLID, 3}, 51, {{248, 8}}, "X 248 fits"},
    {R8, {50, 252, SOLID, 3}, 51, {{252, 4}}, "X 252: pixels 0-3 only"},
    {R8, {50, 255, EDGES, 3}, 51, {{255, 1}}, "X 255: pixel 0 only"},
    {R16, {50, 241, SOLID, 3}, 51, {{241, 15}}, "16x16 X 241 loses pixel 15"},
    {R16, {50, 255, SOLID, 3}, 51, {{255, 1}}, "16x16 X 255"},
    {R16, {50, 240, HALVES, 3}, 51, {{240, 2}, {254, 2}}, "16x16 X 240 fits"},
    // Early clock: 32 pixels further left, clipped at the left edge.
    {R16, {50, 20, BITS, 0x83}, 51, {{0, 1}, {2, 1}}, "early X 20: pixels 12, 14 at 0, 2"},
    {R16, {50, 20, SOLID, 0x83}, 51, {{0, 4}}, "early X 20: pixels 12-15 at 0-3"},
    {R16, {50, 17, SOLID, 0x83}, 51, {{0, 1}}, "early X 17: only pixel 15"},
    {R16, {50, 16, SOLID, 0x83}, 51, {}, "early X 16: wholly off"},
    {R8, {50, 10, SOLID, 0x83}, 51, {}, "early X 10: an 8x8 wholly off"},
    {R8, {50, 30, EDGES, 0x83}, 51, {{5, 1}}, "early X 30: pixel 7 at 5, pixel 0 cut"},
    {R8, {50, 36, SOLID, 0x83}, 51, {{4, 8}}, "early X 36"},
    {R8, {50, 200, SOLID, 0x73}, 51, {{200, 8}}, "bits 6-4 of byte 3 have no effect"},
    // Pattern layout and size.
    {R16, {50, 60, HALVES, 5}, 51, {{60, 2}, {74, 2}}, "16x16: right half 16 bytes on"},
    {R16, {50, 60, HALVES + 3, 5}, 51, {{60, 2}, {74, 2}}, "16x16 name 0x13 uses 0x10"},
    {R8, {50, 60, HALVES + 3, 5}, 51, {{66, 2}}, "8x8 name 0x13 uses its own 8 bytes"},
    {R16, {50, 60, DIAG, 5}, 60, {{60 + 9, 1}}, "16x16 row 9 from the right half"},
    {0x41, {50, 60, SOLID, 5}, 51, {{60, 8}}, "magnification ignored, 8x8"},
    {0x43, {50, 60, SOLID, 5}, 51, {{60, 16}}, "magnification ignored, 16x16"},
    {R8, {50, 60, SOLID, 0}, 51, {}, "colour 0 is transparent"},
};

TEST_F(Sprites, Placement) {
    for (const PlaceCase &c : kPlaces) {
        VDPOut(1, c.r1);
        table({c.sprite});
        Line want = line_of(BACK);
        for (const Span &s : c.spans)
            paint(want, s.x, s.n, c.sprite.attr & 15);
        EXPECT_TRUE(draws(c.line, want)) << c.what;
    }
}

// A run of n pixels of one colour from x.
struct Paint {
    int x, n;
    uint8_t colour;
};

struct LineCase {
    std::vector<Sprite> sprites; // the attribute table from entry 0, ended after the last
    uint8_t line;
    std::vector<Paint> shown; // what the line shows over the background
    const char *what;
};

// Five sprites on line 100, one more than a line holds.
const std::vector<Sprite> kFive = {{99, 0, SOLID, 2},
                                   {99, 40, SOLID, 3},
                                   {99, 80, SOLID, 4},
                                   {99, 120, SOLID, 5},
                                   {99, 160, SOLID, 6}};

// Which entries are drawn on a line, and in which order.
const LineCase kLines[] = {
    {{{0xD0, 10, SOLID, 2}, {99, 20, SOLID, 3}}, 100, {}, "208 in entry 0: no sprites"},
    {{{99, 0, SOLID, 2},
      {99, 20, SOLID, 3},
      {99, 40, SOLID, 4},
      {0xD0, 60, SOLID, 5},
      {99, 80, SOLID, 6}},
     100,
     {{0, 8, 2}, {20, 8, 3}, {40, 8, 4}},
     "208 in entry 3 hides entries 3 on"},
    {kFive,
     100,
     {{0, 8, 2}, {40, 8, 3}, {80, 8, 4}, {120, 8, 5}},
     "four per line at most: the fifth is not drawn"},
    {{{99, 0, SOLID, 2},
      {99, 40, SOLID, 3},
      {99, 80, SOLID, 0},
      {99, 120, SOLID, 5},
      {99, 160, SOLID, 6}},
     100,
     {{0, 8, 2}, {40, 8, 3}, {120, 8, 5}},
     "a colour-0 sprite still takes a place"},
    {kFive, 108, {}, "none of five sprites on line 100 covers line 108"},
    {{{10, 0, SOLID, 2},
      {120, 40, SOLID, 3},
      {99, 80, SOLID, 4},
      {99, 120, SOLID, 5},
      {92, 160, SOLID, 6},
      {95, 200, SOLID, 7},
      {99, 240, SOLID, 8}},
     100,
     {{80, 8, 4}, {120, 8, 5}, {160, 8, 6}, {200, 8, 7}},
     "only sprites on the line take places"},
    {{{99, 50, LEFT4, 8}, {99, 50, SOLID, 3}, {99, 52, SOLID, 10}},
     100,
     {{50, 4, 8}, {54, 4, 3}, {58, 2, 10}},
     "lower entries lie on top"},
};

TEST_F(Sprites, SelectionAndOrder) {
    for (const LineCase &c : kLines) {
        table(c.sprites);
        Line want = line_of(BACK);
        for (const Paint &p : c.shown)
            paint(want, p.x, p.n, p.colour);
        EXPECT_TRUE(draws(c.line, want)) << c.what;
    }
}

TEST_F(Sprites, AllThirtyTwoEntriesAreExamined) {
    for (int i = 0; i < 31; i++)
        poke(ATTR + 4 * i, {0, uint8_t(8 * i), SOLID, 2});
    poke(ATTR + 4 * 31, {99, 248, SOLID, 6});
    Line want = line_of(BACK);
    paint(want, 248, 8, 6);
    EXPECT_TRUE(draws(100, want));
}

// Graphics II and multicolour draw sprites over their background as graphics I does.
TEST_F(Sprites, DrawnInEveryGraphicsMode) {
    table({{99, 30, SOLID, 9}});
    graphics2();
    VDPOut(5, ATTR / 0x80);
    VDPOut(3, 0x80);
    VDPOut(4, 0x03);
    use_surface(new_surface());
    RefreshLine2(100);
    Line want = line_of(0);
    paint(want, 30, 8, 9);
    EXPECT_TRUE(shows_only(100, want)) << "graphics II";

    PowerOnZenbo();
    multicolour();
    VDPOut(5, ATTR / 0x80);
    VDPOut(6, PATS / 0x800);
    VDPOut(4, 0x01);
    use_surface(new_surface());
    RefreshLine3(100);
    EXPECT_TRUE(shows_only(100, want)) << "multicolour";
}

TEST_F(Sprites, TablesPastTheEndReadWrappedVram) {
    graphics2();
    VDPOut(5, 0xFF); // 0x7F80, read at 0x3F80
    VDPOut(6, 0x3F); // 0x1F800, read at 0x3800
    VDPOut(3, 0x80);
    VDPOut(4, 0x03);
    poke(0x3F80, {99, 30, SOLID, 9, 0xD0});
    use_surface(new_surface());
    RefreshLine2(100);
    Line want = line_of(0);
    paint(want, 30, 8, 9);
    EXPECT_TRUE(shows_only(100, want));
}

} // namespace
