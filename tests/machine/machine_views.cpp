// Pictures of video memory from the test cartridges of every screen mode and the sprite scene:
// each file must equal tests/expected/views/CART-FILE (pixels as 5-6-5 values, the text byte for
// byte); on a mismatch the file made is kept in build/tests/out/views-CART-TEST/ for a reviewer,
// and once checked by eye it is the new expected file. The name table view must also be the
// screen's own picture wherever no sprite is drawn, so the view cannot drift from the renderer.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine_harness.h"
#include "sdlhost.h"
#include "views.h"
#include "zenbo.h"

namespace {

std::string expected_path(const std::string &cart, const std::string &file) {
    return std::string(KESTRIX_SOURCE_DIR) + "/tests/expected/views/" + cart + "-" + file;
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return in ? s.str() : std::string("(unreadable)");
}

// Whether a file made equals the expected one.
::testing::AssertionResult same_file(const std::string &got, const std::string &want) {
    if (got.size() > 4 && got.compare(got.size() - 4, 4, ".txt") == 0) {
        if (slurp(got) == slurp(want)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << got << " differs from " << want;
    }
    int gw = 0, gh = 0, ww = 0, wh = 0;
    std::vector<uint16_t> g = ReadPng565(got, &gw, &gh), w = ReadPng565(want, &ww, &wh);
    if (w.empty()) return ::testing::AssertionFailure() << "no image at " << want;
    if (g != w || gw != ww)
        return ::testing::AssertionFailure()
               << got << " (" << gw << " x " << gh << ") differs from " << want << " (" << ww
               << " x " << wh << ")";
    return ::testing::AssertionSuccess();
}

// Runs the cartridge until it idles and two frames more, and writes its views.
::testing::AssertionResult views_of(const std::string &cart, std::string *dir) {
    if (!MachineStartRom(cart)) return ::testing::AssertionFailure() << LoadOutput();
    if (!RunToDone() || RunFrames(2) != 2)
        return ::testing::AssertionFailure() << cart << " never idled";
    // A folder per cartridge and test: the tests run in parallel processes.
    *dir = TestOutPath("views-" + cart + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    mkdir(dir->c_str(), 0777);
    std::string error;
    if (!ViewsWrite(dir->c_str(), &error)) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

// A cartridge and the files it is checked by: the pattern and name views in every mode; the
// sprites and the palette, the same in every mode, from the sprite scene.
struct ViewCase {
    const char *cart;
    int mode;
    bool sprites; // the scene has sprites on screen
    std::vector<const char *> files;
};
const ViewCase kCarts[] = {
    {"video_text", 0, false, {"patterns.png", "names.png"}},
    {"video_graphics1", 1, false, {"patterns.png", "names.png"}},
    {"video_graphics2", 2, false, {"patterns.png", "names.png"}},
    {"video_multicolour", 3, false, {"patterns.png", "names.png"}},
    {"video_sprites",
     1,
     true,
     {"patterns.png", "names.png", "sprites.png", "sprites.txt", "palette.png"}},
};

TEST(Views, EachScreenModeAsExpected) {
    for (const ViewCase &c : kCarts) {
        SCOPED_TRACE(c.cart);
        MachineSession m;
        std::string dir;
        ASSERT_TRUE(views_of(c.cart, &dir));
        EXPECT_EQ(ScrMode, c.mode);
        for (const char *file : c.files)
            EXPECT_TRUE(same_file(dir + "/" + file, expected_path(c.cart, file)));
    }
}

// names.png at the screen's scale against the surface: the picture area, less text mode's
// 8-pixel borders on each side.
TEST(Views, TheNameTableIsTheScreenWithoutItsSprites) {
    for (const ViewCase &c : kCarts) {
        if (c.sprites) continue;
        SCOPED_TRACE(c.cart);
        MachineSession m;
        std::string dir;
        ASSERT_TRUE(views_of(c.cart, &dir));
        int w = 0, h = 0;
        std::vector<uint16_t> names = ReadPng565(dir + "/names.png", &w, &h);
        ASSERT_EQ(h, 2 * VisibleLines);
        int left = c.mode == 0 ? 16 : 0;
        ASSERT_EQ(w, ScreenWidth - 2 * left);
        int bad = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                bad += names[y * w + x] != Pixel(left + x, TopRows + y);
        EXPECT_EQ(bad, 0) << "pixels of names.png that the screen shows otherwise";
    }
}

TEST(Views, ShownWhileTheDisplayIsOffAndReadWithoutSideEffects) {
    MachineSession m;
    std::string dir;
    ASSERT_TRUE(views_of("video_graphics1", &dir));
    std::string before = slurp(dir + "/names.png");
    uint16_t rv = RVAddr;
    uint8_t status = VDPStatus, latch = VKey;
    VDPOut(1, VDP[1] & ~R1_ENABLE);
    std::string error;
    ASSERT_TRUE(ViewsWrite(dir.c_str(), &error)) << error;
    EXPECT_EQ(slurp(dir + "/names.png"), before) << "a blanked display still has its names";
    EXPECT_EQ(RVAddr, rv);
    EXPECT_EQ(VDPStatus, status);
    EXPECT_EQ(VKey, latch);
}

// The sprite list says which entries the screen shows: one that starts below the last line or
// ends left of the first pixel is not drawn, one that reaches into the screen is.
TEST(Views, TheSpriteListSaysWhichEntriesTheScreenShows) {
    MachineSession m;
    std::string dir;
    ASSERT_TRUE(views_of("video_sprites", &dir));
    ASSERT_TRUE(VDP[1] & R1_SIZE16);
    struct Entry {
        uint8_t v, h, attr;
        const char *shown;
    };
    const Entry entries[] = {
        {0xBE, 0x40, 0x0F, "yes"},                    // starts on line 191, the last
        {0xBF, 0x40, 0x0F, "no: below the screen"},   // starts on line 192
        {0xC0, 0x40, 0x0F, "no: below the screen"},   // line 193
        {0xF8, 0x40, 0x0F, "yes"},                    // above the top, its last rows on it
        {0x40, 0x10, 0x8F, "no: left of the screen"}, // early clock: pixels -16 to -1
        {0x40, 0x11, 0x8F, "yes"},                    // early clock: its last pixel at 0
    };
    const int count = sizeof entries / sizeof entries[0];
    for (int e = 0; e < count; e++) {
        const uint8_t bytes[] = {entries[e].v, entries[e].h, 0, entries[e].attr};
        for (int i = 0; i < 4; i++)
            VRAM[(SprTab + 4 * e + i) & VRAMMask] = bytes[i];
    }
    VRAM[(SprTab + 4 * count) & VRAMMask] = SPRITE_END;
    std::string error;
    ASSERT_TRUE(ViewsWrite(dir.c_str(), &error)) << error;
    std::istringstream text(slurp(dir + "/sprites.txt"));
    std::string line;
    std::getline(text, line); // the table's place and size
    std::getline(text, line); // the column names
    const size_t shown_at = line.find("shown");
    ASSERT_NE(shown_at, std::string::npos);
    for (int e = 0; e < count; e++) {
        SCOPED_TRACE(e);
        ASSERT_TRUE(std::getline(text, line));
        EXPECT_EQ(line.substr(shown_at), entries[e].shown) << line;
    }
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_EQ(line.substr(shown_at), "no: the terminator") << line;
}

TEST(Views, AFolderThatCannotTakeThemIsSaid) {
    std::string error, nowhere = TestOutPath("no-such-folder") + "/deeper";
    {
        MachineSession m;
        ASSERT_TRUE(MachineStartRom("video_text"));
        EXPECT_FALSE(ViewsWrite(nowhere.c_str(), &error));
        EXPECT_EQ(error, "cannot write '" + nowhere + "/patterns.png': No such file or directory");
    }
    EXPECT_FALSE(ViewsWrite(nowhere.c_str(), &error));
    EXPECT_EQ(error, "no machine is loaded");
}

} // namespace
