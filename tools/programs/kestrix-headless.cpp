// kestrix-headless: runs a boot ROM and a cartridge on the machine with the headless host, for
// scripts and tests. Every frame is drawn (UPeriod 1); the run is repeatable byte for byte.
//
// Standard output carries only what the machine itself prints ("set_palette", the cartridge size
// line, and the progress lines with --verbose) and the --stats line; the runner's own messages go
// to standard error. The exit statuses are listed in headless_run.h.
#include <SDL.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxopts.hpp>
#include <string>
#include <vector>

#include "M6502.h"
#include "headless.h"
#include "headless_run.h"
#include "labels.h"
#include "machine.h"
#include "monitor.h"
#include "state.h"
#include "tool_common.h"
#include "views.h"
#include "zenbo.h"
#include "zenbosdl.h"

const char *const Prog = "kestrix-headless";

// Host key names for --press and --release, with their SDL 1.2 key symbols. Single letters and
// digits are not listed: they name the key of that character, whose symbol is its ASCII code.
struct KeyName {
    const char *name;
    int sym;
};
constexpr KeyName KeyNames[] = {
    {"return", SDLK_RETURN},
    {"backspace", SDLK_BACKSPACE},
    {"tab", SDLK_TAB},
    {"space", SDLK_SPACE},
    {"escape", SDLK_ESCAPE},
    {"colon", SDLK_COLON},
    {"semicolon", SDLK_SEMICOLON},
    {"comma", SDLK_COMMA},
    {"period", SDLK_PERIOD},
    {"slash", SDLK_SLASH},
    {"minus", SDLK_MINUS},
    {"equals", SDLK_EQUALS},
    {"up", SDLK_UP},
    {"down", SDLK_DOWN},
    {"left", SDLK_LEFT},
    {"right", SDLK_RIGHT},
    {"lshift", SDLK_LSHIFT},
    {"rshift", SDLK_RSHIFT},
    {"lctrl", SDLK_LCTRL},
    {"rctrl", SDLK_RCTRL},
    {"lalt", SDLK_LALT},
    {"ralt", SDLK_RALT},
    {"f1", SDLK_F1},
    {"f2", SDLK_F2},
    {"f3", SDLK_F3},
    {"f4", SDLK_F4},
    {"f5", SDLK_F5},
    {"f6", SDLK_F6},
    {"f7", SDLK_F7},
    {"f8", SDLK_F8},
    {"f9", SDLK_F9},
    {"f10", SDLK_F10},
    {"f11", SDLK_F11},
    {"f12", SDLK_F12},
};
static_assert(SDLK_a == 'a' && SDLK_z == 'z' && SDLK_0 == '0' && SDLK_9 == '9',
              "SDL 1.2 gives letter and digit keys their ASCII codes");

struct Shot {
    uint32_t frame;
    std::string file;
    bool taken;
};

struct KeyEvent {
    uint32_t frame;
    int sym;
    int down;
};

// Work an option asks for at the end of a frame, between two runs of the machine: a save state
// (--save-state) or the video-memory views (--views).
struct FrameWork {
    uint32_t frame;
    std::string path;
    bool state; // true: a state file; false: a views folder
};

struct RunOptions {
    uint32_t frames = 0; // 0: no frame limit
    std::string boot = "ZENBOOT.ROM";
    std::string cart = "CART.ROM";
    bool cartGiven = false;
    std::vector<Shot> shots;
    std::vector<KeyEvent> keys;
    std::vector<FrameWork> work;
    std::string audio, dumpRam, dumpVram, loadState, script;
    TraceOptions trace;
    bool traceBounded = false; // --trace-from or --trace-count given
    int32_t trap = -1;
    bool statusFromA = false;
    bool stats = false;
    uint8_t verbose = 0;
};

// ---- Argument values ----

// A decimal number from 1 to 2^32 - 1; 0 when the text is anything else.
static uint32_t read_frame(const std::string &text) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    unsigned long long v = strtoull(text.c_str(), nullptr, 10);
    return v > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(v);
}

