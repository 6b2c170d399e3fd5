// The libretro core as a front end sees it, through dlopen: what it says of itself, its pictures
// and sound against kestrix-headless's, the RetroPad and keyboard on the key matrix, save states,
// reset, one game after another, images it must refuse, the system folder's boot ROM, its
// memory regions, and silence on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend.h"

namespace {

constexpr uint16_t bit(unsigned id) { return static_cast<uint16_t>(1u << id); }

std::string test_rom(const std::string &name) { return BuildFile("tests/roms/" + name + ".bin"); }
std::string test_labels(const std::string &name) {
    return BuildFile("tests/roms/" + name + ".lbl");
}
std::string demo() { return BuildFile("roms/CART.ROM"); }
int demo_label(const std::string &name) { return LabelIn(BuildFile("roms/CART.lbl"), name); }

// Opens the core for one test and closes it at the end, also after a failed assertion.
class Libretro : public ::testing::Test {
  protected:
    void SetUp() override {
        FrontSystemDir.clear();
        core = &FrontOpen();
        ASSERT_NE(core->handle, nullptr);
    }
    void TearDown() override { FrontClose(); }

    bool load(const std::string &path) {
        const std::vector<uint8_t> image = ReadFile(path);
        EXPECT_FALSE(image.empty()) << path;
        return FrontLoad(image, path.c_str());
    }
    uint8_t *ram() {
        return static_cast<uint8_t *>(core->get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    }
    std::vector<uint8_t> state() {
        std::vector<uint8_t> s(core->serialize_size());
        EXPECT_TRUE(core->serialize(s.data(), s.size()));
        return s;
    }
    Core *core = nullptr;
};

bool has_line(const std::vector<std::string> &lines, const std::string &part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.find(part) != std::string::npos; });
}

// ---- What the core says of itself ----

TEST_F(Libretro, DescribesItselfAsAFrontEndExpects) {
    EXPECT_EQ(core->api_version(), 1u);
    retro_system_info info;
    core->get_system_info(&info);
    EXPECT_STREQ(info.library_name, "Kestrix");
    EXPECT_STREQ(info.library_version, KESTRIX_VERSION);
    EXPECT_STREQ(info.valid_extensions, "rom|bin");
    EXPECT_FALSE(info.need_fullpath);
    EXPECT_TRUE(FrontSeen.noGameSaid);
    EXPECT_FALSE(FrontSeen.noGame);

    ASSERT_TRUE(load(demo()));
    EXPECT_TRUE(FrontSeen.pixelFormatSet);
    EXPECT_EQ(FrontSeen.pixelFormat, RETRO_PIXEL_FORMAT_RGB565);
    retro_system_av_info av;
    core->get_system_av_info(&av);
    EXPECT_EQ(av.geometry.base_width, 256u);
    EXPECT_EQ(av.geometry.base_height, 192u);
    EXPECT_EQ(av.timing.fps, 50.0);
    EXPECT_GE(av.timing.sample_rate, 22050.0);
    EXPECT_EQ(core->get_region(), RETRO_REGION_PAL);
    // No special content kinds and no cheat codes: the front end's cheats write the memory
    // regions instead.
    EXPECT_FALSE(core->load_game_special(1, nullptr, 0));
    core->cheat_reset();
    core->cheat_set(0, true, "8000:00");

    // Every button the core reads is described on both ports.
    const unsigned buttons[] = {
        RETRO_DEVICE_ID_JOYPAD_UP,    RETRO_DEVICE_ID_JOYPAD_DOWN,  RETRO_DEVICE_ID_JOYPAD_LEFT,
        RETRO_DEVICE_ID_JOYPAD_RIGHT, RETRO_DEVICE_ID_JOYPAD_B,     RETRO_DEVICE_ID_JOYPAD_A,
        RETRO_DEVICE_ID_JOYPAD_X,     RETRO_DEVICE_ID_JOYPAD_START, RETRO_DEVICE_ID_JOYPAD_SELECT};
    for (unsigned port = 0; port < 2; port++)
        for (unsigned id : buttons) {
            auto d = std::find_if(FrontSeen.descriptors.begin(), FrontSeen.descriptors.end(),
                                  [&](const retro_input_descriptor &x) {
                                      return x.port == port && x.id == id &&
                                             x.device == RETRO_DEVICE_JOYPAD;
                                  });
            EXPECT_NE(d, FrontSeen.descriptors.end()) << "port " << port << " button " << id;
        }
}

