// The libretro API as far as the Kestrix core uses it: the entry points a front end calls in the
// core, the callbacks it hands over, and the constants and structures those exchange. Debian ships
// no header for the API; these declarations follow its published documentation (API version 1),
// and the values are the API's, fixed by its ABI. The test front end (tests/libretro) includes it
// too, to call the core as a front end does.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

constexpr unsigned RETRO_API_VERSION = 1;

// ---- Devices and their inputs ----
constexpr unsigned RETRO_DEVICE_NONE = 0;
constexpr unsigned RETRO_DEVICE_JOYPAD = 1; // the RetroPad
constexpr unsigned RETRO_DEVICE_KEYBOARD = 3;

// RetroPad buttons (the id of an input state query on RETRO_DEVICE_JOYPAD).
constexpr unsigned RETRO_DEVICE_ID_JOYPAD_B = 0;
constexpr unsigned RETRO_DEVICE_ID_JOYPAD_Y = 1;
constexpr unsigned RETRO_DEVICE_ID_JOYPAD_SELECT = 2;
constexpr unsigned RETRO_DEVICE_ID_JOYPAD_START = 3;
constexpr unsigned RETRO_DEVICE_ID_JOYPAD_UP = 4;
constexpr unsigned RETRO_DEVICE_ID_JOYPAD_DOWN = 5;
constexpr unsigned RETRO_DEVICE_ID_JOYPAD_LEFT = 6;
constexpr unsigned RETRO_DEVICE_ID_JOYPAD_RIGHT = 7;
constexpr unsigned RETRO_DEVICE_ID_JOYPAD_A = 8;
constexpr unsigned RETRO_DEVICE_ID_JOYPAD_X = 9;

// Keyboard keys (the id of an input state query on RETRO_DEVICE_KEYBOARD): the API numbers
// them as SDL 1.2 numbers its key symbols.
enum retro_key : int {
    RETROK_UNKNOWN = 0,
    RETROK_BACKSPACE = 8,
    RETROK_TAB = 9,
    RETROK_RETURN = 13,
    RETROK_ESCAPE = 27,
    RETROK_SPACE = 32,
    RETROK_COMMA = 44,
    RETROK_PERIOD = 46,
    RETROK_SLASH = 47,
    RETROK_0 = 48, // RETROK_1 .. RETROK_9 follow
    RETROK_COLON = 58,
    RETROK_SEMICOLON = 59,
    RETROK_a = 97, // RETROK_b .. RETROK_z follow
    RETROK_UP = 273,
    RETROK_DOWN = 274,
    RETROK_RIGHT = 275,
    RETROK_LEFT = 276,
    RETROK_RSHIFT = 303,
    RETROK_LSHIFT = 304,
    RETROK_RCTRL = 305,
    RETROK_LCTRL = 306,
    RETROK_LAST = 324, // one past the highest key the API names
};

// ---- Memory regions (retro_get_memory_data and retro_get_memory_size) ----
constexpr unsigned RETRO_MEMORY_SAVE_RAM = 0;
constexpr unsigned RETRO_MEMORY_RTC = 1;
constexpr unsigned RETRO_MEMORY_SYSTEM_RAM = 2;
constexpr unsigned RETRO_MEMORY_VIDEO_RAM = 3;

constexpr unsigned RETRO_REGION_PAL = 1; // 50 frames a second

// ---- Environment commands (the core asks the front end through retro_environment_t) ----
constexpr unsigned RETRO_ENVIRONMENT_SET_MESSAGE = 6;            // const retro_message *
constexpr unsigned RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY = 9;   // const char **
constexpr unsigned RETRO_ENVIRONMENT_SET_PIXEL_FORMAT = 10;      // const retro_pixel_format *
constexpr unsigned RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS = 11; // const retro_input_descriptor *
constexpr unsigned RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME = 18;   // const bool *
constexpr unsigned RETRO_ENVIRONMENT_GET_LOG_INTERFACE = 27;     // retro_log_callback *
constexpr unsigned RETRO_ENVIRONMENT_SET_CONTROLLER_INFO = 35;   // const retro_controller_info *

enum retro_pixel_format : int {
    RETRO_PIXEL_FORMAT_0RGB1555 = 0,
    RETRO_PIXEL_FORMAT_XRGB8888 = 1,
    RETRO_PIXEL_FORMAT_RGB565 = 2,
};