int KeySym(const std::string &text) {
    std::string name = text;
    for (char &c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (name.size() == 1 &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9')))
        return name[0];
    for (const KeyName &k : KeyNames)
        if (name == k.name) return k.sym;
    return 0;
}

// Splits "N:REST" into the frame number and the rest; 0 when the frame is not a number from 1.
static uint32_t split_frame(const std::string &arg, std::string *rest) {
    size_t colon = arg.find(':');
    if (colon == std::string::npos) return 0;
    *rest = arg.substr(colon + 1);
    return read_frame(arg.substr(0, colon));
}

static int add_shot(RunOptions *opt, const std::string &arg) {
    std::string file;
    uint32_t frame = split_frame(arg, &file);
    if (!frame || file.empty())
        return usage_error("--screenshot wants FRAME:FILE.png with a frame from 1, not '" + arg +
                           "'");
    opt->shots.push_back({frame, file, false});
    return StatusGoOn;
}

// --save-state N:FILE and --views N:DIR.
static int add_work(RunOptions *opt, const std::string &key, const std::string &arg, bool state) {
    std::string path;
    uint32_t frame = split_frame(arg, &path);
    if (!frame || path.empty())
        return usage_error("--" + key + " wants FRAME:" + (state ? "FILE" : "DIR") +
                           " with a frame from 1, not '" + arg + "'");
    opt->work.push_back({frame, path, state});
    return StatusGoOn;
}

// --trace-from ADDR or frame:N.
static int trace_from(RunOptions *opt, const std::string &v) {
    opt->traceBounded = true;
    if (v.rfind("frame:", 0) == 0) {
        if (!(opt->trace.fromFrame = read_frame(v.substr(6))))
            return usage_error("--trace-from frame:N wants a frame from 1, not '" + v + "'");
        return StatusGoOn;
    }
    std::string error;
    if ((opt->trace.fromAddr = LabelsParseAddress(v, &error)) < 0)
        return usage_error("--trace-from wants an address or frame:N: " + error);
    return StatusGoOn;
}

static int add_key(RunOptions *opt, const std::string &arg, int down) {
    const char *what = down ? "--press" : "--release";
    std::string name;
    uint32_t frame = split_frame(arg, &name);
    if (!frame)
        return usage_error(std::string(what) + " wants FRAME:KEY with a frame from 1, not '" + arg +
                           "'");
    int sym = KeySym(name);
    if (!sym) return usage_error(std::string(what) + ": unknown key name '" + name + "'");
    if (opt->keys.size() == HeadlessMaxKeys)
        return usage_error("at most " + std::to_string(HeadlessMaxKeys) + " key events");
    opt->keys.push_back({frame, sym, down});
    return StatusGoOn;
}

// ---- Command line ----

static cxxopts::Options make_options() {
    cxxopts::Options o(Prog,
                       "Runs a Zenbo boot ROM and cartridge without a window or audio device.\n"
                       "Frames are numbered from 1; frame N ends at the N-th vertical blank.\n");
    o.custom_help("[OPTION...]");
    o.positional_help("[CARTRIDGE]  (default CART.ROM)");
    using cxxopts::value;
    using Strings = std::vector<std::string>;
    // One option a statement, so that each keeps its own lines when formatted.
    cxxopts::OptionAdder add = o.add_options();
    add("h,help", "Print this help");
    add("frames", "Run N frames, then stop", value<std::string>(), "N");
    add("boot", "Boot ROM file (default: ZENBOOT.ROM here, else the installed one)",
        value<std::string>(), "FILE");
    add("screenshot", "Write frame N's 512x420 picture as PNG (repeatable)", value<Strings>(),
        "N:FILE");
    add("audio", "Write the run's sound as 16-bit mono 22050 Hz WAV", value<std::string>(), "FILE");
    add("press", "Press a host key at frame N's vertical blank (repeatable)", value<Strings>(),
        "N:KEY");
    add("release", "Release a host key at frame N's vertical blank (repeatable)", value<Strings>(),
        "N:KEY");
    add("dump-ram", "Write the 64 KB CPU address-space image at the end", value<std::string>(),
        "FILE");
    add("dump-vram", "Write the 16 KB video memory at the end", value<std::string>(), "FILE");
    add("trap", "Stop the run when the PC reaches ADDR", value<std::string>(), "ADDR");
    add("status-from-a", "Exit with the A register at the trap as status",
        value<std::string>()->implicit_value("true"), "BOOL");
    add("stats", "Print the emulated frames per second at the end",
        value<std::string>()->implicit_value("true"), "BOOL");
    add("verbose", "The machine's Verbose level (progress lines)", value<std::string>(), "LEVEL");
    add("labels", "64tass label file (either form) naming addresses (repeatable)", value<Strings>(),
        "FILE");
    add("trace", "Write a line for each instruction run", value<std::string>(), "FILE");
    add("trace-from", "Start the trace at an address, or at frame N's start", value<std::string>(),
        "ADDR|frame:N");
    add("trace-count", "End the trace after N lines", value<std::string>(), "N");
    add("save-state", "Write the machine's state at the end of frame N (repeatable)",
        value<Strings>(), "N:FILE");
    add("load-state", "Start the run from a state saved with the same ROMs", value<std::string>(),
        "FILE");
    add("views", "Write pictures of video memory at the end of frame N (repeatable)",
        value<Strings>(), "N:DIR");
    add("script", "Drive the run with a Lua script (the table kx)", value<std::string>(), "FILE");
    add("cartridge", "Cartridge file", value<Strings>());
    o.parse_positional({"cartridge"});
    return o;
}

static const char *KeyHelp =
    "Key names, in any case: a-z, 0-9, return, backspace, tab, space, escape, colon,\n"
    "semicolon, comma, period, slash, minus, equals, up, down, left, right, lshift, rshift,\n"
    "lctrl, rctrl, lalt, ralt, f1-f12. Escape resets the CPU; f12 ends the run at that blank\n"
    "step, and f1 (the debugger key; this runner has no debugger) before the next\n"
    "instruction. One key event is taken per frame, so events due at the same frame reach\n"
    "the machine a frame apart.\n"
    "\n"
    "Exit status: 0 the run ended at its frame limit, trap or script's end; 1 a file could\n"
    "not be read or written; 2 a bad argument or a refused state; 3 the run ended otherwise\n"
    "(f12, f1, or the CPU at $FFFF); 4 the trap was not reached; 5 the script failed. With\n"
    "--status-from-a and the trap reached: the A register there.\n";

// Checks what depends on more than one option.
static int check_options(const RunOptions &opt) {
    if (opt.statusFromA && opt.trap < 0) return usage_error("--status-from-a needs --trap");
    if (opt.traceBounded && opt.trace.file.empty())
        return usage_error("--trace-from and --trace-count need --trace");
    if (!opt.script.empty() && (opt.frames || opt.trap >= 0))
        return usage_error("--script drives the run: --frames and --trap end a run without one");
    if (!opt.script.empty()) return StatusGoOn;
    bool f12 = false;
    for (const KeyEvent &k : opt.keys)
        f12 |= k.down && k.sym == SDLK_F12;
    if (!opt.frames && opt.trap < 0 && !f12)
        return usage_error("the run needs an end: --frames, --trap or --press N:f12");
    if (!opt.frames) return StatusGoOn;
    for (const Shot &s : opt.shots)
        if (s.frame > opt.frames)
            return usage_error("--screenshot frame " + std::to_string(s.frame) +
                               " is after the last frame");
    for (const KeyEvent &k : opt.keys)
        if (k.frame > opt.frames)
            return usage_error("key event at frame " + std::to_string(k.frame) +
                               " is after the last frame");
    for (const FrameWork &w : opt.work)
        if (w.frame > opt.frames)
            return usage_error(std::string(w.state ? "--save-state" : "--views") + " frame " +
                               std::to_string(w.frame) + " is after the last frame");
    if (opt.trace.fromFrame > opt.frames)
        return usage_error("--trace-from frame:" + std::to_string(opt.trace.fromFrame) +
                           " is after the last frame");
    return StatusGoOn;
}

// A file name option's value: an empty name is refused, as no file could be made of it.
static int file_value(std::string *dest, const std::string &key, const std::string &v) {
    if (v.empty()) return usage_error("--" + key + " wants a file name, not an empty one");
    *dest = v;
    return StatusGoOn;
}

// A switch's value: none (on), or true or false.
static int switch_value(bool *dest, const std::string &key, const std::string &v) {
    if (v != "true" && v != "false")
        return usage_error("--" + key + " takes no value, or true or false, not '" + v + "'");
    *dest = v == "true";
    return StatusGoOn;
}

// An address option's value: a label, $hex, 0xhex or bare hex.
static int address_value(int32_t *dest, const std::string &key, const std::string &v) {
    std::string error;
    if ((*dest = LabelsParseAddress(v, &error)) < 0)
        return usage_error("--" + key + " wants a label or a hexadecimal address: " + error);
    return StatusGoOn;
}

// Reads every --labels file first, so that an address option may come before the file that
// names it. A file that cannot be read, or holds a line of neither form, fails the run.
static int read_labels(const cxxopts::ParseResult &r) {
    for (const cxxopts::KeyValue &kv : r.arguments()) {
        if (kv.key() != "labels") continue;
        std::string error;
        if (kv.value().empty()) return usage_error("--labels wants a file name, not an empty one");
        if (!LabelsRead(kv.value().c_str(), &error)) {
            fprintf(stderr, "%s: %s\n", Prog, error.c_str());
            return StatusFailed;
        }
    }
    return StatusGoOn;
}

// One option in command-line order; key events keep that order within a frame.
static int apply_option(RunOptions *opt, const cxxopts::KeyValue &kv) {
    const std::string &key = kv.key(), &v = kv.value();
    if (key == "frames") {
        if (!(opt->frames = read_frame(v)))
            return usage_error("--frames wants a number from 1, not '" + v + "'");
    } else if (key == "screenshot")
        return add_shot(opt, v);
    else if (key == "press")
        return add_key(opt, v, 1);
    else if (key == "release")
        return add_key(opt, v, 0);
    else if (key == "trap")
        return address_value(&opt->trap, key, v);
    else if (key == "verbose") {
        uint32_t level = v == "0" ? 0 : read_frame(v);
        if ((level == 0 && v != "0") || level > 255)
            return usage_error("--verbose wants a number from 0 to 255, not '" + v + "'");
        opt->verbose = static_cast<uint8_t>(level);
    } else if (key == "boot")
        return file_value(&opt->boot, key, v);
    else if (key == "audio")
        return file_value(&opt->audio, key, v);
    else if (key == "dump-ram")
        return file_value(&opt->dumpRam, key, v);
    else if (key == "dump-vram")
        return file_value(&opt->dumpVram, key, v);
    else if (key == "trace")
        return file_value(&opt->trace.file, key, v);
    else if (key == "trace-from")
        return trace_from(opt, v);
    else if (key == "trace-count") {
        opt->traceBounded = true;
        if (!(opt->trace.count = read_frame(v)))
            return usage_error("--trace-count wants a number from 1, not '" + v + "'");
    } else if (key == "save-state")
        return add_work(opt, key, v, true);
    else if (key == "views")
        return add_work(opt, key, v, false);
    else if (key == "load-state")
        return file_value(&opt->loadState, key, v);
    else if (key == "script")
        return file_value(&opt->script, key, v);
    else if (key == "status-from-a")
        return switch_value(&opt->statusFromA, key, v);
    else if (key == "stats")
        return switch_value(&opt->stats, key, v);
    else if (key == "cartridge") {
        if (opt->cartGiven) return usage_error("more than one cartridge: '" + v + "'");
        if (v.empty()) return usage_error("the cartridge wants a file name, not an empty one");
        opt->cart = v;
        opt->cartGiven = true;
    }
    return StatusGoOn;
}

// Fills opt from the command line; StatusGoOn to run, else the status to end with.
static int parse_args(int argc, char **argv, RunOptions *opt) {
    cxxopts::Options options = make_options();
    try {
        cxxopts::ParseResult r = options.parse(argc, argv);
        if (r.count("help")) {
            printf("%s\n%s", options.help().c_str(), KeyHelp);
            return StatusOk;
        }
        if (!r.unmatched().empty())
            return usage_error("unexpected argument '" + r.unmatched()[0] + "'");
        int status = read_labels(r);
        if (status != StatusGoOn) return status;
        for (const cxxopts::KeyValue &kv : r.arguments()) {
            status = apply_option(opt, kv);
            if (status != StatusGoOn) return status;
        }
        if (!r.count("boot")) opt->boot = default_boot_rom();
    } catch (const cxxopts::exceptions::exception &e) {
        return usage_error(e.what());
    }
    return check_options(*opt);
}

// ---- The run's outputs ----

static std::vector<Shot> *Shots;
static int OutputFailed;
static bool TrapGiven;
static FILE *Wav;
static uint32_t WavSamples;
static RunEnd DebugEnd; // why a debugger stop ended the run, EndNone while none did

static void put_le(FILE *f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        fputc((v >> (8 * i)) & 0xFF, f);
}

// The 44-byte header of a 16-bit mono PCM WAV file holding the given number of samples.
static void wav_header(FILE *f, uint32_t samples) {
    uint32_t data = samples * 2;
    fputs("RIFF", f);
    put_le(f, 36 + data, 4);
    fputs("WAVEfmt ", f);
    put_le(f, 16, 4); // format block size
    put_le(f, 1, 2);  // PCM
    put_le(f, 1, 2);  // one channel
    put_le(f, HeadlessSampleRate, 4);
    put_le(f, HeadlessSampleRate * 2, 4); // bytes per second
    put_le(f, 2, 2);                      // bytes per sample frame
    put_le(f, 16, 2);                     // bits per sample
    fputs("data", f);
    put_le(f, data, 4);
}

static void write_audio(uint32_t, const int16_t *samples, int count) {
    for (int i = 0; i < count; i++)
        put_le(Wav, static_cast<uint16_t>(samples[i]), 2);
    WavSamples += count;
}

static int finish_wav(const std::string &file) {
    fseek(Wav, 0, SEEK_SET);
    wav_header(Wav, WavSamples);
    int ok = !ferror(Wav);
    if (fclose(Wav) != 0 || !ok) {
        fprintf(stderr, "%s: cannot write '%s'\n", Prog, file.c_str());
        return 0;
    }
    return 1;
}

static void take_screenshots(uint32_t frame, SDL_Surface *screen) {
    for (Shot &s : *Shots) {
        if (s.frame != frame) continue;
        s.taken = true;
        if (!HeadlessWritePng(s.file.c_str(), screen)) {
            fprintf(stderr, "%s: cannot write '%s'\n", Prog, s.file.c_str());
            OutputFailed = 1;
        }
    }
}

static void dump(const std::string &file, const uint8_t *data, size_t size) {
    if (file.empty()) return;
    FILE *f = fopen(file.c_str(), "wb");
    size_t put = f ? fwrite(data, 1, size, f) : 0;
    if (!f || fclose(f) != 0 || put != size) {
        fprintf(stderr, "%s: cannot write '%s'\n", Prog, file.c_str());
        OutputFailed = 1;
    }
}

// The runner has no console debugger: a debugger stop (the trap, the CPU at $FFFF, or F1)
// ends the run there.
uint8_t Debug6502(M6502 *R) {
    if (TrapGiven && R->PC == R->TrapAddr)
        DebugEnd = EndTrap;
    else if (!TrapGiven && R->PC == 0xFFFF)
        DebugEnd = EndDebugAddr;
    else
        DebugEnd = EndDebugKey;
    return 0;
}

// Why the latest run of the machine ended: a stop asked for by a callback, the debugger stop,
// or the machine's own end.
static RunEnd run_end() {
    if (InspectStopped) return EndStopped;
    if (DebugEnd != EndNone) return DebugEnd;
    switch (MachineEnd) {
    case RunEndFrames: return EndFrames;
    case RunEndExit: return EndExit;
    default: return EndNone;
    }
}

int ReportEndedEarly(RunEnd end) {
    switch (end) {
    case EndExit:
        fprintf(stderr, "%s: the run ended at frame %u: F12 was pressed\n", Prog, MachineFrame);
        break;
    case EndDebugAddr:
        fprintf(stderr,
                "%s: the run ended at frame %u: the CPU reached $FFFF, where the machine enters "
                "its debugger\n",
                Prog, MachineFrame);
        break;
    case EndDebugKey:
        fprintf(stderr, "%s: the run ended at frame %u: the debugger key F1 was pressed\n", Prog,
                MachineFrame);
        break;
    default:
        fprintf(stderr, "%s: the run ended at frame %u before its end\n", Prog, MachineFrame);
        break;
    }
    return StatusEndedEarly;
}

// ---- Work between runs ----

static std::vector<FrameWork> *Work;

// The first frame after the current one at which an option has work; 0 when none has.
static uint32_t next_work_frame() {
    uint32_t next = 0;
    for (const FrameWork &w : *Work)
        if (w.frame > MachineFrame && (!next || w.frame < next)) next = w.frame;
    return next;
}

bool WriteViews(const std::string &dir, std::string *error) {
    struct stat st;
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        *error = "cannot make the folder '" + dir + "': " + strerror(errno);
        return false;
    }
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "cannot write the views into '" + dir + "': it is not a folder";
        return false;
    }
    return ViewsWrite(dir.c_str(), error);
}