// ---- Pictures and sound ----

struct PictureCase {
    const char *rom; // a test cartridge, or null for the demo
    uint32_t frame;
};
constexpr PictureCase kPictures[] = {
    {nullptr, 120},          {"video_text", 10},        {"video_graphics1", 10},
    {"video_graphics2", 10}, {"video_multicolour", 10}, {"video_sprites", 10},
};

TEST_F(Libretro, EveryFrameIsTheHeadlessScreenshotAtOnePixelAConsolePixel) {
    for (const PictureCase &c : kPictures) {
        const std::string cart = c.rom ? test_rom(c.rom) : demo();
        SCOPED_TRACE(cart);
        ASSERT_TRUE(load(cart));
        FrontSeen.pictures = 0;
        FrontRun(static_cast<int>(c.frame));
        EXPECT_EQ(FrontSeen.pictures, c.frame) << "one picture a frame";
        EXPECT_EQ(FrontSeen.width, 256u);
        EXPECT_EQ(FrontSeen.height, 192u);
        const std::vector<uint16_t> want = HeadlessPicture(cart, c.frame);
        ASSERT_EQ(want.size(), 256u * 192u);
        if (FrontSeen.picture != want) {
            const std::string name = std::string("libretro-") + (c.rom ? c.rom : "demo");
            SavePicture(FrontSeen.picture, name + "-got");
            SavePicture(want, name + "-want");
            ADD_FAILURE() << "the picture differs from kestrix-headless's; see build/tests/out";
        }
    }
}

// A RetroPad button on port 0, or a keyboard key, held from one retro_run to another, and the
// host key that kestrix-headless presses for the same console key.
struct Hold {
    uint32_t from, to; // held during retro_run calls from..to-1 (numbered from 1)
    bool keyboard;     // id is a RETROK_ key, else a RetroPad button
    unsigned id;
    const char *key;
};

// The demo sent to the sprite page with its page key, the ship moved and fired with the pad.
constexpr Hold kSpriteSession[] = {
    {10, 13, true, RETROK_0 + 6, "6"},                      // title -> sprites
    {60, 80, false, RETRO_DEVICE_ID_JOYPAD_RIGHT, "right"}, // the ship moves right
    {90, 100, false, RETRO_DEVICE_ID_JOYPAD_UP, "up"},      // and up
    {110, 113, false, RETRO_DEVICE_ID_JOYPAD_B, "rshift"},  // fire
};
constexpr uint32_t kSessionFrames = 150;

// Runs frames from..to-1 of a session of holds.
void run_session(const Hold *holds, size_t n, uint32_t from, uint32_t to) {
    for (uint32_t f = from; f < to; f++) {
        FrontPad[0] = 0;
        for (size_t i = 0; i < n; i++) {
            const bool held = f >= holds[i].from && f < holds[i].to;
            if (holds[i].keyboard)
                FrontKeys[holds[i].id] = held;
            else if (held)
                FrontPad[0] |= bit(holds[i].id);
        }
        FrontRun(1);
    }
    FrontPad[0] = 0;
    for (size_t i = 0; i < n; i++)
        if (holds[i].keyboard) FrontKeys[holds[i].id] = false;
}

// kestrix-headless's options for the same session: input the core reads before running frame f
// reaches the machine at the blank step that ends frame f - 1.
std::string headless_keys(const Hold *holds, size_t n) {
    std::string opts;
    for (size_t i = 0; i < n; i++)
        opts += " --press " + std::to_string(holds[i].from - 1) + ":" + holds[i].key +
                " --release " + std::to_string(holds[i].to - 1) + ":" + holds[i].key;
    return opts;
}

