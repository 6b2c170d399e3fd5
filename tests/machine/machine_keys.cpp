// Host keys on the console's key matrix, read by a cartridge through the PIA: every key's row
// and bits, the select patterns (one row, several lines low, all four low), bits shared by two
// keys, and the emulator keys Escape (CPU reset, memory kept).
#include <SDL.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "M6502.h"
#include "keys.h"
#include "machine_harness.h"
#include "zenbo.h"

namespace {

// Every matrix key: its host key, its row (the KEYTBL index) and the bits it holds low.
struct MatrixKey {
    int sym;
    uint8_t row;
    uint8_t bits;
};
constexpr MatrixKey kMatrix[] = {
    {SDLK_u, 7, 0x03},          {SDLK_y, 7, 0x05},       {SDLK_RETURN, 7, 0x09},
    {SDLK_p, 7, 0x11},          {SDLK_o, 7, 0x21},       {SDLK_i, 7, 0x41},
    {SDLK_7, 7, 0x06},          {SDLK_COLON, 7, 0x0A},   {SDLK_0, 7, 0x12},
    {SDLK_9, 7, 0x22},          {SDLK_8, 7, 0x42},       {SDLK_l, 7, 0x0C},
    {SDLK_k, 7, 0x14},          {SDLK_j, 7, 0x24},       {SDLK_h, 7, 0x44},
    {SDLK_SEMICOLON, 7, 0x18},  {SDLK_COMMA, 7, 0x28},   {SDLK_m, 7, 0x48},
    {SDLK_SLASH, 7, 0x30},      {SDLK_n, 7, 0x50},       {SDLK_PERIOD, 7, 0x60},
    {SDLK_LCTRL, 7, 0x80},      {SDLK_f, 13, 0x03},      {SDLK_g, 13, 0x05},
    {SDLK_BACKSPACE, 13, 0x09}, {SDLK_a, 13, 0x11},      {SDLK_s, 13, 0x21},
    {SDLK_d, 13, 0x41},         {SDLK_b, 13, 0x06},      {SDLK_z, 13, 0x0A},
    {SDLK_x, 13, 0x12},         {SDLK_c, 13, 0x22},      {SDLK_v, 13, 0x42},
    {SDLK_w, 13, 0x0C},         {SDLK_e, 13, 0x14},      {SDLK_r, 13, 0x24},
    {SDLK_t, 13, 0x44},         {SDLK_q, 13, 0x18},      {SDLK_4, 13, 0x28},
    {SDLK_5, 13, 0x48},         {SDLK_2, 13, 0x30},      {SDLK_6, 13, 0x50},
    {SDLK_3, 13, 0x60},         {SDLK_LSHIFT, 13, 0x80}, {SDLK_DOWN, 14, 0x02},
    {SDLK_RIGHT, 14, 0x04},     {SDLK_UP, 14, 0x08},     {SDLK_LEFT, 14, 0x20},
    {SDLK_1, 14, 0x0C},         {SDLK_RSHIFT, 14, 0x80}, {SDLK_SPACE, 11, 0x0C},
    {SDLK_TAB, 11, 0x80},
};

uint8_t port_b(uint8_t pattern) { return Peek(Label("out") + pattern); }
uint8_t port_b_high(uint8_t pattern) { return Peek(Label("outhi") + pattern); }

// The key cartridge running, its handler scanning the matrix once a frame.
bool start_keys(const MachineConfig &cfg = {}) {
    return MachineStartRom("machine_keys", cfg) && RunToDone(10) && Result() == 0;
}

// Runs until the cartridge has scanned the matrix after the blank step of frame f: its handler
// runs after that step, so the next blank step shows the scan.
void run_past(uint32_t f) {
    if (Frame() < f + 1) RunFrames(f + 1 - Frame());
}

TEST(KeyMatrix, EveryKeyHoldsItsBitsLowInItsRowOnly) {
    MachineSession m;
    ASSERT_TRUE(start_keys());
    uint32_t first = Frame() + 1;
    for (size_t k = 0; k < sizeof kMatrix / sizeof kMatrix[0]; k++) {
        KeyDown(first + 2 * k, kMatrix[k].sym);
        KeyUp(first + 2 * k + 1, kMatrix[k].sym);
    }
    // At blank step f + 1 the cartridge's out holds its scan after the event of frame f.
    std::vector<std::string> wrong;
    OnFrame([&](uint32_t frame) {
        if (frame <= first) return;
        size_t k = (frame - first - 1) / 2;
        if (k >= sizeof kMatrix / sizeof kMatrix[0]) return;
        bool held = (frame - first - 1) % 2 == 0;
        for (uint8_t row : {7, 11, 13, 14}) {
            uint8_t want = held && row == kMatrix[k].row ? 0xFF & ~kMatrix[k].bits : 0xFF;
            if (port_b(row) != want)
                wrong.push_back("key " + std::to_string(kMatrix[k].sym) +
                                (held ? " held" : " released") + ": row " + std::to_string(row) +
                                " reads " + std::to_string(port_b(row)));
        }
    });
    run_past(first + 2 * (sizeof kMatrix / sizeof kMatrix[0]));
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << wrong[0];
}

// Keys held (in this order, one event a frame), and what port B reads for the select patterns
// named; every other pattern reads 0xFF.
struct PatternCase {
    const char *what;
    std::vector<std::pair<int, bool>> events; // key, down
    std::map<uint8_t, uint8_t> reads;         // select pattern -> port B
};

const PatternCase kPatternCases[] = {
    {"no key down: every pattern, 0000 included, reads 0xFF", {}, {}},
    {"the up arrow on the left controller row, 1110", {{SDLK_UP, true}}, {{14, 0xF7}, {0, 0xF7}}},
    {"a on row 13", {{SDLK_a, true}}, {{13, 0xEE}, {0, 0xEE}}},
    {"left Shift and a share row 13",
     {{SDLK_LSHIFT, true}, {SDLK_a, true}},
     {{13, 0x6E}, {0, 0x6E}}},
    {"space and tab on row 11", {{SDLK_SPACE, true}, {SDLK_TAB, true}}, {{11, 0x73}, {0, 0x73}}},
    {"a released again", {{SDLK_a, true}, {SDLK_a, false}}, {}},
    {"releasing a leaves left Shift held in the same row",
     {{SDLK_LSHIFT, true}, {SDLK_a, true}, {SDLK_a, false}},
     {{13, 0x7F}, {0, 0x7F}}},
    {"keys in two rows: 0000 shows the bits held in one row each",
     {{SDLK_a, true}, {SDLK_UP, true}},
     {{13, 0xEE}, {14, 0xF7}, {0, 0xE6}}},
    {"the same bits in rows 7 and 13 cancel under 0000",
     {{SDLK_u, true}, {SDLK_f, true}},
     {{7, 0xFC}, {13, 0xFC}, {0, 0xFF}}},
    {"the same bit in three rows reads held under 0000",
     {{SDLK_LCTRL, true}, {SDLK_LSHIFT, true}, {SDLK_TAB, true}},
     {{7, 0x7F}, {13, 0x7F}, {11, 0x7F}, {0, 0x7F}}},
    {"releasing 1 frees the bit it shares with the right arrow still held",
     {{SDLK_RIGHT, true}, {SDLK_1, true}, {SDLK_1, false}},
     {}},
    {"1 is the right and up arrows together", {{SDLK_1, true}}, {{14, 0xF3}, {0, 0xF3}}},
};

TEST(KeyMatrix, SelectPatternsReadTheirRows) {
    for (const PatternCase &c : kPatternCases) {
        SCOPED_TRACE(c.what);
        MachineSession m;
        ASSERT_TRUE(start_keys());
        uint32_t f = Frame() + 1;
        for (const auto &e : c.events)
            (e.second ? KeyDown : KeyUp)(f++, e.first);
        run_past(f);
        for (uint8_t p = 0; p < 16; p++) {
            auto it = c.reads.find(p);
            uint8_t want = it == c.reads.end() ? 0xFF : it->second;
            EXPECT_EQ(port_b(p), want) << "pattern " << +p;
            EXPECT_EQ(port_b_high(p), want)
                << "pattern " << +p << " with the upper bits of port A set";
        }
    }
}

TEST(KeyMatrix, TwoLinesLowSelectNoRow) {
    MachineSession m;
    ASSERT_TRUE(start_keys());
    uint32_t f = Frame() + 1;
    for (int sym : {SDLK_a, SDLK_u, SDLK_UP, SDLK_SPACE})
        KeyDown(f++, sym);
    run_past(f);
    for (uint8_t p : {3, 5, 6, 9, 10, 12, 1, 2, 4, 8})
        EXPECT_EQ(port_b(p), 0xFF) << "pattern " << +p;
}

TEST(KeyMatrix, EventsOfOneFrameReachTheMatrixAFrameApart) {
    MachineSession m;
    ASSERT_TRUE(start_keys());
    uint32_t f = Frame() + 1;
    KeyDown(f, SDLK_a);
    KeyDown(f, SDLK_UP);
    KeyDown(f, SDLK_SPACE);
    std::map<uint32_t, std::vector<uint8_t>> rows; // frame -> KEYTBL rows 13, 14, 11 after its poll
    OnFrame([&](uint32_t frame) { rows[frame] = {KEYTBL[13], KEYTBL[14], KEYTBL[11]}; });
    RunFrames(4);
    EXPECT_EQ(rows[f], (std::vector<uint8_t>{0xEE, 0xFF, 0xFF}));
    EXPECT_EQ(rows[f + 1], (std::vector<uint8_t>{0xEE, 0xF7, 0xFF}));
    EXPECT_EQ(rows[f + 2], (std::vector<uint8_t>{0xEE, 0xF7, 0xF3}));
}

// Escape resets the CPU alone: the boot ROM and the cartridge start again, while work RAM,
// video memory and the key matrix keep their state. The boot ROM used
// here clears nothing, so that memory shows what the reset left.
TEST(EmulatorKeys, EscapeResetsTheCpuAndKeepsTheMachine) {
    MachineConfig cfg;
    cfg.boot = TestRomPath("machine_warmboot");
    MachineSession m;
    ASSERT_TRUE(start_keys(cfg));
    const uint16_t resets = 0xE0; // the warm boot ROM's reset count
    uint8_t resets0 = Peek(resets), starts0 = Peek(Label("starts"));
    KeyDown(Frame() + 1, SDLK_a);
    uint32_t esc = Frame() + 3;
    KeyDown(esc, SDLK_ESCAPE);
    run_past(esc - 2); // stopped at the blank step before Escape's
    uint16_t framesBefore = PeekWord(Label("frames"));
    VRAM[0x2345] = 0x5C;
    uint16_t pcAtEsc = 0;
    OnFrame([&](uint32_t frame) {
        if (frame == esc) pcAtEsc = CPU.PC;
    });
    run_past(esc + 2);
    EXPECT_EQ(pcAtEsc, PeekWord(0xFFFC))
        << "the CPU restarts from the reset vector at that blank step";
    EXPECT_EQ(Peek(resets), static_cast<uint8_t>(resets0 + 1));
    EXPECT_EQ(Peek(Label("starts")), static_cast<uint8_t>(starts0 + 1));
    EXPECT_GT(PeekWord(Label("frames")), framesBefore) << "work RAM is kept: the count goes on";
    EXPECT_EQ(PeekVRAM(0x2345), 0x5C);
    EXPECT_EQ(KEYTBL[13], 0xEE) << "a held key stays held";
    EXPECT_EQ(port_b(13), 0xEE);
}

// The console's keys by name, as the cartridge guide's tables place them; the right controller's
// directions, which no host key reaches, on row 11's bits as the left one's on row 14.
TEST(ConsoleKeys, EachNamedKeyHoldsItsRowsBitsLow) {
    struct Case {
        const char *name;
        uint8_t row, bits;
    };
    constexpr Case kCases[] = {
        {"u", 7, 0x03},          {"period", 7, 0x60},      {"right_fire_b", 7, 0x80},
        {"f", 13, 0x03},         {"3", 13, 0x60},          {"left_fire_l", 13, 0x80},
        {"left_down", 14, 0x02}, {"1", 14, 0x0C},          {"left_fire_r", 14, 0x80},
        {"space", 11, 0x0C},     {"right_left", 11, 0x20}, {"right_fire_a", 11, 0x80},
    };
    for (const Case &c : kCases) {
        memset(KEYTBL, 0xFF, sizeof KEYTBL);
        const ZenboKeyId key = ZenboKeyByName(c.name);
        ASSERT_NE(key, ZenboKeyCount) << c.name;
        ZenboKey(key, true);
        EXPECT_EQ(KEYTBL[c.row], static_cast<uint8_t>(~c.bits)) << c.name;
        ZenboKey(key, false);
        EXPECT_EQ(KEYTBL[c.row], 0xFF) << c.name;
    }
    EXPECT_EQ(ZenboKeyByName("lshift"), ZenboKeyCount) << "a host key's name is not the console's";
}

} // namespace