// The states and views due at the end of the current frame.
static void do_work() {
    for (const FrameWork &w : *Work) {
        if (w.frame != MachineFrame) continue;
        std::string error;
        if (!(w.state ? StateWriteFile(w.path.c_str(), &error) : WriteViews(w.path, &error))) {
            fprintf(stderr, "%s: %s\n", Prog, error.c_str());
            OutputFailed = 1;
        }
    }
}

RunEnd RunFrames(uint32_t n) {
    uint32_t last = n ? MachineFrame + n : 0;
    for (;;) {
        if (ExitNow) return EndExit; // the run is over for good: nothing runs any more
        uint32_t next = next_work_frame();
        uint32_t until = next && (!last || next < last) ? next : last;
        InspectStopClear();
        DebugEnd = EndNone;
        if (until)
            MachineRunFrames(until - MachineFrame);
        else
            MachineRun();
        RunEnd end = run_end();
        // A stop asked for in the frame's last instruction still leaves the run at the frame's
        // end, where the frame's work is due.
        if (MachineEnd == RunEndFrames) do_work();
        if (end != EndFrames) return end;
        if (MachineFrame == last) return EndFrames;
    }
}

// The frame hook: the trace and the script's frame callbacks.
static void on_frame(uint32_t frame) {
    TraceFrame(frame);
    ScriptFrame(frame);
}