TEST_F(Libretro, PadsMoveTheDemosShipAndFireSoundsAsInKestrixHeadless) {
    ASSERT_TRUE(load(demo()));
    const int page = demo_label("page"), shipx = demo_label("shipx"), shipy = demo_label("shipy");
    ASSERT_TRUE(page >= 0 && shipx >= 0 && shipy >= 0) << "the demo's labels";
    constexpr size_t n = sizeof kSpriteSession / sizeof kSpriteSession[0];
    run_session(kSpriteSession, n, 1, 60);
    EXPECT_EQ(ram()[page], 5) << "the page key 6 went to the sprites";
    const uint8_t x0 = ram()[shipx], y0 = ram()[shipy];
    run_session(kSpriteSession, n, 60, 90);
    EXPECT_GT(ram()[shipx], x0) << "right moved the ship";
    run_session(kSpriteSession, n, 90, 110);
    EXPECT_LT(ram()[shipy], y0) << "up moved the ship";
    const size_t before_fire = FrontSeen.audio.size();
    EXPECT_TRUE(std::all_of(FrontSeen.audio.end() - 2 * 441 * 5, FrontSeen.audio.end(),
                            [](int16_t s) { return s == 0; }))
        << "the sprite page is silent before the shot";
    run_session(kSpriteSession, n, 110, kSessionFrames + 1);
    EXPECT_TRUE(std::any_of(FrontSeen.audio.begin() + before_fire, FrontSeen.audio.end(),
                            [](int16_t s) { return s != 0; }))
        << "fire sounds";

    // The same session in kestrix-headless: the same picture, and the same sound at half its
    // level on both channels.
    const std::string keys = headless_keys(kSpriteSession, n);
    const std::vector<uint16_t> want = HeadlessPicture(demo(), kSessionFrames, keys);
    if (FrontSeen.picture != want) {
        SavePicture(FrontSeen.picture, "libretro-session-got");
        SavePicture(want, "libretro-session-want");
        ADD_FAILURE() << "the session's last picture differs; see build/tests/out";
    }
    const std::vector<int16_t> wav = HeadlessAudio(demo(), kSessionFrames, keys);
    ASSERT_EQ(wav.size(), kSessionFrames * 441u);
    ASSERT_EQ(FrontSeen.audio.size(), 2 * wav.size());
    size_t differ = 0;
    for (size_t i = 0; i < wav.size(); i++)
        differ +=
            FrontSeen.audio[2 * i] != (wav[i] >> 1) || FrontSeen.audio[2 * i + 1] != (wav[i] >> 1);
    EXPECT_EQ(differ, 0u) << "samples differ from kestrix-headless's sound";
}

// ---- Input on the key matrix ----

// machine_keys stores port B for each select pattern at $0200 + pattern once a frame; rows 7, 11,
// 13 and 14 are the key rows (active low).
constexpr uint16_t KeyRows = 0x0200;

