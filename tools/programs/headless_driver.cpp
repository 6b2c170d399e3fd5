// kestrix-headless: the run driver. It sets the machine up for the options, runs it frame by
// frame with the options' work (screenshots, save states, views, the trace) at the frames they
// name, writes the outputs and gives the run's verdict as the exit status.
#include <SDL.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "M6502.h"
#include "headless.h"
#include "headless_options.h"
#include "headless_run.h"
#include "history.h"
#include "lint.h"
#include "machine.h"
#include "monitor.h"
#include "outfile.h"
#include "pngfile.h"
#include "replay.h"
#include "sdlhost.h"
#include "state.h"
#include "tool_common.h"
#include "views.h"
#include "zenbo.h"
#include "zenbosdl.h"

// ---- The run's outputs ----

static std::vector<Shot> *Shots;
static int OutputFailed;
static bool Ran;         // the loaded machine ran: a failed run leaves a capsule
static bool ReplayEnded; // a --replay without --frames reached the point where its run ended
static bool TrapGiven;
static HeadlessEnd DebugEnd; // why a debugger stop ended the run, HeadlessEndNone while none did

static void take_screenshots(uint32_t frame, SDL_Surface *screen) {
    for (Shot &s : *Shots) {
        if (s.frame != frame) continue;
        s.taken = true;
        std::string error;
        if (!PngWrite(s.file.c_str(), screen, &error)) {
            fprintf(stderr, "%s: %s\n", Prog, error.c_str());
            OutputFailed = 1;
        }
    }
}

static void dump(const std::string &file, const uint8_t *data, size_t size) {
    std::string error;
    if (file.empty() || OutFileWriteAll(file, data, size, &error)) return;
    fprintf(stderr, "%s: %s\n", Prog, error.c_str());
    OutputFailed = 1;
}

// The runner has no console debugger: a debugger stop (the trap, the CPU at $FFFF, or F1)
// ends the run there. The stop is taken with it: the CPU's trace switch is cleared, so that a
// later run (a script's, after a pcall, from another state) is not ended at once by a switch
// that a state does not hold. A PC still at the trap address stops the next run again.
uint8_t Debug6502(M6502 *R) {
    if (TrapGiven && R->PC == R->TrapAddr)
        DebugEnd = HeadlessEndTrap;
    else if (!TrapGiven && R->PC == 0xFFFF)
        DebugEnd = HeadlessEndDebugAddr;
    else
        DebugEnd = HeadlessEndDebugKey;
    R->TraceOn = 0;
    return 0;
}

// Why the latest run of the machine ended: a stop asked for by a callback, the debugger stop,
// or the machine's own end.
static HeadlessEnd run_end() {
    if (InspectStopped) return HeadlessEndStopped;
    if (DebugEnd != HeadlessEndNone) return DebugEnd;
    switch (MachineEnd) {
    case RunEndFrames: return HeadlessEndFrames;
    case RunEndExit: return HeadlessEndExit;
    default: return HeadlessEndNone;
    }
}

std::string EndedEarlyMessage(HeadlessEnd end) {
    std::string at = "the run ended at frame " + std::to_string(MachineFrame);
    switch (end) {
    case HeadlessEndExit: return at + ": F12 was pressed";
    case HeadlessEndDebugAddr:
        return at + ": the CPU reached $FFFF, where the machine enters its debugger";
    case HeadlessEndDebugKey: return at + ": the debugger key F1 was pressed";
    default: return at + " before its end";
    }
}