// ---- The run ----

static void setup_run(RunOptions *opt) {
    MachineDefaults();
    HeadlessReset();
    Verbose = opt->verbose;
    UPeriod = 1;
    BootName = opt->boot.c_str();
    CPU.TrapAddr = opt->trap < 0 ? 0xFFFF : static_cast<uint16_t>(opt->trap);
    TrapGiven = opt->trap >= 0;
    for (const KeyEvent &k : opt->keys)
        HeadlessKey(k.frame, k.sym, k.down);
    Shots = &opt->shots;
    Work = &opt->work;
    HeadlessOnScreen = take_screenshots;
    HeadlessOnFrame = on_frame;
    if (Wav) HeadlessOnAudio = write_audio;
}

// After --load-state the frames are the state's: every frame an option names must come after it.
static int check_state_frame(const RunOptions &opt) {
    std::vector<std::pair<uint32_t, std::string>> frames;
    if (opt.frames) frames.push_back({opt.frames, "--frames"});
    for (const Shot &s : opt.shots)
        frames.push_back({s.frame, "--screenshot frame"});
    for (const KeyEvent &k : opt.keys)
        frames.push_back({k.frame, "key event at frame"});
    for (const FrameWork &w : opt.work)
        frames.push_back({w.frame, w.state ? "--save-state frame" : "--views frame"});
    if (opt.trace.fromFrame) frames.push_back({opt.trace.fromFrame, "--trace-from frame"});
    for (const auto &f : frames)
        if (f.first <= MachineFrame)
            return usage_error(f.second + " " + std::to_string(f.first) +
                               " is not after the state's frame " + std::to_string(MachineFrame));
    return StatusGoOn;
}

