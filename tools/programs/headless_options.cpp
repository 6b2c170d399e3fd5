// kestrix-headless: the command line, read into a RunOptions.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cxxopts.hpp>
#include <string>
#include <vector>

#include "coverage.h"
#include "headless.h"
#include "headless_options.h"
#include "labels.h"
#include "tool_common.h"

// ---- Argument values ----

// A decimal number from 1 to 2^32 - 1; 0 when the text is anything else.
static uint32_t read_frame(const std::string &text) {
    // The length test comes before the conversion, so strtoull never sees a value too large for
    // it: 4294967295, the largest allowed, has ten digits. Leading zeros count towards the ten.
    // The digit test also refuses the sign or leading space that strtoull would accept.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    unsigned long long v = strtoull(text.c_str(), nullptr, 10);
    // Ten digits can still be too large: 4294967296 passes the tests above and is turned down
    // here, where a bare cast would wrap it to 0 or a small frame. A typed "0" gives the same 0 as
    // bad text, so callers need one test for both.
    return v > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(v);
}

// Splits "N:REST" into the frame number and the rest; 0 when the frame is not a number from 1.
static uint32_t split_frame(const std::string &arg, std::string *rest) {
    // The first colon splits, so the rest may hold colons of its own: "12:C:/out.png" gives frame
    // 12 and "C:/out.png", and "5::" gives frame 5 and ":".
    size_t colon = arg.find(':');
    // Without a colon *rest is left as it was; callers must look at the returned frame before they
    // use it.
    if (colon == std::string::npos) return 0;
    *rest = arg.substr(colon + 1);
    return read_frame(arg.substr(0, colon));
}

// --screenshot N:FILE, or end:FILE for the picture where the run ends.
static int add_shot(RunOptions *opt, const std::string &arg) {
    std::string file;
    bool end = arg.rfind("end:", 0) == 0;
    // Frame 0 stands for the end of the run. It cannot be typed as a number, since split_frame
    // gives 0 for "0:a.png" too and the test below refuses a zero frame without the "end:" prefix.
    uint32_t frame = end ? 0 : split_frame(arg, &file);
    if (end) file = arg.substr(4);
    if ((!end && !frame) || file.empty())
        return usage_error("--screenshot wants FRAME:FILE.png with a frame from 1, or "
                           "end:FILE.png, not '" +
                           LabelsShown(arg) + "'");
    opt->shots.push_back({frame, file, false});
    return StatusGoOn;
}

// --save-state N:FILE and --views N:DIR.
static int add_work(RunOptions *opt, const std::string &key, const std::string &arg, bool state) {
    std::string path;
    uint32_t frame = split_frame(arg, &path);
    // Both halves are needed: "7:" has a good frame but an empty path, and "0:out" a path but no
    // usable frame.
    if (!frame || path.empty())
        return usage_error("--" + key + " wants FRAME:" + (state ? "FILE" : "DIR") +
                           " with a frame from 1, not '" + LabelsShown(arg) + "'");
    // Both options share one list; the state flag tells a saved state from a set of pictures, and
    // check_options uses it to name the right option in its message.
    opt->work.push_back({frame, path, state});
    return StatusGoOn;
}

// --trace-from ADDR or frame:N.
static int trace_from(RunOptions *opt, const std::string &v) {
    // Noted apart from the trace settings themselves, so that check_options can tell that a bound
    // was asked for and refuse it when --trace is missing.
    opt->traceBounded = true;
    if (v.rfind("frame:", 0) == 0) {
        // Past the six characters of "frame:", so "frame:12" starts at frame 12. The prefix is
        // tested before the address reading, so text that begins this way is not looked up as a
        // label.
        if (!(opt->trace.fromFrame = read_frame(v.substr(6))))
            return usage_error("--trace-from frame:N wants a frame from 1, not '" + LabelsShown(v) +
                               "'");
        return StatusGoOn;
    }
    std::string error;
    // A negative result means failure, with the reason left in error; address 0 is therefore a
    // valid start.
    if ((opt->trace.fromAddr = LabelsParseAddress(v, &error)) < 0)
        return usage_error("--trace-from wants an address or frame:N: " + error);
    return StatusGoOn;
}

