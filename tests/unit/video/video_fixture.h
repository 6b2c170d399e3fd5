// Shared fixture of the video unit tests: a 16 KB VRAM of zeros, the VDP at its power-on state
// and a 512x420 5-6-5 surface filled with a value no colour maps to, so that any pixel a
// renderer writes where it should not shows up.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "sdlhost.h"
#include "zenbo.h"

constexpr uint16_t UNTOUCHED = 0xBEEF;

// One VDP line as colour indices, one per VDP pixel.
using Line = std::array<uint8_t, 256>;

inline Line line_of(uint8_t c) {
    Line l;
    l.fill(c);
    return l;
}

inline void paint(Line &l, int x, int n, uint8_t c) {
    for (int i = x; i < x + n; i++)
        l[i] = c;
}

// 5-6-5 surface pixel value of a VDP colour.
inline uint16_t colour(uint8_t c) { return static_cast<uint16_t>(sdl_colours[c] & 0xFFFF); }

inline SDL_Surface *new_surface() {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, ScreenWidth, ScreenHeight, 16, 0xF800, 0x07E0,
                                0x001F, 0);
}

inline std::string hex4(uint16_t v) {
    char text[8];
    snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

class VideoTest : public ::testing::Test {
  protected:
    std::vector<uint8_t> vram = std::vector<uint8_t>(VRAMSize, 0);
    SDL_Surface *surface = nullptr;

    void SetUp() override {
        VRAM = vram.data();
        PowerOnZenbo();
        use_surface(new_surface());
    }

    void TearDown() override {
        SDL_FreeSurface(surface);
        sdl_screen = nullptr;
        VRAM = nullptr;
    }

    // Makes s the drawing surface, maps the palette for it and fills it with UNTOUCHED.
    void use_surface(SDL_Surface *s) {
        ASSERT_NE(s, nullptr);
        if (surface) SDL_FreeSurface(surface);
        surface = sdl_screen = s;
        ::testing::internal::CaptureStdout();
        sdl_setpalette();
        ::testing::internal::GetCapturedStdout();
        for (int r = 0; r < s->h; r++) {
            uint8_t *row = static_cast<uint8_t *>(s->pixels) + r * s->pitch;
            for (int b = 0; b + 1 < s->pitch; b += 2)
                memcpy(row + b, &UNTOUCHED, 2);
        }
    }

    uint16_t pixel(int row, int col) const {
        uint16_t v;
        memcpy(&v, static_cast<uint8_t *>(surface->pixels) + row * surface->pitch + 2 * col, 2);
        return v;
    }

    void poke(uint32_t addr, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            vram[addr++ & VRAMMask] = b;
    }

    void fill(uint32_t addr, uint32_t n, uint8_t v) {
        for (uint32_t i = 0; i < n; i++)
            vram[(addr + i) & VRAMMask] = v;
    }

    // Writes an 8-byte pattern (one byte per row) at base + name * 8.
    void pattern(uint32_t base, uint8_t name, std::initializer_list<uint8_t> rows) {
        poke(base + name * 8u, rows);
    }

    // Checks that line Y shows want on both of its surface rows, every pixel of the 2x2 blocks,
    // and that no other byte of the surface (other rows, row padding) was written.
    ::testing::AssertionResult shows_only(uint8_t Y, const Line &want) const {
        int top = TopRows + 2 * Y, bad = 0;
        ::testing::AssertionResult result = ::testing::AssertionSuccess();
        auto fail = [&](int row, int col, uint16_t got, uint16_t exp) {
            if (bad++ == 0) result = ::testing::AssertionFailure();
            if (bad <= 8)
                result << "row " << row << " col " << col << ": got " << hex4(got) << " want "
                       << hex4(exp) << "\n";
        };
        for (int r = 0; r < surface->h; r++) {
            for (int c = 0; c < surface->pitch / 2; c++) {
                bool mine = (r == top || r == top + 1) && c < ScreenWidth;
                uint16_t exp = mine ? colour(want[c / 2]) : UNTOUCHED;
                uint16_t got = pixel(r, c);
                if (got != exp) fail(r, c, got, exp);
            }
        }
        if (bad > 8) result << "... " << bad << " pixels differ\n";
        return result;
    }

    // Register set-ups for the four modes, display enabled, frame interrupt off.
    static void text_mode() { VDPOut(1, 0x50); }
    static void graphics1() { VDPOut(1, 0x40); }
    static void graphics2() {
        VDPOut(1, 0x40);
        VDPOut(0, 0x02);
    }
    static void multicolour() { VDPOut(1, 0x48); }
};
