// The palette, the surface lock and the line renderers of the four screen modes.
#include <string>

#include "video_fixture.h"

namespace {

using Palette565 = VideoTest;

TEST_F(Palette565, DoubledColoursOnA565Surface) {
    ::testing::internal::CaptureStdout();
    sdl_setpalette();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "set_palette\n");
    constexpr uint16_t k565[16] = {0x0000, 0x0000, 0x2604, 0x670C, 0x211C, 0x431C, 0xA104, 0x461C,
                                   0xE104, 0xE30C, 0xC604, 0xC610, 0x2404, 0xC214, 0xA514, 0xE71C};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(sdl_colours[i] & 0xFFFF, k565[i]) << "colour " << i;
        EXPECT_EQ(sdl_colours[i] >> 16, k565[i]) << "colour " << i << " upper half";
    }
}

TEST_F(Palette565, LockReportsWhetherPixelsMayBeWritten) {
    EXPECT_EQ(sdl_lock_screen(), 1);
    sdl_unlock_screen();
    sdl_screen = nullptr;
    EXPECT_EQ(sdl_lock_screen(), 0);
    sdl_screen = surface;
}

// ---- Display disabled ----

class Renderers : public VideoTest {
  protected:
    // A sprite over line 40 that must never show where it is not allowed to.
    void sprite_on_line_40() {
        VDPOut(5, 0x20); // 0x1000 in modes 1-3
        VDPOut(6, 0x03); // 0x1800
        poke(0x1000, {35, 100, 0, 15, 0xD0});
        fill(0x1800, 8, 0xFF);
    }
};

using Refresh = void (*)(uint8_t);
constexpr Refresh kRefresh[4] = {RefreshLine0, RefreshLine1, RefreshLine2, RefreshLine3};
constexpr uint8_t kR1Disabled[4] = {0x10, 0x00, 0x00, 0x08};

TEST_F(Renderers, DisabledDisplayIsBackdropWithoutSprites) {
    for (int mode = 0; mode < 4; mode++) {
        use_surface(new_surface());
        PowerOnZenbo();
        VDPOut(1, kR1Disabled[mode]);
        if (mode == 2) VDPOut(0, 0x02);
        ASSERT_EQ(ScrMode, mode);
        sprite_on_line_40();
        fill(0, 0x800, 0xA5);
        VDPOut(7, 0xF5);
        kRefresh[mode](40);
        EXPECT_TRUE(shows_only(40, line_of(5))) << "mode " << mode;
    }
}

TEST_F(Renderers, LinesLandOnTwoRowsEach) {
    graphics1();
    VDPOut(3, 0x80); // colours at 0x2000
    poke(0x2000, {0x4C});
    kRefresh[1](0);
    EXPECT_EQ(pixel(16, 0), colour(12));
    EXPECT_EQ(pixel(17, 511), colour(12));
    EXPECT_EQ(pixel(15, 0), UNTOUCHED);
    kRefresh[1](191);
    EXPECT_EQ(pixel(398, 0), colour(12));
    EXPECT_EQ(pixel(399, 511), colour(12));
    EXPECT_EQ(pixel(400, 0), UNTOUCHED);
}

// ---- Text ----

TEST_F(Renderers, TextModeCharactersAndBorders) {
    text_mode();
    VDPOut(2, 0x02); // names at 0x0800
    VDPOut(4, 0x02); // patterns at 0x1000
    VDPOut(7, 0xF4);
    // Line 13: name row 1 (names 0x0828..), pattern row 5.
    poke(0x0800 + 40, {0x41, 0x42});
    poke(0x0800 + 40 + 39, {0x43});
    poke(0x1000 + 0x41 * 8 + 5, {0xA8});
    poke(0x1000 + 0x42 * 8 + 5, {0x03});
    poke(0x1000 + 0x43 * 8 + 5, {0xFF});
    fill(0x1000 + 5, 1, 0x84); // name 0 elsewhere: bits 7 and 2 set
    RefreshLine0(13);
    Line want = line_of(4);
    for (int i = 0; i < 40; i++) {
        want[8 + 6 * i] = 15;
        want[8 + 6 * i + 5] = 15;
    }
    paint(want, 8, 6, 4);
    want[8] = want[10] = want[12] = 15; // 0xA8: bits 7, 5, 3
    paint(want, 14, 6, 4);              // 0x03: bits 1 and 0 are never shown
    paint(want, 242, 6, 15);
    EXPECT_TRUE(shows_only(13, want));
}

