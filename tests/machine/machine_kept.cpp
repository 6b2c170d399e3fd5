// The picture that unchanged frames keep, in the whole machine: a line that nothing changed is
// not drawn again, and each way of changing the machine from outside its run (a state loaded,
// video memory written directly as a debugger, a script or a front end does) is drawn at the
// next frame, so that the picture is always the one a full redraw gives.
#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine_harness.h"
#include "sdlhost.h"
#include "state.h"
#include "zenbo.h"

namespace {

std::vector<uint8_t> surface_bytes() {
    const uint8_t *p = static_cast<const uint8_t *>(sdl_screen->pixels);
    return std::vector<uint8_t>(p, p + static_cast<size_t>(sdl_screen->pitch) * sdl_screen->h);
}

// Whether the surface is what drawing every line anew from the machine as it stands gives; the
// surface is left redrawn.
bool is_full_redraw() {
    std::vector<uint8_t> before = surface_bytes();
    for (int Y = 0; Y < VisibleLines; Y++)
        SCR[ScrMode].Refresh(static_cast<uint8_t>(Y));
    return surface_bytes() == before;
}

// Rows of VDP line 50 painted over without telling anyone.
void scribble() {
    uint8_t *row = static_cast<uint8_t *>(sdl_screen->pixels) + sdl_screen->pitch * (TopRows + 100);
    memset(row, 0x5A, 2 * ScreenWidth);
}

bool scribbled() { return Pixel(7, TopRows + 100) == 0x5A5A; }

// A cartridge that draws its tables and then idles: every frame after that changes nothing.
class KeptPicture : public ::testing::Test {
  protected:
    MachineSession session;
    void SetUp() override {
        ASSERT_TRUE(MachineStartRom("video_graphics1"));
        ASSERT_TRUE(RunToDone());
        RunFrames(2);
        ASSERT_TRUE(is_full_redraw());
        RunFrames(2); // the redraw above is the renderers' own: the scheduler's picture again
    }
};

TEST_F(KeptPicture, UnchangedFramesAreNotDrawnAgain) {
    scribble();
    RunFrames(3);
    EXPECT_TRUE(scribbled()) << "an unchanged line was drawn again";
}

TEST_F(KeptPicture, ALoadedStateIsDrawnAtTheNextFrame) {
    std::string error, state = StateSave(true);
    scribble();
    ASSERT_EQ(StateLoad(state, &error), StateLoaded) << error;
    RunFrames(1);
    EXPECT_FALSE(scribbled());
    EXPECT_TRUE(is_full_redraw());
}

TEST_F(KeptPicture, VideoMemoryWrittenBetweenRunsIsDrawnAtTheNextFrame) {
    const uint32_t names = static_cast<uint32_t>(VRAMTable(ChrTab, NAME_SPAN) - VRAM);
    for (uint32_t at : {names, names + 6 * 32 + 5, names + 767}) {
        VRAM[at & VRAMMask] ^= 0x01; // another pattern under one name
        RunFrames(1);
        EXPECT_TRUE(is_full_redraw()) << "name at " << at;
    }
    const uint32_t patterns = static_cast<uint32_t>(VRAMTable(ChrGen, PATTERN_SPAN) - VRAM);
    VRAM[(patterns + VRAM[names + 6 * 32 + 5] * 8u + 3) & VRAMMask] ^= 0xFF;
    RunFrames(1);
    EXPECT_TRUE(is_full_redraw()) << "a pattern row";
}

TEST_F(KeptPicture, ANewPaletteOrSurfaceIsDrawnAtTheNextFrame) {
    scribble();
    ::testing::internal::CaptureStdout();
    sdl_setpalette();
    ::testing::internal::GetCapturedStdout();
    RunFrames(1);
    EXPECT_FALSE(scribbled());
}

} // namespace
