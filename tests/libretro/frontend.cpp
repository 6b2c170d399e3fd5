// The tests' libretro front end: the core opened with dlopen, its environment calls answered,
// what it hands over kept; and kestrix-headless run for the reference pictures and sound.
#include "frontend.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// Gives tests two sources of the same picture and sound to compare. In one, the core calls back
// into functions that append to or replace parts of FrontSeen; in the other, kestrix-headless runs
// as a child process and its PNG or WAV is read back into the same RGB565 and 16-bit forms.
// FrontOpen empties the record and releases all held input before it registers the callbacks, and
// FrontLoad and FrontRun then call through the entry points it stored. FrontSystemDir is not reset
// there, so a test's choice of folder holds from one opening to the next.
Seen FrontSeen;
std::string FrontSystemDir;
uint16_t FrontPad[2];
bool FrontKeys[RETROK_LAST];

// All null while no core is open; FrontLoad and FrontRun do not test for that, so they need a
// FrontOpen that succeeded.
static Core TheCore;

// ---- The callbacks ----

static void log_line(retro_log_level level, const char *fmt, ...) {
    static const char *const Levels[] = {"DEBUG", "INFO", "WARN", "ERROR"}; // index = level
    // Longer messages are cut to 1023 characters.
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // A level outside 0 to 3 is kept as "?", so the line is still recorded and Levels is not read
    // past its end.
    std::string line = std::string(level >= 0 && level <= 3 ? Levels[level] : "?") + " " + text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    FrontSeen.log.push_back(line);
}

static bool environment(unsigned cmd, void *data) {
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        FrontSeen.pixelFormatSet = true;
        // Recorded even when refused, so a test can see what was asked for. Only RGB565 is
        // accepted, because video copies two bytes for each pixel.
        FrontSeen.pixelFormat = *static_cast<const retro_pixel_format *>(data);
        return FrontSeen.pixelFormat == RETRO_PIXEL_FORMAT_RGB565;
    // The call succeeds with a null pointer when there is no folder. Otherwise the core gets a
    // pointer into FrontSystemDir, which changing that string may invalidate.
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
        *static_cast<const char **>(data) =
            FrontSystemDir.empty() ? nullptr : FrontSystemDir.c_str();
        return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback *>(data)->log = log_line;
        return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        FrontSeen.noGameSaid = true;
        FrontSeen.noGame = *static_cast<const bool *>(data);
        return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE:
        FrontSeen.messages.push_back(static_cast<const retro_message *>(data)->msg);
        return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: {
        // A later call replaces the earlier descriptors instead of adding to them.
        FrontSeen.descriptors.clear();
        FrontSeen.texts.clear();
        // The array has no count: an entry with a null description ends it. The texts are copied
        // because the descriptors' own pointers may lead into the core, which dlclose can unmap.
        for (auto *d = static_cast<const retro_input_descriptor *>(data); d->description; d++) {
            FrontSeen.descriptors.push_back(*d);
            FrontSeen.texts.push_back(d->description);
        }
        return true;
    }
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO: return true;
    default: return false; // as a front end that does not know the call
    }
}

static void video(const void *data, unsigned width, unsigned height, size_t pitch) {
    FrontSeen.pictures++;
    if (!data) return; // a repeated picture
    FrontSeen.width = width;
    FrontSeen.height = height;
    FrontSeen.picture.resize(static_cast<size_t>(width) * height);
    // The pitch is in bytes and may be wider than the picture, so rows are copied one by one. With
    // width 256 and pitch 1024, row 1 is read at byte 1024 and stored at pixel 256.
    for (unsigned y = 0; y < height; y++)
        memcpy(&FrontSeen.picture[y * width], static_cast<const uint8_t *>(data) + y * pitch,
               width * 2);
}

static void audio_sample(int16_t left, int16_t right) {
    FrontSeen.audio.push_back(left);
    FrontSeen.audio.push_back(right);
}

static size_t audio_batch(const int16_t *data, size_t frames) {
    // A frame is a left and right pair, hence two values for each; returning frames tells the core
    // that all were taken.
    FrontSeen.audio.insert(FrontSeen.audio.end(), data, data + 2 * frames);
    return frames;
}

static void input_poll() { FrontSeen.inputPolls++; }