struct InputCase {
    unsigned port;     // RetroPad port, or 9 for the keyboard
    unsigned id;       // button id or RETROK_ key
    uint8_t row, want; // the row that changes and what it reads
    const char *what;
};
constexpr unsigned Kb = 9;
constexpr InputCase kInputs[] = {
    {0, RETRO_DEVICE_ID_JOYPAD_UP, 14, 0xF7, "port 1 up: left controller bit 3"},
    {0, RETRO_DEVICE_ID_JOYPAD_DOWN, 14, 0xFD, "port 1 down: bit 1"},
    {0, RETRO_DEVICE_ID_JOYPAD_LEFT, 14, 0xDF, "port 1 left: bit 5"},
    {0, RETRO_DEVICE_ID_JOYPAD_RIGHT, 14, 0xFB, "port 1 right: bit 2"},
    {0, RETRO_DEVICE_ID_JOYPAD_B, 14, 0x7F, "port 1 B: the left controller's fire, bit 7"},
    {0, RETRO_DEVICE_ID_JOYPAD_A, 13, 0x7F, "port 1 A: its other fire, row 13 bit 7"},
    {0, RETRO_DEVICE_ID_JOYPAD_X, 11, 0xF3, "port 1 X: Space, row 11 bits 2 and 3"},
    {0, RETRO_DEVICE_ID_JOYPAD_START, 7, 0xF6, "port 1 Start: Return, row 7 bits 0 and 3"},
    {0, RETRO_DEVICE_ID_JOYPAD_SELECT, 13, 0xF6, "port 1 Select: Backspace, row 13 bits 0, 3"},
    {1, RETRO_DEVICE_ID_JOYPAD_UP, 11, 0xF7, "port 2 up: right controller row 11 bit 3"},
    {1, RETRO_DEVICE_ID_JOYPAD_DOWN, 11, 0xFD, "port 2 down: bit 1"},
    {1, RETRO_DEVICE_ID_JOYPAD_LEFT, 11, 0xDF, "port 2 left: bit 5"},
    {1, RETRO_DEVICE_ID_JOYPAD_RIGHT, 11, 0xFB, "port 2 right: bit 2"},
    {1, RETRO_DEVICE_ID_JOYPAD_B, 11, 0x7F, "port 2 B: the right controller's fire (Tab's bit)"},
    {1, RETRO_DEVICE_ID_JOYPAD_A, 7, 0x7F, "port 2 A: its other fire (left Control's bit)"},
    {1, RETRO_DEVICE_ID_JOYPAD_START, 7, 0xF6, "port 2 Start: Return"},
    {1, RETRO_DEVICE_ID_JOYPAD_SELECT, 13, 0xF6, "port 2 Select: Backspace"},
    {Kb, RETROK_a, 13, 0xEE, "key A: row 13 bits 0 and 4"},
    {Kb, RETROK_a + ('u' - 'a'), 7, 0xFC, "key U: row 7 bits 0 and 1"},
    {Kb, RETROK_0 + 1, 14, 0xF3, "key 1: row 14 bits 2 and 3"},
    {Kb, RETROK_SPACE, 11, 0xF3, "Space"},
    {Kb, RETROK_TAB, 11, 0x7F, "Tab"},
    {Kb, RETROK_LCTRL, 7, 0x7F, "left Control"},
    {Kb, RETROK_RSHIFT, 14, 0x7F, "right Shift"},
    {Kb, RETROK_UP, 14, 0xF7, "up arrow"},
    {Kb, RETROK_SLASH, 7, 0xCF, "slash: row 7 bits 4 and 5"},
};

void hold(const InputCase &c, bool down) {
    if (c.port == Kb)
        FrontKeys[c.id] = down;
    else if (down)
        FrontPad[c.port] |= bit(c.id);
    else
        FrontPad[c.port] &= static_cast<uint16_t>(~bit(c.id));
}

TEST_F(Libretro, PadsAndKeyboardHoldTheirBitsOfTheKeyMatrix) {
    ASSERT_TRUE(load(test_rom("machine_keys")));
    FrontRun(5);
    const uint8_t rows[] = {7, 11, 13, 14};
    for (const InputCase &c : kInputs) {
        SCOPED_TRACE(c.what);
        hold(c, true);
        FrontRun(2);
        for (uint8_t r : rows)
            EXPECT_EQ(ram()[KeyRows + r], r == c.row ? c.want : 0xFF) << "row " << int(r);
        hold(c, false);
        FrontRun(2);
        EXPECT_EQ(ram()[KeyRows + c.row], 0xFF) << "released";
    }
}

