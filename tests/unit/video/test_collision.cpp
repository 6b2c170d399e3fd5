// The once-a-frame sprite collision check and the status bits it leaves.
#include <random>

#include "video_fixture.h"

namespace {

constexpr uint32_t ATTR = 0x1B00; // R5 = 0x36
constexpr uint32_t PATS = 0x3800; // R6 = 0x07

// Sprite pattern names used by the cases; each names 32 bytes so it serves both sizes.
enum : uint8_t {
    SOLID = 0x00,      // every pixel set
    RIGHT_COL = 0x04,  // 8x8: bit 0 of every row; 16x16: bit 0 of the right half
    LEFT_COL = 0x08,   // bit 7 of every row (16x16: of the left half)
    LAST_ROW = 0x0C,   // only the last row set (row 7, or row 15 for 16x16)
    FIRST_ROW = 0x10,  // only row 0 set
    LEFT_HALF = 0x14,  // 8x8: 0xF0 rows
    RIGHT_HALF = 0x18, // 8x8: 0x0F rows
    ROW14 = 0x1C,      // 16x16: only row 14 set
    RIGHT_TOP = 0x20,  // 16x16: right half of rows 0-7 set
};

struct Sprite {
    uint8_t v, x, name, attr;
};

struct CollisionCase {
    uint8_t r1;        // size bit and magnification bit
    Sprite sprites[6]; // written in order; a V of 0xD0 ends the table
    int count;
    bool collides;
    const char *what;
};

constexpr uint8_t R8 = 0x40, R16 = 0x42;

constexpr CollisionCase kCases[] = {
    {R8, {{50, 50, SOLID, 5}, {50, 50, SOLID, 6}}, 2, true, "8x8 same place, shared pixels"},
    {R8,
     {{50, 50, LEFT_HALF, 5}, {50, 50, RIGHT_HALF, 6}},
     2,
     false,
     "same place, no shared pixel"},
    {R8, {{50, 10, SOLID, 5}, {50, 18, SOLID, 6}}, 2, false, "X 8 apart never collide"},
    {R8, {{50, 10, RIGHT_COL, 5}, {50, 17, LEFT_COL, 6}}, 2, true, "X 7 apart, edge pixels meet"},
    {R8, {{50, 17, LEFT_COL, 5}, {50, 10, RIGHT_COL, 6}}, 2, true, "X 7 apart, other order"},
    {R8, {{50, 10, LEFT_COL, 5}, {50, 17, RIGHT_COL, 6}}, 2, false, "X 7 apart, far edges"},
    {R8, {{50, 10, LAST_ROW, 5}, {57, 10, FIRST_ROW, 6}}, 2, true, "V 7 apart, edge rows meet"},
    {R8, {{57, 10, FIRST_ROW, 5}, {50, 10, LAST_ROW, 6}}, 2, true, "V 7 apart, other order"},
    {R8, {{50, 10, SOLID, 5}, {58, 10, SOLID, 6}}, 2, false, "V 8 apart never collide"},
    {R8, {{50, 10, FIRST_ROW, 5}, {57, 10, LAST_ROW, 6}}, 2, false, "V 7 apart, far rows"},
    {R16,
     {{20, 30, LAST_ROW, 5}, {35, 30, FIRST_ROW, 6}},
     2,
     true,
     "16x16 V 15 apart: one row pair"},
    {R16,
     {{20, 30, ROW14, 5}, {35, 30, FIRST_ROW, 6}},
     2,
     false,
     "16x16 V 15 apart: row 14 misses"},
    {R16, {{20, 30, SOLID, 5}, {36, 30, SOLID, 6}}, 2, false, "16x16 V 16 apart"},
    {R16, {{20, 0, RIGHT_COL, 5}, {20, 15, LEFT_COL, 6}}, 2, true, "16x16 X 15 apart"},
    {R16, {{20, 0, SOLID, 5}, {20, 16, SOLID, 6}}, 2, false, "16x16 X 16 apart"},
    {R16, {{20, 30, SOLID, 5}, {28, 38, SOLID, 6}}, 2, true, "16x16 at 8 apart overlap"},
    {R16, {{50, 30, RIGHT_TOP, 5}, {42, 38, SOLID, 6}}, 2, true, "16x16 right half, top rows"},
    {R16, {{50, 30, RIGHT_TOP, 5}, {58, 38, SOLID, 6}}, 2, false, "16x16 right half, bottom rows"},
    {R8, {{20, 30, SOLID, 0}, {20, 30, SOLID, 6}}, 2, false, "first sprite colour 0"},
    {R8, {{20, 30, SOLID, 5}, {20, 30, SOLID, 0x80}}, 2, false, "second sprite colour 0"},
    {R8, {{20, 30, SOLID, 0xF0}, {20, 30, SOLID, 6}}, 2, false, "colour bits only 3-0"},
    {R8,
     {{20, 30, SOLID, 5}, {0xD0, 30, SOLID, 6}, {20, 30, SOLID, 7}},
     3,
     false,
     "nothing from the terminator on is compared"},
    {R8,
     {{0xD0, 30, SOLID, 5}, {20, 30, SOLID, 6}, {20, 30, SOLID, 7}},
     3,
     false,
     "terminator in entry 0"},
    {0x41, {{20, 30, SOLID, 5}, {20, 42, SOLID, 6}}, 2, false, "magnification is ignored"},
    {R8, {{20, 40, SOLID, 0x85}, {20, 40, SOLID, 6}}, 2, true, "early clock: stored X compared"},
    {R8, {{20, 40, SOLID, 0x85}, {20, 8, SOLID, 6}}, 2, false, "early clock: drawn X not"},
    {R8, {{254, 40, SOLID, 5}, {1, 40, SOLID, 6}}, 2, true, "V differences are signed"},
    {R8, {{20, 252, SOLID, 5}, {20, 3, SOLID, 6}}, 2, true, "X differences are signed"},
    {R8,
     {{90, 0, SOLID, 5},
      {90, 40, SOLID, 5},
      {90, 80, SOLID, 5},
      {90, 120, SOLID, 5},
      {90, 200, SOLID, 5},
      {90, 204, SOLID, 6}},
     6,
     true,
     "fifth and sixth sprites on a line still collide"},
    {R8,
     {{90, 0, SOLID, 5},
      {90, 40, SOLID, 5},
      {90, 80, SOLID, 5},
      {90, 120, SOLID, 5},
      {90, 160, SOLID, 5},
      {90, 200, SOLID, 6}},
     6,
     false,
     "six sprites apart"},
};

class Collision : public VideoTest {
  protected:
    void SetUp() override {
        VideoTest::SetUp();
        graphics1();
        VDPOut(5, ATTR / 0x80);
        VDPOut(6, PATS / 0x800);
        fill(PATS + SOLID * 8, 32, 0xFF);
        fill(PATS + RIGHT_COL * 8, 32, 0x01);
        fill(PATS + LEFT_COL * 8, 32, 0x80);
        poke(PATS + LAST_ROW * 8 + 7, {0xFF});
        poke(PATS + LAST_ROW * 8 + 15, {0xFF});
        poke(PATS + LAST_ROW * 8 + 31, {0xFF});
        poke(PATS + FIRST_ROW * 8, {0xFF});
        poke(PATS + FIRST_ROW * 8 + 16, {0xFF});
        fill(PATS + LEFT_HALF * 8, 8, 0xF0);
        fill(PATS + RIGHT_HALF * 8, 8, 0x0F);
        poke(PATS + ROW14 * 8 + 14, {0xFF});
        poke(PATS + ROW14 * 8 + 30, {0xFF});
        fill(PATS + RIGHT_TOP * 8 + 16, 8, 0xFF);
    }