enum retro_log_level : int {
    RETRO_LOG_DEBUG = 0,
    RETRO_LOG_INFO = 1,
    RETRO_LOG_WARN = 2,
    RETRO_LOG_ERROR = 3,
};

typedef void (*retro_log_printf_t)(enum retro_log_level level, const char *fmt, ...);

struct retro_log_callback {
    retro_log_printf_t log;
};

struct retro_message {
    const char *msg;
    unsigned frames; // how long the front end shows it
};

// One control that the core reads, named for the front end's input menus; a list of them ends
// with one whose description is null.
struct retro_input_descriptor {
    unsigned port, device, index, id;
    const char *description;
};

struct retro_controller_description {
    const char *desc;
    unsigned id;
};

// The device types one port takes; a list of ports ends with one of no types.
struct retro_controller_info {
    const struct retro_controller_description *types;
    unsigned num_types;
};

// ---- What the core tells the front end ----
struct retro_system_info {
    const char *library_name;
    const char *library_version;
    const char *valid_extensions; // "rom|bin"
    bool need_fullpath;           // false: the image is handed over in memory
    bool block_extract;
};

struct retro_game_geometry {
    unsigned base_width, base_height, max_width, max_height;
    float aspect_ratio; // 0: width over height
};

struct retro_system_timing {
    double fps, sample_rate;
};

struct retro_system_av_info {
    struct retro_game_geometry geometry;
    struct retro_system_timing timing;
};

struct retro_game_info {
    const char *path; // may be null when the image came from elsewhere
    const void *data;
    size_t size;
    const char *meta;
};

// ---- Callbacks the front end hands to the core ----
typedef bool (*retro_environment_t)(unsigned cmd, void *data);
typedef void (*retro_video_refresh_t)(const void *data, unsigned width, unsigned height,
                                      size_t pitch);
typedef void (*retro_audio_sample_t)(int16_t left, int16_t right);
typedef size_t (*retro_audio_sample_batch_t)(const int16_t *data, size_t frames);
typedef void (*retro_input_poll_t)(void);
typedef int16_t (*retro_input_state_t)(unsigned port, unsigned device, unsigned index, unsigned id);

// ---- The core's entry points, exported from kestrix_libretro.so ----
#define KESTRIX_RETRO_API __attribute__((visibility("default")))
KESTRIX_RETRO_API void retro_set_environment(retro_environment_t cb);
KESTRIX_RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb);
KESTRIX_RETRO_API void retro_set_audio_sample(retro_audio_sample_t cb);
KESTRIX_RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb);
KESTRIX_RETRO_API void retro_set_input_poll(retro_input_poll_t cb);
KESTRIX_RETRO_API void retro_set_input_state(retro_input_state_t cb);
KESTRIX_RETRO_API void retro_init(void);
KESTRIX_RETRO_API void retro_deinit(void);
KESTRIX_RETRO_API unsigned retro_api_version(void);
KESTRIX_RETRO_API void retro_get_system_info(struct retro_system_info *info);
KESTRIX_RETRO_API void retro_get_system_av_info(struct retro_system_av_info *info);
KESTRIX_RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device);
KESTRIX_RETRO_API void retro_reset(void);
KESTRIX_RETRO_API void retro_run(void);
KESTRIX_RETRO_API size_t retro_serialize_size(void);
KESTRIX_RETRO_API bool retro_serialize(void *data, size_t size);
KESTRIX_RETRO_API bool retro_unserialize(const void *data, size_t size);
KESTRIX_RETRO_API void retro_cheat_reset(void);
KESTRIX_RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char *code);
KESTRIX_RETRO_API bool retro_load_game(const struct retro_game_info *game);
KESTRIX_RETRO_API bool retro_load_game_special(unsigned game_type,
                                               const struct retro_game_info *info, size_t num_info);
KESTRIX_RETRO_API void retro_unload_game(void);
KESTRIX_RETRO_API unsigned retro_get_region(void);
KESTRIX_RETRO_API void *retro_get_memory_data(unsigned id);
KESTRIX_RETRO_API size_t retro_get_memory_size(unsigned id);

} // extern "C"