TEST_F(Libretro, KeysHeldTogetherReachTheMatrixInOneFrame) {
    ASSERT_TRUE(load(test_rom("machine_keys")));
    FrontRun(5);
    FrontKeys[RETROK_LSHIFT] = FrontKeys[RETROK_a] = true;
    FrontRun(2);
    EXPECT_EQ(ram()[KeyRows + 13], 0x6E) << "left Shift and A";
    // The matrix follows the keys, not the bits: of two keys that share a bit, the one still
    // held keeps it low when the other is let go.
    FrontKeys[RETROK_LSHIFT] = false;
    FrontKeys[RETROK_RIGHT] = FrontKeys[RETROK_0 + 1] = true; // right arrow and 1 share bit 2
    FrontRun(2);
    EXPECT_EQ(ram()[KeyRows + 14], 0xF3);
    FrontKeys[RETROK_0 + 1] = false;
    FrontRun(2);
    EXPECT_EQ(ram()[KeyRows + 14], 0xFB) << "the right arrow still held holds its bit";
}

TEST_F(Libretro, EmulatorKeysAndUnpluggedPortsDoNothing) {
    ASSERT_TRUE(load(test_rom("machine_keys")));
    const int starts = LabelIn(test_labels("machine_keys"), "starts");
    ASSERT_GE(starts, 0);
    FrontRun(5);
    const uint8_t started = ram()[starts];
    FrontKeys[RETROK_ESCAPE] = true; // the window host's CPU reset: the front end has its own
    FrontRun(3);
    FrontKeys[RETROK_ESCAPE] = false;
    EXPECT_EQ(ram()[starts], started);
    core->set_controller_port_device(0, RETRO_DEVICE_NONE);
    FrontPad[0] = bit(RETRO_DEVICE_ID_JOYPAD_UP);
    FrontRun(2);
    EXPECT_EQ(ram()[KeyRows + 14], 0xFF) << "port 1 with no device is not read";
    core->set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
    FrontRun(2);
    EXPECT_EQ(ram()[KeyRows + 14], 0xF7);
    EXPECT_GE(FrontSeen.inputPolls, 12u) << "input is polled every frame";
}

// ---- Save states ----

// Pictures and sound of frames from..to-1 of the sprite session.
struct Output {
    std::vector<std::vector<uint16_t>> pictures;
    std::vector<int16_t> audio;
    std::vector<uint8_t> ram;
};
Output run_recorded(uint8_t *ram, uint32_t from, uint32_t to) {
    Output out;
    const size_t audio_start = FrontSeen.audio.size();
    for (uint32_t f = from; f < to; f++) {
        run_session(kSpriteSession, sizeof kSpriteSession / sizeof kSpriteSession[0], f, f + 1);
        out.pictures.push_back(FrontSeen.picture);
    }
    out.audio.assign(FrontSeen.audio.begin() + audio_start, FrontSeen.audio.end());
    out.ram.assign(ram, ram + 1024);
    return out;
}

TEST_F(Libretro, AStateRestoredRunsOnExactlyAsBefore) {
    ASSERT_TRUE(load(demo()));
    const size_t size = core->serialize_size();
    ASSERT_GT(size, 20480u);
    run_recorded(ram(), 1, 100);
    EXPECT_EQ(core->serialize_size(), size) << "one size for the loaded game";
    const std::vector<uint8_t> saved = state();
    const Output first = run_recorded(ram(), 100, kSessionFrames);
    ASSERT_TRUE(core->unserialize(saved.data(), saved.size()));
    const Output again = run_recorded(ram(), 100, kSessionFrames);
    EXPECT_TRUE(first.pictures == again.pictures) << "pictures differ after the state";
    EXPECT_TRUE(first.audio == again.audio) << "sound differs after the state";
    EXPECT_TRUE(first.ram == again.ram);
    EXPECT_TRUE(std::any_of(first.audio.begin(), first.audio.end(), [](int16_t s) { return s; }))
        << "the stretch compared holds the shot's sound";

    std::vector<uint8_t> small(1000);
    EXPECT_FALSE(core->serialize(small.data(), small.size())) << "a buffer too small";
}

// A state's own length: the u32 after the magic and the version.
size_t state_length(const std::vector<uint8_t> &s) {
    return s.size() < 16 ? 0 : s[12] | s[13] << 8 | s[14] << 16 | size_t{s[15]} << 24;
}

