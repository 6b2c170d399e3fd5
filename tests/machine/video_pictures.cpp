// Pictures of the whole machine: test cartridges that set up each screen mode, and a sprite
// scene, through the VDP ports, run until they idle and then for two more frames, so that the
// surface holds a frame drawn entirely from the finished tables. Each picture must equal its
// expected image tests/expected/NAME.png pixel for pixel (compared as 5-6-5 values). On a
// mismatch the picture drawn is written to build/tests/out/NAME.png; once checked by eye, that
// file is the new expected image. A few pixels of each picture are also checked against what
// the cartridge's tables say, so that an expected image cannot silently hold a wrong picture.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine_harness.h"
#include "sdlhost.h"
#include "zenbo.h"

namespace {

// 5-6-5 values of the VDP colours used below.
constexpr uint16_t BLACK = 0x0000, DARK_BLUE = 0x211C, WHITE = 0xE71C, GREY = 0xA514;
constexpr uint16_t MEDIUM_RED = 0xE104, DARK_YELLOW = 0xC604, CYAN = 0x461C, MAGENTA = 0xC214;
constexpr uint16_t LIGHT_YELLOW = 0xC610;

std::string expected_path(const std::string &name) {
    return std::string(KESTRIX_SOURCE_DIR) + "/tests/expected/" + name + ".png";
}

std::string hex4(uint16_t v) {
    char text[8];
    snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

// Compares the surface with tests/expected/NAME.png.
::testing::AssertionResult picture_is(const std::string &name) {
    int w = 0, h = 0;
    std::vector<uint16_t> want = ReadPng565(expected_path(name), &w, &h);
    std::string got_path = TestOutPath(name + ".png");
    if (want.empty() || w != ScreenWidth || h != ScreenHeight) {
        WriteScreenPng(got_path);
        return ::testing::AssertionFailure() << "no 512 x 420 image at " << expected_path(name)
                                             << "; picture drawn written to " << got_path;
    }
    int bad = 0, fx = 0, fy = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (Pixel(x, y) != want[y * w + x] && bad++ == 0) fx = x, fy = y;
    if (!bad) return ::testing::AssertionSuccess();
    WriteScreenPng(got_path);
    return ::testing::AssertionFailure()
           << bad << " pixels differ from " << expected_path(name) << ", first at (" << fx << ", "
           << fy << "): got " << hex4(Pixel(fx, fy)) << ", want " << hex4(want[fy * w + fx])
           << "; picture drawn written to " << got_path;
}

// Starts the cartridge, runs it until it idles with the display on and then two whole frames.
::testing::AssertionResult show(const std::string &name) {
    if (!MachineStartRom(name)) return ::testing::AssertionFailure() << LoadOutput();
    if (!RunToDone()) return ::testing::AssertionFailure() << name << " never reached done";
    if (Result() != 0) return ::testing::AssertionFailure() << name << " result " << int(Result());
    if (RunFrames(2) != 2) return ::testing::AssertionFailure() << name << " stopped";
    return ::testing::AssertionSuccess();
}

// The colour of VDP pixel (x, y): the top-left surface pixel of its 2 x 2 block.
uint16_t vdp_pixel(int x, int y) { return Pixel(2 * x, TopRows + 2 * y); }

// Surface rows 0-15 and 400-419 are never drawn and stay black.
::testing::AssertionResult margins_black() {
    for (int y = 0; y < ScreenHeight; y++) {
        if (y == TopRows) y = TopRows + 2 * VisibleLines;
        for (int x = 0; x < ScreenWidth; x++)
            if (Pixel(x, y) != BLACK)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
    }
    return ::testing::AssertionSuccess();
}

// A VDP pixel whose colour the cartridge's tables fix.
struct Probe {
    int x, y;
    uint16_t colour;
    const char *what;
};

// Starts the cartridge and checks what every picture must hold: its screen mode, the black
// margins, the probes and the expected image.
void check_picture(const std::string &name, int mode, std::initializer_list<Probe> probes) {
    ASSERT_TRUE(show(name));
    EXPECT_EQ(ScrMode, mode);
    EXPECT_TRUE(margins_black());
    for (const Probe &p : probes)
        EXPECT_EQ(vdp_pixel(p.x, p.y), p.colour) << "(" << p.x << ", " << p.y << "): " << p.what;
    EXPECT_TRUE(picture_is(name));
}

TEST(VideoPictures, TextMode) {
    MachineSession m;
    ASSERT_NO_FATAL_FAILURE(check_picture(
        "video_text", 0,
        {
            {8, 0, WHITE, "\"K\" in the first cell: its left column is set on rows 0-6"},
            {9, 0, DARK_BLUE, "\"K\", row 0: only its left column"},
            {8, 7, DARK_BLUE, "\"K\", row 7: blank"},
        }));
    // Row 2 (lines 16-23): 40 solid cells make one bar from pixel 8 to 247.
    for (int y = 16; y < 24; y++) {
        EXPECT_EQ(vdp_pixel(7, y), DARK_BLUE);
        EXPECT_EQ(vdp_pixel(8, y), WHITE);
        EXPECT_EQ(vdp_pixel(247, y), WHITE);
        EXPECT_EQ(vdp_pixel(248, y), DARK_BLUE);
    }
    // Row 6: cells setting only bits 1-0 show nothing.
    for (int x = 0; x < 256; x++)
        EXPECT_EQ(vdp_pixel(x, 50), DARK_BLUE) << x;
}

TEST(VideoPictures, GraphicsOne) {
    MachineSession m;
    check_picture("video_graphics1", 1,
                  {
                      {8, 0, WHITE, "row 0, tile 1: name 1 is solid in group 0's set colour 15"},
                      {0, 8, DARK_BLUE, "row 1, tile 0: name 8 (group 1, $E4) is blank: colour 4"},
                      {8, 8, GREY, "row 1, tile 1: name 9 is solid: colour 14"},
                  });
}

TEST(VideoPictures, GraphicsTwo) {
    MachineSession m;
    check_picture(
        "video_graphics2", 2,
        {
            {248, 56, WHITE, "top third, tile 255 (row 7, column 31), row 0: $FF in colour 15"},
            {0, 64, MEDIUM_RED, "middle third, line 64: checker $AA, set in colour 8"},
            {1, 64, BLACK, "middle third, line 64: clear in colour 0 (name 0)"},
            {80, 128, WHITE, "bottom third, line 128, tile 10: an X ($81) in colour 15"},
            {81, 128, DARK_YELLOW, "bottom third, line 128, tile 10: on colour 10"},
        });
}

TEST(VideoPictures, Multicolour) {
    MachineSession m;
    check_picture(
        "video_multicolour", 3,
        {
            {56, 36, MEDIUM_RED, "column 7, line 36 (name row 4: name 39, byte 1): left 8"},
            {60, 36, BLACK, "column 7, line 36: right 0"},
            {27, 5, DARK_BLUE, "column 3, line 5 (name 3, byte 1): colour 4"},
        });
}

TEST(VideoPictures, SpriteScene) {
    MachineSession m;
    ASSERT_NO_FATAL_FAILURE(check_picture(
        "video_sprites", 1,
        {
            {34, 47, WHITE, "ring over the red square: the ring's pixel where both are set"},
            {30, 50, MEDIUM_RED, "the red square under the ring"},
            {101, 1, DARK_YELLOW, "the diamond at V 250 shows its row 6 on line 1"},
            {100, 1, DARK_BLUE, "left of the diamond's row 6"},
            {255, 101, CYAN, "the \"F\" at X 248 is cut at 255"},
            {0, 121, MAGENTA, "with the early clock the \"F\"'s pixels 12-15 are at 0-3"},
            {3, 121, MAGENTA, "the early-clock \"F\"'s pixel 15"},
            {184, 159, GREY, "the fifth diamond on the line is not drawn: grid line"},
            {188, 159, DARK_BLUE, "the fifth diamond on the line is not drawn"},
            {151, 90, DARK_BLUE, "the entry after the end of the table is never drawn"},
            {221, 61, LIGHT_YELLOW, "the \"F\" named $0F"},
        }));
    EXPECT_EQ(Peek(Label("status")) & 0xE0, 0xA0) << "frame flag and collision through the port";
    EXPECT_NE(vdp_pixel(4, 121), MAGENTA) << "the early-clock \"F\" ends at pixel 3";
}

} // namespace