// The run itself, once the machine is loaded: from the state when one is given, then the script
// or the frames. StatusGoOn when the run went as asked, else the status it ends with.
static int run_loaded(const RunOptions &opt) {
    std::string error;
    if (!opt.loadState.empty() && StateReadFile(opt.loadState.c_str(), &error) != 0) {
        fprintf(stderr, "%s: cannot load state '%s': %s\n", Prog, opt.loadState.c_str(),
                error.c_str());
        return StatusUsage;
    }
    int status = check_state_frame(opt);
    if (status != StatusGoOn) return status;
    if (!opt.trace.file.empty() && !TraceStart(opt.trace, &error)) {
        fprintf(stderr, "%s: %s\n", Prog, error.c_str());
        return StatusFailed;
    }
    if (Verbose) printf("RUNNING ROM CODE...\n");
    if (!opt.script.empty())
        status = ScriptRun(opt.script);
    else
        RunFrames(opt.frames ? opt.frames - MachineFrame : opt.trap >= 0 ? TrapOnlyFrames : 0);
    if (Verbose) printf("EXITED at PC = %04Xh.\n", CPU.PC);
    if (!opt.trace.file.empty() && !TraceFinish(&error)) {
        fprintf(stderr, "%s: %s\n", Prog, error.c_str());
        OutputFailed = 1;
    }
    dump(opt.dumpRam, RAM, 0x10000);
    dump(opt.dumpVram, VRAM, VRAMSize);
    return opt.script.empty() || status == StatusOk ? StatusGoOn : status;
}