// Serves both --press (down is 1) and --release (down is 0). The frame is checked before the key
// name, so an argument with both wrong is reported for its frame.
static int add_key(RunOptions *opt, const std::string &arg, int down) {
    const char *what = down ? "--press" : "--release";
    std::string name;
    uint32_t frame = split_frame(arg, &name);
    if (!frame)
        return usage_error(std::string(what) + " wants FRAME:KEY with a frame from 1, not '" +
                           LabelsShown(arg) + "'");
    NamedKey key;
    if (!KeyByName(name, &key))
        return usage_error(std::string(what) + ": " + UnknownKeyMessage(LabelsShown(name)));
    // Presses and releases count together towards the limit. The test comes before the push, so
    // the list can reach HeadlessMaxKeys but not pass it here.
    if (opt->keys.size() == HeadlessMaxKeys)
        return usage_error("at most " + std::to_string(HeadlessMaxKeys) + " key events");
    // Events are kept in the order given, not sorted by frame: 9:a followed by 3:b stays in that
    // order in the list.
    opt->keys.push_back({frame, key, down});
    return StatusGoOn;
}

// ---- Command line ----

static cxxopts::Options make_options() {
    // Numbers, addresses and switches are declared as strings, so cxxopts converts nothing and
    // apply_option does the checking with its own messages. A new option needs a branch there as
    // well, or its value is accepted and then ignored.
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
    add("press", "Press a key at frame N's vertical blank (repeatable; names below)",
        value<Strings>(), "N:KEY");
    add("release", "Release a key at frame N's vertical blank (repeatable)", value<Strings>(),
        "N:KEY");
    add("dump-ram", "Write the 64 KB CPU address-space image at the end", value<std::string>(),
        "FILE");
    add("dump-vram", "Write the 16 KB video memory at the end", value<std::string>(), "FILE");
    add("trap", "Stop the run when the PC reaches ADDR", value<std::string>(), "ADDR");
    // With an implicit value, cxxopts takes an explicit one only after an equals sign:
    // --status-from-a=false turns the switch off, while in "--status-from-a false" the word false
    // is read as a positional argument, that is, as the cartridge.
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
    add("profile", "Write the cycles of each routine as CSV at the end", value<std::string>(),
        "FILE");
    add("profile-folded", "Write the cycles of each call path as folded stacks at the end",
        value<std::string>(), "FILE");
    add("profile-idle", "A routine whose cycles are idle time in the frame budget (repeatable)",
        value<Strings>(), "LABEL");
    add("coverage",
        "Write the code coverage at the end: an lcov tracefile with --listing, else CSV by address",
        value<std::string>(), "FILE");
    add("listing", "64tass listing (-L FILE --line-numbers) of the cartridge, for --coverage",
        value<std::string>(), "FILE");
    add("coverage-min", "End with status 6 when less of the cartridge's code ran",
        value<std::string>(), "PERCENT");
    // Plain --lint arrives as "true". The stricter form must be written --lint=error; with a
    // space, "error" would be taken for the cartridge's name.
    add("lint",
        "Say what the console would not forgive, once per kind and PC; =error: status 7 if any",
        value<std::string>()->implicit_value("true"), "error");
    add("record", "Write the run as a replay file at the end", value<std::string>(), "FILE");
    add("replay", "Play a replay file back (its start, keys and end)", value<std::string>(),
        "FILE");
    add("capsule", "When the run fails, leave its replay, state, picture and trace in DIR",
        value<std::string>(), "DIR");
    // A list, though only one cartridge is allowed: cxxopts then hands every positional argument
    // to this option, and apply_option can refuse the second one by name.
    add("cartridge", "Cartridge file", value<Strings>());
    o.parse_positional({"cartridge"});
    return o;
}