static int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    if (index != 0) return 0;
    // With FrontPad[0] = 0x0100, id 8 on port 0 gives 1 and every other id gives 0.
    if (device == RETRO_DEVICE_JOYPAD && port < 2 && id < 16) return (FrontPad[port] >> id) & 1;
    if (device == RETRO_DEVICE_KEYBOARD && id < RETROK_LAST) return FrontKeys[id];
    return 0;
}

// ---- Opening the core ----

template <typename F> static void find(F *fn, const char *name) {
    *fn = reinterpret_cast<F>(dlsym(TheCore.handle, name));
    // Does not end the test, so one run names every missing entry point.
    if (!*fn) ADD_FAILURE() << "the core has no " << name;
}

Core &FrontOpen() {
    FrontSeen = Seen();
    memset(FrontPad, 0, sizeof FrontPad);
    memset(FrontKeys, 0, sizeof FrontKeys);
    const std::string path = BuildFile("kestrix_libretro.so");
    TheCore = Core();
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test; RTLD_LOCAL
    // keeps the core's symbols from serving libraries loaded later.
    TheCore.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!TheCore.handle) {
        ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
        // The handle is null here, so a FrontClose after this does nothing.
        return TheCore;
    }
    Core &c = TheCore;
    find(&c.set_environment, "retro_set_environment");
    find(&c.set_video_refresh, "retro_set_video_refresh");
    find(&c.set_audio_sample, "retro_set_audio_sample");
    find(&c.set_audio_sample_batch, "retro_set_audio_sample_batch");
    find(&c.set_input_poll, "retro_set_input_poll");
    find(&c.set_input_state, "retro_set_input_state");
    find(&c.init, "retro_init");
    find(&c.deinit, "retro_deinit");
    find(&c.api_version, "retro_api_version");
    find(&c.get_system_info, "retro_get_system_info");
    find(&c.get_system_av_info, "retro_get_system_av_info");
    find(&c.set_controller_port_device, "retro_set_controller_port_device");
    find(&c.reset, "retro_reset");
    find(&c.run, "retro_run");
    find(&c.serialize_size, "retro_serialize_size");
    find(&c.serialize, "retro_serialize");
    find(&c.unserialize, "retro_unserialize");
    find(&c.cheat_reset, "retro_cheat_reset");
    find(&c.cheat_set, "retro_cheat_set");
    find(&c.load_game, "retro_load_game");
    find(&c.load_game_special, "retro_load_game_special");
    find(&c.unload_game, "retro_unload_game");
    find(&c.get_region, "retro_get_region");
    find(&c.get_memory_data, "retro_get_memory_data");
    find(&c.get_memory_size, "retro_get_memory_size");
    // The order of a front end: the environment first, then the other callbacks, then init.
    c.set_environment(environment);
    c.set_video_refresh(video);
    c.set_audio_sample(audio_sample);
    c.set_audio_sample_batch(audio_batch);
    c.set_input_poll(input_poll);
    c.set_input_state(input_state);
    c.init();
    return c;
}

void FrontClose() {
    if (!TheCore.handle) return;
    // deinit is code inside the library, so it has to run before dlclose.
    TheCore.deinit();
    dlclose(TheCore.handle);
    TheCore = Core();
}

bool FrontLoad(const std::vector<uint8_t> &image, const char *path) {
    // An empty image becomes null data with size 0, but the core still receives a game record, not
    // a null pointer.
    retro_game_info game = {path, image.empty() ? nullptr : image.data(), image.size(), nullptr};
    return TheCore.load_game(&game);
}

void FrontRun(int n) {
    for (int i = 0; i < n; i++)
        TheCore.run();
}

// ---- Files ----

std::string BuildFile(const std::string &rel) { return std::string(KESTRIX_BUILD_DIR) + "/" + rel; }

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

int LabelIn(const std::string &lblPath, const std::string &name) {
    std::ifstream f(lblPath);
    std::string line;
    while (std::getline(f, line)) {
        // Splitting at white space means the "=" must stand apart: "start = $4000" gives 16384,
        // while "start=$4000" is passed over. The first match wins.
        std::istringstream in(line);
        std::string label, eq, value;
        if (in >> label >> eq >> value && label == name && eq == "=" && value[0] == '$')
            return static_cast<int>(std::stoul(value.substr(1), nullptr, 16));
    }
    return -1;
}

// ---- kestrix-headless ----