TEST_F(Libretro, StatesGoBetweenTheCoreAndKestrixHeadless) {
    const std::string file =
        BuildFile("tests/out/libretro-state-" + std::to_string(getpid()) + ".kxstate");
    const std::string headless =
        "'" + BuildFile("kestrix-headless") + "' --boot '" + BuildFile("roms/ZENBOOT.ROM") + "' ";
    // The core's state, made after the session's input (frame 85, nothing held), runs on in
    // kestrix-headless.
    ASSERT_TRUE(load(demo()));
    run_session(kSpriteSession, sizeof kSpriteSession / sizeof kSpriteSession[0], 1, 86);
    const std::vector<uint8_t> s = state();
    EXPECT_EQ(state_length(s), s.size()) << "the state is all there is, no zeros after it";
    FILE *f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(s.data(), 1, s.size(), f);
    fclose(f);
    FrontRun(30);
    EXPECT_TRUE(FrontSeen.picture == HeadlessPicture(demo(), 115, "--load-state '" + file + "'"))
        << "kestrix-headless ran on from the core's state to another picture";

    // And a state of kestrix-headless's, made after its own key presses, runs on in the core.
    ASSERT_EQ(std::system((headless + "--frames 50 --press 9:6 --release 12:6 --save-state 50:'" +
                           file + "' '" + demo() + "' >/dev/null")
                              .c_str()),
              0);
    const std::vector<uint8_t> theirs = ReadFile(file);
    ASSERT_TRUE(core->unserialize(theirs.data(), theirs.size()));
    FrontRun(30);
    EXPECT_TRUE(FrontSeen.picture == HeadlessPicture(demo(), 80, "--press 9:6 --release 12:6"))
        << "the core ran on from kestrix-headless's state to another picture";
    remove(file.c_str());
}

TEST_F(Libretro, ARefusedStateLeavesTheMachineAsItWas) {
    ASSERT_TRUE(load(test_rom("video_text")));
    FrontRun(5);
    const std::vector<uint8_t> other_cart = state();
    ASSERT_TRUE(load(demo()));
    FrontRun(40);
    const std::vector<uint8_t> good = state();
    std::vector<uint8_t> corrupt = good;
    corrupt[200] ^= 0x55;
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + 1000);
    const std::vector<uint8_t> noise(good.size(), 0x5A);
    struct Bad {
        const std::vector<uint8_t> *bytes;
        const char *what;
    } bad[] = {{&other_cart, "made with other ROMs"},
               {&corrupt, "corrupt"},
               {&truncated, "truncated"},
               {&noise, "not a save state"}};
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        FrontSeen.log.clear();
        EXPECT_FALSE(core->unserialize(b.bytes->data(), b.bytes->size()));
        EXPECT_TRUE(has_line(FrontSeen.log, b.what)) << "the log says why";
        EXPECT_TRUE(state() == good) << "the machine changed";
    }
    EXPECT_FALSE(core->unserialize(good.data(), 0));
}

// ---- Reset and one game after another ----

TEST_F(Libretro, ResetStartsTheCartridgeAgainFromPowerOn) {
    ASSERT_TRUE(load(demo()));
    run_session(kSpriteSession, sizeof kSpriteSession / sizeof kSpriteSession[0], 1, 40);
    uint8_t *before = ram();
    void *vram = core->get_memory_data(RETRO_MEMORY_VIDEO_RAM);
    core->reset();
    EXPECT_EQ(ram(), before) << "the memory regions stay where the front end has them";
    EXPECT_EQ(core->get_memory_data(RETRO_MEMORY_VIDEO_RAM), vram);
    FrontRun(120);
    EXPECT_TRUE(FrontSeen.picture == HeadlessPicture(demo(), 120)) << "the title page again";
}