// After the key names (KeyNamesHelp).
static const char *KeyHelp =
    "One key event is taken per frame, so events due at the same frame reach the machine a\n"
    "frame apart.\n"
    "\n"
    "Exit status: 0 the run ended at its frame limit, trap or script's end; 1 a file could\n"
    "not be read or written; 2 a bad argument, a refused state or replay, or a replay that\n"
    "diverged; 3 the run ended otherwise\n"
    "(f12, f1, or the CPU at $FFFF); 4 the trap was not reached; 5 the script failed; 6 less\n"
    "of the cartridge ran than --coverage-min asks for; 7 --lint=error found something. With\n"
    "--status-from-a and the trap reached: the A register there.\n";

// Checks what depends on more than one option.
static int check_options(const RunOptions &opt) {
    // A negative trap means none was set, as address_value lets no negative address through.
    if (opt.statusFromA && opt.trap < 0) return usage_error("--status-from-a needs --trap");
    if (opt.traceBounded && opt.trace.file.empty())
        return usage_error("--trace-from and --trace-count need --trace");
    if (!opt.script.empty() && (opt.frames || opt.trap >= 0))
        return usage_error("--script drives the run: --frames and --trap end a run without one");
    if (!opt.profileIdle.empty() && opt.profile.empty() && opt.profileFolded.empty() &&
        opt.script.empty())
        return usage_error("--profile-idle needs --profile, --profile-folded or --script");
    // A negative coverageMin means the option was not given. Zero cannot serve for that, because 0
    // is an accepted percentage.
    if (!opt.listing.empty() && opt.coverage.empty() && opt.coverageMin < 0)
        return usage_error("--listing needs --coverage or --coverage-min");
    // --frames and --trap are not refused beside a replay; only what would compete with its start
    // and keys is.
    if (!opt.replay.empty() && (!opt.loadState.empty() || !opt.keys.empty()))
        return usage_error("--replay plays its own start and keys: --load-state, --press and "
                           "--release are not taken beside it");
    // A script or a replay brings its own end, so neither the demand for one nor the late-frame
    // tests below apply to it.
    if (!opt.script.empty() || !opt.replay.empty()) return StatusGoOn;
    bool f12 = false;
    // Only a press of f12 counts as an end. Its release does not, so --release 50:f12 alone still
    // leaves the run without one.
    for (const KeyEvent &k : opt.keys)
        f12 |= k.down && k.key.key == ZenboKeyCount && k.key.sym == SDLK_F12;
    if (!opt.frames && opt.trap < 0 && !f12)
        return usage_error("the run needs an end: --frames, --trap or --press N:f12");
    // Without a limit, frames is 0 and every numbered frame would compare as late, so the tests
    // below must be skipped when a trap or f12 ends the run.
    if (!opt.frames) return StatusGoOn;
    // The last frame itself is allowed: with --frames 100 a picture at 100 passes and one at 101
    // is refused. An "end:" picture has frame 0 and so passes.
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
    // fromFrame is compared even when the trace starts at an address; it passes then as long as it
    // is still 0.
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
    // The text must match exactly, so "1", "yes" or "TRUE" is refused rather than read as off.
    if (v != "true" && v != "false")
        return usage_error("--" + key + " takes no value, or true or false, not '" +
                           LabelsShown(v) + "'");
    *dest = v == "true";
    return StatusGoOn;
}

// An address option's value: a label, $hex, 0xhex or bare hex.
static int address_value(int32_t *dest, const std::string &key, const std::string &v) {
    std::string error;
    // *dest is written even on failure, when it holds a negative number; a caller may use it only
    // if StatusGoOn came back.
    if ((*dest = LabelsParseAddress(v, &error)) < 0)
        return usage_error("--" + key + " wants a label or a hexadecimal address: " + error);
    return StatusGoOn;
}