    void write_table(const Sprite *s, int n) {
        for (int i = 0; i < n; i++)
            poke(ATTR + 4 * i, {s[i].v, s[i].x, s[i].name, s[i].attr});
        poke(ATTR + 4 * n, {0xD0});
    }
};

TEST_F(Collision, PairsOfSprites) {
    for (const CollisionCase &c : kCases) {
        VDPOut(1, c.r1);
        fill(ATTR, 128, 0);
        write_table(c.sprites, c.count);
        VDPStatus = 0x80;
        CheckSprites();
        EXPECT_EQ(VDPStatus, c.collides ? 0xBF : 0x9F) << c.what;
    }
}

// Bits 6 and 5 are cleared and bits 4-0 set on every call; bit 7 is left as it was.
TEST_F(Collision, StatusBitsAfterEveryCall) {
    struct {
        uint8_t before;
        bool collide;
        uint8_t after;
    } const cases[] = {
        {0x00, false, 0x1F}, {0x80, false, 0x9F}, {0xFF, false, 0x9F}, {0x60, false, 0x1F},
        {0x00, true, 0x3F},  {0x80, true, 0xBF},  {0xFF, true, 0xBF},  {0x40, true, 0x3F},
    };
    const Sprite apart[2] = {{50, 10, SOLID, 5}, {50, 100, SOLID, 6}};
    const Sprite on_top[2] = {{50, 10, SOLID, 5}, {50, 10, SOLID, 6}};
    for (const auto &c : cases) {
        write_table(c.collide ? on_top : apart, 2);
        VDPStatus = c.before;
        CheckSprites();
        EXPECT_EQ(VDPStatus, c.after) << "status before 0x" << std::hex << int(c.before);
    }
}

TEST_F(Collision, ThirtyTwoSpritesWithoutTerminator) {
    for (int i = 0; i < 32; i++)
        poke(ATTR + 4 * i, {uint8_t(i * 5), uint8_t(i * 8), SOLID, 5});
    CheckSprites();
    EXPECT_EQ(VDPStatus & 0x20, 0) << "no two 8 apart";
    poke(ATTR + 4 * 31, {uint8_t(30 * 5), uint8_t(30 * 8 + 7)});
    CheckSprites();
    EXPECT_EQ(VDPStatus & 0x20, 0x20) << "entry 31 against entry 30";
}

// Bases past 16 KB read the wrapped VRAM, as the chip's 14-bit counters do.
TEST_F(Collision, TablesPastTheEndWrap) {
    graphics2();
    VDPOut(5, 0xFF); // 0x7F80, read at 0x3F80
    VDPOut(6, 0x3F); // 0x1F800, read at 0x3800
    ASSERT_EQ(SprTab, 0x7F80u);
    poke(0x3F80, {50, 50, SOLID, 5, 50, 53, SOLID, 6, 0xD0});
    CheckSprites();
    EXPECT_EQ(VDPStatus & 0x20, 0x20);
}

// Against a reference that paints every sprite's set pixels onto the 256 x 256 square of
// positions as stored, wrapping at both edges: random sprites crowded into a small area, random
// patterns, both sizes, colour 0 and terminators anywhere.
TEST_F(Collision, AsEverySetPixelPaintedOnTheSquare) {
    std::mt19937 rng(19181);
    auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    int collided = 0;
    for (int trial = 0; trial < 3000; trial++) {
        for (int i = 0; i < 0x800; i++)
            vram[PATS + i] = below(3) ? 0 : static_cast<uint8_t>(rng());
        uint8_t r1 = static_cast<uint8_t>(0x40 | below(4)); // size and magnification bits
        int size = (r1 & 2) ? 16 : 8, count = 1 + below(6);
        uint8_t v0 = static_cast<uint8_t>(rng()), x0 = static_cast<uint8_t>(rng());
        for (int i = 0; i < 32; i++) {
            uint8_t v = static_cast<uint8_t>(v0 + below(2 * size) - size / 2);
            if (v == 0xD0) v = 0xD1;
            poke(ATTR + 4 * i,
                 {i == count ? uint8_t(0xD0) : v,
                  static_cast<uint8_t>(x0 + below(2 * size) - size / 2),
                  static_cast<uint8_t>(rng()), static_cast<uint8_t>(below(8) ? rng() : 0x80)});
        }
        // The reference: the first sprite to paint each square holds it; a second one collides.
        std::vector<int8_t> owner(256 * 256, -1);
        bool want = false;
        for (int i = 0; i < count && !want; i++) {
            const uint8_t *e = &vram[ATTR + 4 * i];
            if (!(e[3] & 15)) continue;
            for (int r = 0; r < size; r++)
                for (int k = 0; k < size; k++) {
                    uint32_t name = size == 8 ? e[2] : (e[2] & 0xFCu) + (k >= 8 ? 2 : 0);
                    if (!(vram[PATS + name * 8 + r] & (0x80 >> (k & 7)))) continue;
                    int8_t &o = owner[((e[0] + r) & 255) * 256 + ((e[1] + k) & 255)];
                    if (o >= 0 && o != i) want = true;
                    o = static_cast<int8_t>(i);
                }
        }
        VDPOut(1, r1);
        VDPStatus = 0x80;
        CheckSprites();
        collided += want;
        ASSERT_EQ((VDPStatus & 0x20) != 0, want)
            << "trial " << trial << ", " << count << " sprites of " << size;
    }
    EXPECT_GT(collided, 300) << "the trials should collide often";
    EXPECT_LT(collided, 2700) << "and often not";
}

} // namespace