TEST_F(Libretro, ASecondGameAfterTheFirstIsUnloaded) {
    ASSERT_TRUE(load(demo()));
    FrontRun(30);
    core->unload_game();
    EXPECT_EQ(core->get_memory_data(RETRO_MEMORY_SYSTEM_RAM), nullptr);
    EXPECT_EQ(core->serialize_size(), 0u);
    FrontRun(3); // a front end may still call it: nothing runs
    ASSERT_TRUE(load(test_rom("video_text")));
    FrontRun(10);
    EXPECT_TRUE(FrontSeen.picture == HeadlessPicture(test_rom("video_text"), 10));
}

// ---- Images the core refuses, and one it runs whatever it holds ----

TEST_F(Libretro, RefusesAnEmptyOrOversizedImageSayingWhy) {
    struct Refused {
        size_t size;
        const char *why;
    } cases[] = {{0, "the cartridge image is empty"},
                 {32769, "the cartridge image holds 32769 bytes; the console maps at most 32768"}};
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.why);
        FrontSeen.messages.clear();
        EXPECT_FALSE(FrontLoad(std::vector<uint8_t>(c.size, 0xEA)));
        EXPECT_TRUE(has_line(FrontSeen.messages, c.why)) << "on the front end's screen";
        EXPECT_TRUE(has_line(FrontSeen.log, std::string("ERROR [Kestrix] ") + c.why));
        EXPECT_EQ(core->serialize_size(), 0u);
    }
    retro_game_info none = {nullptr, nullptr, 0, nullptr};
    EXPECT_FALSE(core->load_game(&none));
    EXPECT_FALSE(core->load_game(nullptr));
    EXPECT_TRUE(load(demo())) << "a good image loads after the refusals";
}

TEST_F(Libretro, RunsAGarbageImageAndACpuAtFFFFWithoutStopping) {
    std::vector<uint8_t> garbage(0x4000);
    uint32_t seed = 12345;
    for (uint8_t &b : garbage)
        b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    ASSERT_TRUE(FrontLoad(garbage));
    FrontSeen.pictures = 0;
    FrontRun(300);
    EXPECT_EQ(FrontSeen.pictures, 300u);

    ASSERT_TRUE(load(test_rom("headless_debugaddr"))); // runs into $FFFF
    FrontSeen.log.clear();
    FrontSeen.pictures = 0;
    FrontRun(50);
    EXPECT_EQ(FrontSeen.pictures, 50u);
    EXPECT_EQ(std::count_if(FrontSeen.log.begin(), FrontSeen.log.end(),
                            [](const std::string &l) { return l.find("$FFFF") != l.npos; }),
              1)
        << "said once";
}

// ---- The boot ROM ----

struct BootCase {
    const char *what;
    int kind; // 0 no system folder, 1 an empty one, 2 the test boot ROM, 3 a short file, 4 a
              // folder in its place
    bool loads;
    const char *said; // in the log or the message
};
constexpr BootCase kBoots[] = {
    {"no system folder", 0, true, "boot ROM: the built-in one"},
    {"a system folder without one", 1, true, "boot ROM: the built-in one (no "},
    {"the system folder's ZENBOOT.ROM", 2, true, "ZENBOOT.ROM from the system folder"},
    {"a short one", 3, false, "ZENBOOT.ROM' is shorter than 2048 bytes (100 bytes)"},
    {"a folder named so", 4, false, "ZENBOOT.ROM' is a directory, not a file"},
};