// Reads every --labels file first, so that an address option may come before the file that
// names it. A file that cannot be read, or holds a line of neither form, fails the run.
static int read_labels(const cxxopts::ParseResult &r, RunOptions *opt) {
    // arguments() lists the options as typed, so label files are read in that order. Because this
    // pass runs before apply_option, "--trap start --labels game.lbl" can resolve start.
    for (const cxxopts::KeyValue &kv : r.arguments()) {
        if (kv.key() != "labels") continue;
        opt->labels.push_back(kv.value());
        std::string error;
        if (kv.value().empty()) return usage_error("--labels wants a file name, not an empty one");
        if (!LabelsRead(kv.value().c_str(), &error)) {
            fprintf(stderr, "%s: %s\n", Prog, error.c_str());
            // A plain failure rather than a usage error: the command line was well formed and the
            // file is at fault.
            return StatusFailed;
        }
    }
    return StatusGoOn;
}

// Reads the --listing file; a listing that cannot be read or is not one fails the run, and
// source files it names that cannot be read are said.
static int read_listing(const RunOptions &opt) {
    if (opt.listing.empty()) return StatusGoOn;
    std::string error, warnings;
    // Errors stop the run, whereas warnings are only printed and let it go on.
    if (!CoverageReadListing(opt.listing.c_str(), &error, &warnings)) {
        fprintf(stderr, "%s: %s\n", Prog, error.c_str());
        return StatusFailed;
    }
    size_t at = 0;
    // Each line of warnings gets the program's name in front. The loop relies on a newline after
    // every line, the last included: "a\nb\n" prints a, then b, and stops with at past the final
    // newline.
    for (size_t end; (end = warnings.find('\n', at)) != std::string::npos; at = end + 1)
        fprintf(stderr, "%s: %s\n", Prog, warnings.substr(at, end - at).c_str());
    return StatusGoOn;
}