TEST_F(Renderers, TextModeColourZeroIsBlack) {
    text_mode();
    VDPOut(7, 0x07);
    VDPOut(4, 0x01);
    fill(0x0800, 8, 0xF0);
    RefreshLine0(0);
    Line want = line_of(7);
    for (int i = 0; i < 40; i++)
        paint(want, 8 + 6 * i, 4, 0);
    EXPECT_TRUE(shows_only(0, want));
}

TEST_F(Renderers, TextModeDrawsNoSprites) {
    text_mode();
    sprite_on_line_40();
    SprTab = 0x1000;
    SprGen = 0x1800;
    VDPOut(7, 0x1E);
    RefreshLine0(40);
    EXPECT_TRUE(shows_only(40, line_of(14)));
}

// ---- Graphics I ----

TEST_F(Renderers, GraphicsOneTables) {
    graphics1();
    VDPOut(2, 0x06); // names 0x1800
    VDPOut(3, 0x80); // colours 0x2000
    VDPOut(4, 0x01); // patterns 0x0800
    VDPOut(7, 0x07);
    // Line 77: name row 9, pattern row 5. Tile i shows name 8i (colour byte i) with pattern
    // byte 3i + 1, so every bit position and tile column is seen.
    Line want;
    for (int i = 0; i < 32; i++) {
        uint8_t n = uint8_t(8 * i), p = uint8_t(3 * i + 1);
        uint8_t k = uint8_t(((i % 15 + 1) << 4) | ((i + 3) % 16));
        poke(0x1800 + 9 * 32 + i, {n});
        poke(0x2000 + i, {k});
        poke(0x0800 + n * 8 + 5, {p});
        for (int b = 0; b < 8; b++)
            want[8 * i + b] = (p & (0x80 >> b)) ? k >> 4 : k & 15;
    }
    RefreshLine1(77);
    EXPECT_TRUE(shows_only(77, want));
}

TEST_F(Renderers, GraphicsOneColourGroupsOfEightNames) {
    graphics1();
    VDPOut(3, 0x80); // colours 0x2000
    VDPOut(4, 0x01); // patterns 0x0800
    VDPOut(7, 0x07);
    fill(0x2000, 32, 0x11);
    poke(0x2000 + 8, {0x2C}); // names 0x40-0x47
    poke(0x0000 + 3, {0x41});
    poke(0x0800 + 0x41 * 8, {0xF0});
    poke(0x2000 + 0, {0x01}); // names 0-7: set bits colour 0, clear bits colour 1
    poke(0x0800, {0x0F});
    RefreshLine1(0);
    Line want = line_of(1);
    paint(want, 24, 4, 2);
    paint(want, 28, 4, 12);
    EXPECT_TRUE(shows_only(0, want)) << "colour 0 and 1 both black, whatever the backdrop";
    EXPECT_EQ(colour(0), 0x0000);
    EXPECT_EQ(colour(1), 0x0000);
}

// ---- Graphics II ----

struct BankCase {
    uint8_t line;
    uint32_t bank;
};
constexpr BankCase kBanks[] = {{0, 0x0000},   {63, 0x0000},  {64, 0x0800},
                               {127, 0x0800}, {128, 0x1000}, {191, 0x1000}};

TEST_F(Renderers, GraphicsTwoBanksByThirdOfScreen) {
    graphics2();
    VDPOut(2, 0x0E); // names 0x3800
    VDPOut(3, 0xFF); // colours 0x2000
    VDPOut(4, 0x03); // patterns 0x0000
    constexpr uint8_t n = 0x5A;
    for (const BankCase &c : kBanks) {
        fill(0x3800, 0x300, 0);
        fill(0x0000, 0x1800, 0);
        fill(0x2000, 0x1800, 0x11);
        for (uint32_t b = 0; b < 0x1800; b += 0x800) {
            poke(0x0000 + b + n * 8 + (c.line & 7), {0xC3});
            poke(0x2000 + b + n * 8 + (c.line & 7), {0x44});
        }
        poke(0x0000 + c.bank + n * 8 + (c.line & 7), {0x81});
        poke(0x2000 + c.bank + n * 8 + (c.line & 7), {0xF6});
        poke(0x3800 + (c.line >> 3) * 32 + 31, {n});
        use_surface(new_surface());
        RefreshLine2(c.line);
        Line want = line_of(1);
        paint(want, 248, 8, 6);
        want[248] = want[255] = 15;
        EXPECT_TRUE(shows_only(c.line, want)) << "line " << int(c.line);
    }
}