int ReportEndedEarly(HeadlessEnd end) {
    fprintf(stderr, "%s: %s\n", Prog, EndedEarlyMessage(end).c_str());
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

HeadlessEnd RunFrames(uint32_t n) {
    // The frame count stops at MachineFrameMax: a limit past it is that frame.
    uint32_t last = !n                                   ? 0
                    : n > MachineFrameMax - MachineFrame ? MachineFrameMax
                                                         : MachineFrame + n;
    for (;;) {
        if (ExitNow) return HeadlessEndExit; // the run is over for good: nothing runs any more
        uint32_t next = next_work_frame();
        uint32_t until = next && (!last || next < last) ? next : last;
        InspectStopClear();
        DebugEnd = HeadlessEndNone;
        if (until)
            MachineRunFrames(until - MachineFrame);
        else
            MachineRun();
        HeadlessEnd end = run_end();
        // A stop asked for in the frame's last instruction still leaves the run at the frame's
        // end, where the frame's work is due.
        if (MachineEnd == RunEndFrames) do_work();
        if (end != HeadlessEndFrames) return end;
        if (MachineFrame == last) return HeadlessEndFrames;
    }
}

// The frame hook: the trace and the script's frame callbacks.
static void on_frame(uint32_t frame) {
    TraceFrame(frame);
    ScriptFrame(frame);
}

// ---- The cartridge image ----

// What a cartridge writer should know about the loaded image, on standard error: bytes past
// 32 KB that are not read, a size the console does not repeat (the rest of its window reads
// $FF), and no entry words (the boot ROM then shows its screen instead of starting it).
static void warn_about_cartridge(const std::string &cart) {
    struct stat st;
    long size = stat(cart.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    const char *name = cart.c_str();
    if (size > 32768)
        fprintf(stderr, "%s: warning: cartridge '%s' is %ld bytes; only its first 32768 are read\n",
                Prog, name, size);
    bool whole = size > 32768 || LintImageWhole(size); // the sizes the console lays out whole
    if (size == 0) {
        fprintf(stderr, "%s: warning: cartridge '%s' is empty: the boot ROM finds no cartridge\n",
                Prog, name);
        return;
    }
    if (size > 0 && !whole) {
        long window = size < 16384 ? 0x8000 : 0x4000, end = size < 16384 ? 0xBFFF : 0x7FFF;
        fprintf(stderr,
                "%s: warning: cartridge '%s' is %ld bytes, not a size the console repeats to "
                "fill its window (4, 8 or 16 KB, or 16 KB and 2, 4, 8 or 16 KB): "
                "$%04lX-$%04lX reads $FF\n",
                Prog, name, size, window + size % 16384, end);
    }
    if (PeekZenbo(0xBFFC) == 0xFF && PeekZenbo(0xBFFD) == 0xFF)
        fprintf(stderr,
                "%s: warning: cartridge '%s' has no entry words: the word at $BFFC is $FFFF, so "
                "the boot ROM does not start it\n",
                Prog, name);
}

// ---- The run ----

// The machine's settings for the options: every frame drawn.
static MachineSettings settings(const RunOptions &opt) {
    MachineSettings s;
    s.boot = opt.boot.c_str();
    s.verbose = opt.verbose;
    s.uperiod = 1;
    s.trapAddr = opt.trap < 0 ? 0xFFFF : static_cast<uint16_t>(opt.trap);
    return s;
}

// The host's key script and hooks, once the start has reset the host.
static void setup_run(RunOptions *opt) {
    TrapGiven = opt->trap >= 0;
    for (const KeyEvent &k : opt->keys)
        QueueKey(k.frame, k.key, k.down);
    Shots = &opt->shots;
    Work = &opt->work;
    HeadlessOnScreen = take_screenshots;
    HeadlessOnFrame = on_frame;
    HeadlessOnAudio = WavWrite; // every run: WavWrite writes only while --audio is open
}

void DrawEveryFrame(const char *what) {
    if (UPeriod == 1) return;
    fprintf(stderr, "%s: %s was saved drawing one frame in %d; this run draws every frame\n", Prog,
            what, UPeriod);
    UPeriod = 1;
    UCount = 0;
}

// After --load-state the frames are the state's: every frame an option names must come after it.
static int check_state_frame(const RunOptions &opt) {
    std::vector<std::pair<uint32_t, std::string>> frames;
    if (opt.frames) frames.push_back({opt.frames, "--frames"});
    for (const Shot &s : opt.shots)
        if (s.frame) frames.push_back({s.frame, "--screenshot frame"});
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

// --replay: the file read, checked against the loaded machine and started; false (said on
// standard error) when it is refused.
static bool start_replay(const RunOptions &opt, Replay *r) {
    std::string error;
    if (ReplayReadFile(opt.replay.c_str(), r, &error) == ReplayOk &&
        ReplayCheckRoms(*r, &error) == ReplayOk && HistoryPlay(*r, &error)) {
        if (HPeriod == r->hperiod && VPeriod == r->vperiod && UPeriod == r->uperiod) return true;
        error = "made with other timing settings (" + std::to_string(r->hperiod) + " and " +
                std::to_string(r->vperiod) + " cycles a line and a frame, one frame in " +
                std::to_string(r->uperiod) + " drawn)";
    }
    fprintf(stderr, "%s: cannot replay '%s': %s\n", Prog, opt.replay.c_str(), error.c_str());
    return false;
}

// A --replay without --frames runs to where its run ended: the frame end, or the instruction
// after it.
static void run_replay(const RunOptions &opt, const Replay &r) {
    if (opt.frames) {
        if (opt.frames > MachineFrame) RunFrames(opt.frames - MachineFrame);
        return;
    }
    if (r.endFrame > MachineFrame && RunFrames(r.endFrame - MachineFrame) != HeadlessEndFrames)
        return;
    if (r.flags & REPLAY_FRAME_END)
        ReplayEnded = MachineFrame == r.endFrame;
    else
        ReplayEnded = !HistoryDiverged() && InspectRunToInstruction(r.endCount);
}

// --record: the run so far as a replay file.
static bool write_replay(const std::string &file) {
    Replay r = HistoryRecorded();
    r.flags |= REPLAY_AUDIO;
    std::string error;
    if (ReplayWriteFile(file.c_str(), r, &error)) return true;
    fprintf(stderr, "%s: %s\n", Prog, error.c_str());
    return false;
}

// The --screenshot end:FILE pictures, once the run is over.
static void take_end_screenshots() {
    for (Shot &s : *Shots) {
        if (s.frame) continue;
        s.taken = true;
        if (!PngWrite(s.file.c_str(), sdl_screen)) {
            fprintf(stderr, "%s: cannot write '%s'\n", Prog, s.file.c_str());
            OutputFailed = 1;
        }
    }
}

// The run itself, once the machine is loaded: from the state or the replay when one is given,
// then the script or the frames. StatusGoOn when the run went as asked, else the status it ends
// with.
static int run_loaded(const RunOptions &opt) {
    std::string error;
    if (!opt.loadState.empty() && StateReadFile(opt.loadState.c_str(), &error) != 0) {
        fprintf(stderr, "%s: cannot load state '%s': %s\n", Prog, opt.loadState.c_str(),
                error.c_str());
        return StatusUsage;
    }
    if (!opt.loadState.empty()) DrawEveryFrame(("state '" + opt.loadState + "'").c_str());
    // The history, from here, where the run begins, for what can go back in it: a script (its
    // window is kx.history's to change) and the capsule's trace. A run with neither keeps none:
    // its keyframes would cost every run a state saved every few frames for nothing.
    if (!opt.script.empty() || !opt.capsule.empty()) HistorySetWindow(HistoryDefaultFrames);
    if (!opt.record.empty() || !opt.capsule.empty()) HistoryRecordStart();
    Replay replay;
    if (!opt.replay.empty() && !start_replay(opt, &replay)) return StatusUsage;
    int status = check_state_frame(opt);
    if (status != StatusGoOn) return status;
    Ran = true;
    // Every input is checked by now: the outputs are made from here on.
    if (!opt.audio.empty() && !WavStart(opt.audio, &error)) {
        fprintf(stderr, "%s: %s\n", Prog, error.c_str());
        return StatusFailed;
    }
    if (!opt.trace.file.empty() && !TraceStart(opt.trace, &error)) {
        fprintf(stderr, "%s: %s\n", Prog, error.c_str());
        WavDiscard();
        return StatusFailed;
    }
    InspectionStart(opt);
    if (Verbose) printf("RUNNING ROM CODE...\n");
    if (!opt.script.empty())
        status = ScriptRun(opt.script);
    else if (!opt.replay.empty())
        run_replay(opt, replay);
    else
        RunFrames(opt.frames ? opt.frames - MachineFrame : opt.trap >= 0 ? TrapOnlyFrames : 0);
    if (Verbose) printf("EXITED at PC = %04Xh.\n", CPU.PC);
    if (!TraceFinish(&error)) { // --trace's, or the one a script started and left open
        fprintf(stderr, "%s: %s\n", Prog, error.c_str());
        OutputFailed = 1;
    }
    if (!InspectionFinish(opt)) OutputFailed = 1;
    take_end_screenshots();
    dump(opt.dumpRam, RAM, 0x10000);
    dump(opt.dumpVram, VRAM, VRAMSize);
    if (!opt.record.empty() && !write_replay(opt.record)) OutputFailed = 1;
    if (HistoryDiverged()) {
        fprintf(stderr, "%s: replay diverged at frame %u\n", Prog, HistoryDiverged());
        return StatusUsage;
    }
    return opt.script.empty() || status == StatusOk ? StatusGoOn : status;
}

// Output checks after a run without a script; returns the exit status.
static int verdict(const RunOptions &opt) {
    int status = OutputFailed ? StatusFailed : StatusOk;
    for (const Shot &s : opt.shots) {
        if (s.taken) continue;
        if (s.frame <= MachineFrame)
            fprintf(stderr, "%s: screenshot frame %u was not drawn\n", Prog, s.frame);
        else
            fprintf(stderr, "%s: the run ended at frame %u, before screenshot frame %u\n", Prog,
                    MachineFrame, s.frame);
        status = StatusFailed;
    }
    if (status == StatusOk && InspectionVerdict() != StatusGoOn) status = InspectionVerdict();
    if (!opt.script.empty()) return status;
    HeadlessEnd end = ReplayEnded ? HeadlessEndFrames : run_end();
    if (end != HeadlessEndFrames && end != HeadlessEndTrap) {
        int early = ReportEndedEarly(end);
        return status == StatusOk ? early : status;
    }
    if (opt.trap >= 0 && end != HeadlessEndTrap) {
        fprintf(stderr, "%s: trap $%04X not reached after %u frames\n", Prog, opt.trap,
                MachineFrame);
        return status == StatusOk ? StatusTrapMissed : status;
    }
    if (!opt.statusFromA) return status;
    return status == StatusOk ? CPU.A : status;
}

// ---- The failure capsule ----

constexpr uint64_t CapsuleTraceLines = 1000; // instructions the capsule's trace ends with

// The last instructions before the end, in the trace's format, found by going back in the
// history and running forward again to the end with the trace on. The machine is then back at
// the end's instruction, past the frame end it may have rested at: the capsule's state and
// picture are written before.
static bool capsule_trace(const std::string &file, std::string *error) {
    uint64_t end = Instructions6502;
    uint8_t traceOn = CPU.TraceOn;
    uint16_t trap = CPU.TrapAddr;
    CPU.TraceOn = 0;
    CPU.TrapAddr = 0xFFFF; // the trap, F1 or $FFFF that ended the run lies at its end
    uint64_t lines = HistoryStepBack(CapsuleTraceLines);
    TraceOptions t;
    t.file = file;
    t.count = lines ? lines : 1;
    bool ok = TraceStart(t, error);
    if (ok && lines) InspectRunToInstruction(end);
    ok = TraceFinish(error) && ok;
    CPU.TraceOn = traceOn;
    CPU.TrapAddr = trap;
    return ok;
}

static std::string quoted(const std::string &path) {
    if (path.find_first_of(" \t'\"\\$`") == std::string::npos) return path;
    std::string q = "'";
    for (char c : path)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

static std::string capsule_readme(const RunOptions &opt, int status, uint32_t frame,
                                  uint64_t count) {
    std::string roms = "--boot " + quoted(opt.boot);
    for (const std::string &l : opt.labels)
        roms += " --labels " + quoted(l);
    std::string dir = quoted(opt.capsule), cart = quoted(opt.cart);
    return "A run of kestrix-headless that ended with status " + std::to_string(status) +
           " left this folder, at frame " + std::to_string(frame) + ", instruction " +
           std::to_string(count) +
           ".\n\n"
           "  replay.kxr   the whole run, to be played again exactly\n"
           "  final.kxs    the machine's state where the run ended\n"
           "  final.png    the picture there\n"
           "  trace.txt    the last instructions before the end, one line each\n\n"
           "Play the run again to where it ended, writing its picture (the same as final.png):\n"
           "    kestrix-headless " +
           roms + " --replay " + dir + "/replay.kxr --screenshot end:again.png " + cart +
           "\n\n"
           "Play it again with a script, which can go back from any point of it with\n"
           "kx.step_back, kx.reverse_continue and kx.rewind:\n"
           "    kestrix-headless " +
           roms + " --replay " + dir + "/replay.kxr --script look.lua " + cart +
           "\n\n"
           "Open the state where it ended with a script:\n"
           "    kestrix-headless " +
           roms + " --load-state " + dir + "/final.kxs --script look.lua " + cart +
           "\n\n"
           "Trace the whole run again:\n"
           "    kestrix-headless " +
           roms + " --replay " + dir + "/replay.kxr --trace again.txt " + cart + "\n";
}

// Leaves the failed run's replay, state, picture, trace and README in the --capsule folder.
static void write_capsule(const RunOptions &opt, int status) {
    std::string error, dir = opt.capsule;
    struct stat st;
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        error = "cannot make the folder '" + dir + "': " + strerror(errno);
    else if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        error = "cannot write the capsule into '" + dir + "': it is not a folder";
    uint32_t frame = MachineFrame;
    uint64_t count = Instructions6502;
    bool ok = error.empty();
    if (ok) {
        Replay r = HistoryRecorded();
        r.flags |= REPLAY_AUDIO;
        ok = ReplayWriteFile((dir + "/replay.kxr").c_str(), r, &error) &&
             StateWriteFile((dir + "/final.kxs").c_str(), &error);
    }
    if (ok && !PngWrite((dir + "/final.png").c_str(), sdl_screen))
        ok = false, error = "cannot write '" + dir + "/final.png'";
    if (ok) ok = capsule_trace(dir + "/trace.txt", &error);
    if (ok)
        ok = StateWriteBytes((dir + "/README.txt").c_str(),
                             capsule_readme(opt, status, frame, count), &error);
    if (ok)
        fprintf(stderr, "%s: the run's capsule is in '%s'\n", Prog, dir.c_str());
    else
        fprintf(stderr, "%s: no capsule: %s\n", Prog, error.c_str());
}

int RunWithOptions(RunOptions *opt) {
    auto t0 = std::chrono::steady_clock::now();
    MachineLoadResult load = MachineBringUp(settings(*opt), opt->cart.c_str());
    if (load.code == LoadNoHost) {
        fprintf(stderr, "%s: cannot make the screen surface: %s\n", Prog, SDL_GetError());
        return StatusFailed;
    }
    setup_run(opt);
    if (load.code == LoadOk) warn_about_cartridge(opt->cart);
    int status = load.code == LoadOk ? run_loaded(*opt) : StatusFailed;
    if (load.code != LoadOk) fprintf(stderr, "%s: %s\n", Prog, MachineLoadMessage(load).c_str());
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string error;
    if (WavActive() && !WavFinish(&error)) {
        fprintf(stderr, "%s: %s\n", Prog, error.c_str());
        OutputFailed = 1;
    }
    uint32_t frames = MachineFrame;
    int final = status == StatusGoOn ? verdict(*opt) : status;
    if (final != StatusOk && Ran && !opt->capsule.empty()) write_capsule(*opt, final);
    sdl_quit();
    MachineFree();
    TrashMachine();
    if (status == StatusGoOn && opt->stats)
        printf("%u frames in %.3f s: %.0f frames per second\n", frames, secs,
               secs > 0 ? frames / secs : 0.0);
    return final;
}