// One option in command-line order; key events keep that order within a frame.
static int apply_option(RunOptions *opt, const cxxopts::KeyValue &kv) {
    // The key is the long option name. The value is the text as typed, which cxxopts has not split
    // at commas as it does for its list values, so a file name with a comma stays whole. When a
    // single-valued option is repeated, the later value replaces the earlier.
    const std::string &key = kv.key(), &v = kv.value();
    if (key == "frames") {
        // Zero is refused, which keeps it free to mean "no limit" in check_options.
        if (!(opt->frames = read_frame(v)))
            return usage_error("--frames wants a number from 1, not '" + LabelsShown(v) + "'");
    } else if (key == "screenshot")
        return add_shot(opt, v);
    else if (key == "press")
        return add_key(opt, v, 1);
    else if (key == "release")
        return add_key(opt, v, 0);
    else if (key == "trap")
        return address_value(&opt->trap, key, v);
    else if (key == "verbose") {
        // read_frame uses 0 for failure, so the valid level "0" is recognised by its text first.
        // "00" is still refused, since it reads as 0 without being "0"; 256 is refused before the
        // cast to eight bits could turn it into 0.
        uint32_t level = v == "0" ? 0 : read_frame(v);
        if ((level == 0 && v != "0") || level > 255)
            return usage_error("--verbose wants a number from 0 to 255, not '" + LabelsShown(v) +
                               "'");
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
        // Sets the same mark as --trace-from, so a count without --trace is refused too.
        opt->traceBounded = true;
        if (!(opt->trace.count = read_frame(v)))
            return usage_error("--trace-count wants a number from 1, not '" + LabelsShown(v) + "'");
    } else if (key == "save-state")
        return add_work(opt, key, v, true);
    else if (key == "views")
        return add_work(opt, key, v, false);
    else if (key == "load-state")
        return file_value(&opt->loadState, key, v);
    else if (key == "script")
        return file_value(&opt->script, key, v);
    else if (key == "record")
        return file_value(&opt->record, key, v);
    else if (key == "replay")
        return file_value(&opt->replay, key, v);
    else if (key == "capsule")
        return file_value(&opt->capsule, key, v);
    else if (key == "profile")
        return file_value(&opt->profile, key, v);
    else if (key == "profile-folded")
        return file_value(&opt->profileFolded, key, v);
    else if (key == "coverage")
        return file_value(&opt->coverage, key, v);
    else if (key == "listing")
        return file_value(&opt->listing, key, v);
    else if (key == "lint") {
        if (v != "true" && v != "false" && v != "error")
            return usage_error("--lint takes no value, or true, false or error, not '" + v + "'");
        opt->lint = v == "error"  ? RunOptions::LintFail
                    : v == "true" ? RunOptions::LintWarn
                                  : RunOptions::LintOff;
    } else if (key == "coverage-min") {
        char *end;
        double percent = strtod(v.c_str(), &end);
        // An empty string needs its own test, because strtod then leaves end at the terminator as
        // if all had been read. "50%" fails on the character left over. The range is written as a
        // negated "inside" test so that "nan", for which every comparison is false, is refused as
        // well.
        if (v.empty() || *end || !(percent >= 0 && percent <= 100))
            return usage_error("--coverage-min wants a percentage from 0 to 100, not '" + v + "'");
        opt->coverageMin = percent;
    } else if (key == "profile-idle") {
        // Read into a wider signed variable so that a negative failure can be told from an
        // address; it is narrowed to 16 bits only after success.
        int32_t addr;
        int status = address_value(&addr, key, v);
        if (status == StatusGoOn) opt->profileIdle.push_back(static_cast<uint16_t>(addr));
        return status;
    } else if (key == "status-from-a")
        return switch_value(&opt->statusFromA, key, v);
    else if (key == "stats")
        return switch_value(&opt->stats, key, v);
    else if (key == "cartridge") {
        // cartGiven, not the name, shows that a cartridge was already named. The positional form
        // and --cartridge both arrive here, so one of each is also refused.
        if (opt->cartGiven) return usage_error("more than one cartridge: '" + LabelsShown(v) + "'");
        if (v.empty()) return usage_error("the cartridge wants a file name, not an empty one");
        opt->cart = v;
        opt->cartGiven = true;
    }
    // Reached by branches that stored a value without returning, and by "labels", which has no
    // branch because read_labels has dealt with it.
    return StatusGoOn;
}

// StatusGoOn means opt is ready for the run; any other result is the status to end with, and opt
// may then be only partly filled. The order is fixed: labels, then each option, then the checks
// across options, and the listing last.
int ParseArgs(int argc, char **argv, RunOptions *opt) {
    cxxopts::Options options = make_options();
    try {
        cxxopts::ParseResult r = options.parse(argc, argv);
        // Help is answered before any value is checked, so it prints even beside a bad --frames.
        // An option unknown to cxxopts still fails first, as parse throws.
        if (r.count("help")) {
            printf("%s\n%s%s", options.help().c_str(), KeyNamesHelp().c_str(), KeyHelp);
            return StatusOk;
        }
        if (!r.unmatched().empty())
            return usage_error("unexpected argument '" + LabelsShown(r.unmatched()[0]) + "'");
        int status = read_labels(r, opt);
        if (status != StatusGoOn) return status;
        for (const cxxopts::KeyValue &kv : r.arguments()) {
            status = apply_option(opt, kv);
            if (status != StatusGoOn) return status;
        }
        // The default is looked up only when --boot is absent, so naming a boot ROM avoids the
        // search.
        if (!r.count("boot")) opt->boot = default_boot_rom();
    } catch (const cxxopts::exceptions::exception &e) {
        // cxxopts reports an unknown option or a missing value by throwing; catching it here gives
        // such mistakes the same usage error as the program's own checks.
        return usage_error(LabelsShownLong(e.what()));
    }
    // Can only run once every option has been applied, since options may come in any order:
    // --trace-count may stand before --trace.
    int status = check_options(*opt);
    return status == StatusGoOn ? read_listing(*opt) : status;
}
