// A libretro front end for the tests: it opens build/kestrix_libretro.so with dlopen, finds every
// entry point with dlsym and calls them in the order a front end does, answering the core's
// environment calls and keeping what the core hands over (pictures, samples, log lines,
// messages, input descriptors). The input callbacks report what the test holds down.
//
// Only one core is open at a time, and the front end's state is process-wide, as the callbacks
// the API takes are plain functions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libretro.h"

// The core's entry points, found by name in the shared library.
struct Core {
    void *handle;
    void (*set_environment)(retro_environment_t);
    void (*set_video_refresh)(retro_video_refresh_t);
    void (*set_audio_sample)(retro_audio_sample_t);
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*set_input_poll)(retro_input_poll_t);
    void (*set_input_state)(retro_input_state_t);
    void (*init)();
    void (*deinit)();
    unsigned (*api_version)();
    void (*get_system_info)(retro_system_info *);
    void (*get_system_av_info)(retro_system_av_info *);
    void (*set_controller_port_device)(unsigned, unsigned);
    void (*reset)();
    void (*run)();
    size_t (*serialize_size)();
    bool (*serialize)(void *, size_t);
    bool (*unserialize)(const void *, size_t);
    void (*cheat_reset)();
    void (*cheat_set)(unsigned, bool, const char *);
    bool (*load_game)(const retro_game_info *);
    bool (*load_game_special)(unsigned, const retro_game_info *, size_t);
    void (*unload_game)();
    unsigned (*get_region)();
    void *(*get_memory_data)(unsigned);
    size_t (*get_memory_size)(unsigned);
};

// What the front end saw of the core since the core was opened.
struct Seen {
    bool pixelFormatSet = false;
    int pixelFormat = -1;
    bool noGameSaid = false;
    bool noGame = true;
    std::vector<retro_input_descriptor> descriptors; // copied, descriptions kept in `texts`
    std::vector<std::string> texts;
    std::vector<std::string> log;      // every log line, level first ("ERROR ...")
    std::vector<std::string> messages; // on-screen messages
    std::vector<uint16_t> picture;     // the latest picture, width x height RGB565
    unsigned width = 0, height = 0;
    uint32_t pictures = 0;      // pictures handed over
    std::vector<int16_t> audio; // every stereo sample pair handed over, left then right
    uint32_t inputPolls = 0;
};
extern Seen FrontSeen;

// The system folder the core is told; empty = the front end has none.
extern std::string FrontSystemDir;
// What the test holds: RetroPad buttons by port (bit = button id) and keyboard keys.
extern uint16_t FrontPad[2];
extern bool FrontKeys[RETROK_LAST];

// Opens the core and calls set_environment, the other callbacks' setters and init; the test
// fails when the library or an entry point is missing. FrontClose deinits and closes it.
Core &FrontOpen();
void FrontClose();

// retro_load_game with an image in memory (path as a front end would give it, or null).
bool FrontLoad(const std::vector<uint8_t> &image, const char *path = nullptr);
// retro_run n times.
void FrontRun(int n);

// ---- Files of the build ----
std::string BuildFile(const std::string &rel); // KESTRIX_BUILD_DIR/rel
std::vector<uint8_t> ReadFile(const std::string &path);
// The value of a label in a 64tass label file ("name = $hex"); -1 when it is not there.
int LabelIn(const std::string &lblPath, const std::string &name);

// ---- kestrix-headless, the reference ----
// The console's picture as kestrix-headless shows it: its screenshot of frame `frame` of the
// cartridge, with the options given, as 256 x 192 RGB565 pixels (rows 16 to 399 and every second
// column of the 512 x 420 PNG, each 8-bit channel back to its 5 or 6 bits). Empty on failure.
std::vector<uint16_t> HeadlessPicture(const std::string &cart, uint32_t frame,
                                      const std::string &options = "");
// The 16-bit samples of kestrix-headless --audio for the run; empty on failure.
std::vector<int16_t> HeadlessAudio(const std::string &cart, uint32_t frames,
                                   const std::string &options = "");
// Writes a 256 x 192 RGB565 picture as a PNG under build/tests/out, for a reviewer to look at.
void SavePicture(const std::vector<uint16_t> &picture, const std::string &name);