TEST_F(Renderers, GraphicsTwoColourPerPatternRow) {
    graphics2();
    VDPOut(3, 0xFF);
    VDPOut(4, 0x03);
    for (int r = 0; r < 8; r++) {
        poke(0x0000 + r, {0xAA});
        poke(0x2000 + r, {uint8_t(((r + 2) << 4) | (r + 8))});
    }
    for (uint8_t Y = 8; Y < 16; Y++) {
        Line want;
        for (int x = 0; x < 256; x++)
            want[x] = (x & 1) ? (Y & 7) + 8 : (Y & 7) + 2;
        use_surface(new_surface());
        RefreshLine2(Y);
        EXPECT_TRUE(shows_only(Y, want)) << "line " << int(Y);
    }
}

// ---- Multicolour ----

struct MultiCase {
    uint8_t line, byte;
};
constexpr MultiCase kMulti[] = {{0, 0},  {3, 0},  {4, 1},  {8, 2},  {24, 6},
                                {28, 7}, {31, 7}, {32, 0}, {36, 1}, {191, 7}};

TEST_F(Renderers, MulticolourBlocks) {
    multicolour();
    VDPOut(2, 0x01); // names 0x0400
    VDPOut(4, 0x02); // patterns 0x1000
    for (const MultiCase &c : kMulti) {
        use_surface(new_surface());
        fill(0x0400, 0x300, 0);
        poke(0x0400 + (c.line >> 3) * 32 + 2, {0x33});
        for (int b = 0; b < 8; b++)
            poke(0x1000 + 0x33 * 8 + b, {uint8_t(0x10 * (b + 2) + 15 - b)});
        fill(0x1000, 8, 0xDD);
        RefreshLine3(c.line);
        Line want = line_of(13);
        paint(want, 16, 4, c.byte + 2);
        paint(want, 20, 4, 15 - c.byte);
        EXPECT_TRUE(shows_only(c.line, want)) << "line " << int(c.line);
    }
}

// ---- Table bases past 16 KB and the surface pitch ----

TEST_F(Renderers, BasesPastTheEndReadWrappedVram) {
    multicolour();
    VDPOut(2, 0x7F); // 0x1FC00, read at 0x3C00
    VDPOut(4, 0x3F); // 0x1F800, read at 0x3800
    poke(0x3C00, {0x01});
    poke(0x3800 + 8, {0x9A});
    RefreshLine3(0);
    Line want = line_of(0);
    paint(want, 0, 4, 9);
    paint(want, 4, 4, 10);
    EXPECT_TRUE(shows_only(0, want));
}

// Bases that no register write makes (a restored machine may hold any value): every mode and
// the collision check still read inside the 16 KB, which the sanitizer build checks.
TEST_F(Renderers, AnyBaseValueReadsInsideVram) {
    fill(0, VRAMSize, 0xFF);
    fill(0x3F80, 0x80, 0x01); // sprites on every line, no terminator
    for (uint32_t base : {0x3FFFu, 0x3FC1u, 0x7FFFu, 0xFFFFFFFFu}) {
        for (int mode = 0; mode < 4; mode++) {
            PowerOnZenbo();
            VDPOut(1, static_cast<uint8_t>(kR1Disabled[mode] | 0x42));
            if (mode == 2) VDPOut(0, 0x02);
            ChrTab = ColTab = ChrGen = SprTab = SprGen = base;
            for (int Y = 0; Y < VisibleLines; Y++)
                kRefresh[mode](static_cast<uint8_t>(Y));
            CheckSprites();
            EXPECT_EQ(VDPStatus & 0x20, 0x20) << "mode " << mode << " base " << hex4(base);
        }
    }
}

TEST_F(Renderers, RowsFollowTheSurfacePitch) {
    constexpr int pitch = 1024 + 96;
    std::vector<uint8_t> buf(pitch * ScreenHeight);
    use_surface(SDL_CreateRGBSurfaceFrom(buf.data(), ScreenWidth, ScreenHeight, 16, pitch, 0xF800,
                                         0x07E0, 0x001F, 0));
    graphics1();
    VDPOut(3, 0x80); // colours 0x2000
    VDPOut(4, 0x01); // patterns 0x0800
    poke(0x2000, {0x4C});
    poke(0x0800, {0x0F});
    sprite_on_line_40();
    RefreshLine1(40);
    Line want;
    for (int x = 0; x < 256; x++)
        want[x] = (x & 4) ? 4 : 12;
    paint(want, 100, 8, 15);
    EXPECT_TRUE(shows_only(40, want));
}

} // namespace