TEST_F(Libretro, TheSystemFoldersBootRomIsUsedWhenThere) {
    const int mark = LabelIn(test_labels("libretro_boot"), "mark");
    ASSERT_GE(mark, 0);
    for (const BootCase &c : kBoots) {
        SCOPED_TRACE(c.what);
        char dir[] = "/tmp/kestrix-libretro-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string rom = std::string(dir) + "/ZENBOOT.ROM";
        if (c.kind == 2) {
            const std::vector<uint8_t> boot = ReadFile(test_rom("libretro_boot"));
            FILE *f = fopen(rom.c_str(), "wb");
            fwrite(boot.data(), 1, boot.size(), f);
            fclose(f);
        } else if (c.kind == 3) {
            FILE *f = fopen(rom.c_str(), "wb");
            fwrite(std::string(100, 'x').data(), 1, 100, f);
            fclose(f);
        } else if (c.kind == 4) {
            mkdir(rom.c_str(), 0777);
        }
        FrontSystemDir = c.kind == 0 ? "" : dir;
        FrontSeen.log.clear();
        FrontSeen.messages.clear();
        EXPECT_EQ(load(demo()), c.loads);
        EXPECT_TRUE(has_line(FrontSeen.log, c.said));
        if (!c.loads) {
            EXPECT_TRUE(has_line(FrontSeen.messages, c.said)) << "on the front end's screen";
        }
        if (c.kind == 2) {
            FrontRun(5);
            EXPECT_EQ(ram()[mark], 0xB0) << "the system folder's boot ROM ran";
        }
        core->unload_game();
        if (remove(rom.c_str()) != 0) rmdir(rom.c_str());
        rmdir(dir);
    }
}

// ---- Memory regions ----

TEST_F(Libretro, MemoryRegionsAreTheWorkRamAndTheVideoMemory) {
    EXPECT_EQ(core->get_memory_data(RETRO_MEMORY_SYSTEM_RAM), nullptr) << "no game yet";
    ASSERT_TRUE(load(test_rom("libretro_mirror")));
    EXPECT_EQ(core->get_memory_size(RETRO_MEMORY_SYSTEM_RAM), 1024u);
    EXPECT_EQ(core->get_memory_size(RETRO_MEMORY_VIDEO_RAM), 16384u);
    EXPECT_EQ(core->get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
    EXPECT_EQ(core->get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
    FrontRun(30);       // the boot ROM clears the memories, then starts the cartridge
    ram()[0x10] = 0x5A; // as a cheat writes it
    FrontRun(1);
    EXPECT_EQ(ram()[0x20], 0x5A) << "the CPU reads the byte at its mirror too";

    ASSERT_TRUE(load(test_rom("video_graphics2")));
    FrontRun(10);
    const std::string dump =
        BuildFile("tests/out/libretro-vram-" + std::to_string(getpid()) + ".bin");
    ASSERT_EQ(std::system(("'" + BuildFile("kestrix-headless") + "' --boot '" +
                           BuildFile("roms/ZENBOOT.ROM") + "' --frames 10 --dump-vram '" + dump +
                           "' '" + test_rom("video_graphics2") + "' >/dev/null")
                              .c_str()),
              0);
    const std::vector<uint8_t> want = ReadFile(dump);
    ASSERT_EQ(want.size(), 16384u);
    const uint8_t *vram = static_cast<uint8_t *>(core->get_memory_data(RETRO_MEMORY_VIDEO_RAM));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), vram)) << "the video memory of frame 10";
}

// ---- Standard output ----

TEST_F(Libretro, PrintsNothingOnStandardOutput) {
    fflush(stdout);
    const std::string out =
        BuildFile("tests/out/libretro-stdout-" + std::to_string(getpid()) + ".txt");
    const int saved = dup(1);
    const int file = open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    // Everything that prints in the other hosts: loads, the sizes of short images, a refusal,
    // the CPU at $FFFF, unrecognised opcodes, states, reset.
    load(demo());
    FrontRun(30);
    load(test_rom("machine_keys"));
    FrontRun(5);
    FrontLoad({});
    load(test_rom("headless_debugaddr"));
    FrontRun(20);
    FrontLoad(std::vector<uint8_t>(0x2000, 0x02)); // an unrecognised opcode everywhere
    FrontRun(5);
    std::vector<uint8_t> s(core->serialize_size());
    core->serialize(s.data(), s.size());
    core->unserialize(s.data(), s.size());
    core->reset();
    FrontRun(2);
    core->unload_game();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_TRUE(ReadFile(out).empty()) << "the core wrote on standard output: see " << out;
    EXPECT_TRUE(has_line(FrontSeen.log, "DEBUG [Kestrix] set_palette"))
        << "the machine's own lines go to the log";
}

} // namespace