// Output checks after a run without a script; returns the exit status.
static int verdict(const RunOptions &opt) {
    int status = OutputFailed ? StatusFailed : StatusOk;
    for (const Shot &s : opt.shots) {
        if (s.taken) continue;
        fprintf(stderr, "%s: the run ended at frame %u, before screenshot frame %u\n", Prog,
                MachineFrame, s.frame);
        status = StatusFailed;
    }
    if (!opt.script.empty()) return status;
    RunEnd end = run_end();
    if (end != EndFrames && end != EndTrap) {
        int early = ReportEndedEarly(end);
        return status == StatusOk ? early : status;
    }
    if (opt.trap >= 0 && end != EndTrap) {
        fprintf(stderr, "%s: trap $%04X not reached after %u frames\n", Prog, opt.trap,
                MachineFrame);
        return status == StatusOk ? StatusTrapMissed : status;
    }
    if (!opt.statusFromA) return status;
    return status == StatusOk ? CPU.A : status;
}

static int run(RunOptions *opt) {
    if (!opt->audio.empty()) {
        if (!(Wav = fopen(opt->audio.c_str(), "wb"))) {
            fprintf(stderr, "%s: cannot write '%s'\n", Prog, opt->audio.c_str());
            return StatusFailed;
        }
        wav_header(Wav, 0);
    }
    setup_run(opt);
    if (!InitMachine()) {
        fprintf(stderr, "%s: cannot make the screen surface: %s\n", Prog, SDL_GetError());
        return StatusFailed;
    }
    auto t0 = std::chrono::steady_clock::now();
    MachineLoadResult load = MachineLoad(opt->cart.c_str());
    int status = load.code == LoadOk ? run_loaded(*opt) : StatusFailed;
    if (load.code != LoadOk) fprintf(stderr, "%s: %s\n", Prog, MachineLoadMessage(load).c_str());
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (Wav && !finish_wav(opt->audio)) OutputFailed = 1;
    sdl_quit();
    MachineFree();
    TrashMachine();
    if (status != StatusGoOn) return status;
    if (opt->stats)
        printf("%u frames in %.3f s: %.0f frames per second\n", MachineFrame, secs,
               secs > 0 ? MachineFrame / secs : 0.0);
    return verdict(*opt);
}

int main(int argc, char **argv) {
    RunOptions opt;
    int status = parse_args(argc, argv, &opt);
    if (status != StatusGoOn) return status;
    return run(&opt);
}