static std::string out_dir() {
    const std::string dir = BuildFile("tests/out");
    // mkdir makes one level at a time, so the parent comes first; a folder that already exists is
    // no error here.
    mkdir(BuildFile("tests").c_str(), 0777);
    mkdir(dir.c_str(), 0777);
    return dir;
}

// Runs kestrix-headless with the build's boot ROM; true when it ended with status 0.
static bool headless(const std::string &args) {
    // The shell splits args, so callers quote the paths in them. Only standard output is dropped;
    // error messages still reach the test's output.
    const std::string cmd = "'" + BuildFile("kestrix-headless") + "' --boot '" +
                            BuildFile("roms/ZENBOOT.ROM") + "' " + args + " >/dev/null";
    // This is a wait status, not the exit code: on Linux an exit with 1 shows as 256.
    const int status = std::system(cmd.c_str());
    if (status != 0) ADD_FAILURE() << cmd << " ended with status " << status;
    return status == 0;
}

// A PNG's rows as 8-bit RGB; empty when it cannot be read.
static std::vector<uint8_t> read_png(const std::string &path, unsigned *w, unsigned *h) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Set after the header is read, this asks libpng to convert whatever the file holds.
    // PNG_IMAGE_SIZE depends on it: 512 x 420 in RGB takes 645120 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    *w = image.width;
    *h = image.height;
    return rgb;
}

std::vector<uint16_t> HeadlessPicture(const std::string &cart, uint32_t frame,
                                      const std::string &options) {
    // The process id keeps test programs running at the same time from overwriting each other's
    // file.
    const std::string png = out_dir() + "/libretro-reference-" + std::to_string(getpid()) + ".png";
    const std::string n = std::to_string(frame);
    if (!headless("--frames " + n + " --screenshot " + n + ":'" + png + "' " + options + " '" +
                  cart + "'"))
        return {};
    unsigned w = 0, h = 0;
    const std::vector<uint8_t> rgb = read_png(png, &w, &h);
    remove(png.c_str());
    if (w != 512 || h != 420) return {};
    std::vector<uint16_t> picture(256 * 192);
    for (unsigned y = 0; y < 192; y++)
        for (unsigned x = 0; x < 256; x++) {
            // Each console pixel is taken from the top left of its 2 x 2 block, below a border of
            // 16 rows. The last one, x 255 and y 191, is read from column 510 of row 398.
            const uint8_t *p = &rgb[((16 + 2 * y) * w + 2 * x) * 3];
            // The low bits are dropped: red 255, green 128, blue 8 become 31, 32 and 1, packed as
            // 0xFC01.
            picture[y * 256 + x] =
                static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
        }
    return picture;
}

std::vector<int16_t> HeadlessAudio(const std::string &cart, uint32_t frames,
                                   const std::string &options) {
    const std::string wav = out_dir() + "/libretro-reference-" + std::to_string(getpid()) + ".wav";
    if (!headless("--frames " + std::to_string(frames) + " --audio '" + wav + "' " + options +
                  " '" + cart + "'"))
        return {};
    const std::vector<uint8_t> bytes = ReadFile(wav);
    remove(wav.c_str());
    constexpr size_t Header = 44; // RIFF, fmt and data headers of a plain PCM file
    std::vector<int16_t> samples;
    // Low byte first: 0x00 then 0x80 is -32768. A file no longer than the header gives no samples,
    // and an odd last byte is ignored.
    for (size_t i = Header; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    return samples;
}

void SavePicture(const std::vector<uint16_t> &picture, const std::string &name) {
    // An empty picture, as HeadlessPicture returns on failure, writes no file.
    if (picture.size() != 256 * 192) return;
    std::vector<uint8_t> rgb(256 * 192 * 3);
    for (size_t i = 0; i < picture.size(); i++) {
        const unsigned r = picture[i] >> 11, g = (picture[i] >> 5) & 0x3F, b = picture[i] & 0x1F;
        // Repeating the top bits at the bottom spreads the values over the full range: 31 becomes
        // 255, where the shift alone would give 248. Dropping the low bits again returns the same
        // RGB565 value.
        rgb[3 * i] = static_cast<uint8_t>(r << 3 | r >> 2);
        rgb[3 * i + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
        rgb[3 * i + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
    }
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 256;
    image.height = 192;
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, (out_dir() + "/" + name + ".png").c_str(), 0, rgb.data(), 0,
                            nullptr);
}
