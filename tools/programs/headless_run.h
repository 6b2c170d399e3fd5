// What the parts of kestrix-headless share: its exit statuses and the reasons a run ends. The
// options live in headless_options.h.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "keys.h"
#include "tool_common.h"

// Exit statuses beyond the companion programs' shared 0 (done), 1 (failed) and 2 (bad argument).
// With --status-from-a and the trap reached, the status is instead the A register there.
constexpr int StatusEndedEarly = 3; // the run ended for a reason other than its frame limit or
                                    // the trap: F12, the debugger key F1, or the CPU at $FFFF
constexpr int StatusTrapMissed = 4; // the run reached its frame limit without reaching the trap
constexpr int StatusScript = 5;     // a Lua script raised an error or failed an assert
constexpr int StatusCoverage = 6;   // less of the cartridge ran than --coverage-min asks for
constexpr int StatusLint = 7;       // --lint=error and the lint found something

// Why a run of the machine ended, as kestrix-headless tells it: the machine's own ends
// (MachineRunEnd, RunEnd*) and the stops of the debugger, the trap and the scripts besides.
enum HeadlessEnd : uint8_t {
    HeadlessEndNone,      // still running
    HeadlessEndFrames,    // the frame limit
    HeadlessEndTrap,      // the PC reached the --trap address
    HeadlessEndExit,      // F12 (ExitNow)
    HeadlessEndDebugAddr, // the PC reached $FFFF, where this machine enters its debugger
    HeadlessEndDebugKey,  // the debugger key F1
    HeadlessEndStopped,   // a stop asked for by a script, breakpoint or watchpoint
};

// ---- Key names (headless_keys.cpp) ----
// A key by its name: one of the console's keys (key), or a host key that stands for none (sym:
// the emulator's keys escape, f1, f2 and f12, and keys with no use), with key ZenboKeyCount.
struct NamedKey {
    ZenboKeyId key;
    int sym;
};
// The key of a name as --press and kx.press take it, in any case: a console key's name in the
// machine's list (machine/keys.inc), or a host key's name of the window; false for neither.
bool KeyByName(const std::string &name, NamedKey *out);
// "unknown key name 'NAME'; ..." saying where the names are listed (shown: the name as shown).
std::string UnknownKeyMessage(const std::string &shown);
// Every name KeyByName takes and what it stands for, for --help.
std::string KeyNamesHelp();
// The key down or up at the blank step of frame (in the headless host's key script; false when
// the script is full), or at once.
bool QueueKey(uint32_t frame, const NamedKey &k, bool down);
void PressKey(const NamedKey &k, bool down);

// ---- The run (headless_driver.cpp) ----
// Runs the machine for n more frames (0: until something else ends the run), doing the
// options' work at the frames they name on the way. A callback's InspectStop ends it early with
// HeadlessEndStopped.
HeadlessEnd RunFrames(uint32_t n);
// The pictures of video memory (debug/views.h) into dir, which is made when it is missing.
bool WriteViews(const std::string &dir, std::string *error);
// Why a run ended before its end (F12, F1, the CPU at $FFFF): "the run ended at frame N: ...".
std::string EndedEarlyMessage(HeadlessEnd end);
// After a state is loaded: a state saved drawing one frame in UPeriod (a host that skips
// frames) goes on drawing every frame, as this runner does, said on standard error naming what.
void DrawEveryFrame(const char *what);
// Says EndedEarlyMessage on standard error; returns StatusEndedEarly.
int ReportEndedEarly(HeadlessEnd end);

// ---- The WAV writer (headless_wav.cpp) ----
// --audio FILE: WavStart makes its temporary file with a header; WavWrite is the headless audio
// hook, set for every run, so that the sound chip goes the same way with and without --audio (a
// state, a replay and the history see it), and writes only while the file is open; WavFinish writes
// the header again with the samples' count and gives the file its name, false with *error when it
// could not be written; WavDiscard leaves the file as it was.
bool WavStart(const std::string &file, std::string *error);
bool WavActive(); // between WavStart and WavFinish or WavDiscard
void WavWrite(uint32_t frame, const int16_t *samples, int count);
bool WavFinish(std::string *error);
void WavDiscard();

// ---- The trace (headless_trace.cpp) ----
// --trace FILE: one line per instruction. Tracing starts at the first instruction of frame
// fromFrame, or the first time the PC reaches fromAddr (-1: neither: at once), and stops after
// count lines (0: at TraceLimit lines, with a message).
struct TraceOptions {
    std::string file;
    uint32_t fromFrame = 0;
    int32_t fromAddr = -1;
    uint64_t count = 0;
};
// A run that --trap ends but no --frames bounds stops after this many frames (a minute of the
// console's time), so that a cartridge that never gets to its trap cannot hang a test.
constexpr uint32_t TrapOnlyFrames = 3000;
constexpr uint64_t TraceLimit = 1000000; // lines of a trace that --trace-count does not bound
bool TraceStart(const TraceOptions &opt, std::string *error); // false: the file cannot be made
void TraceFrame(uint32_t frame);                              // at every blank step
bool TraceFinish(std::string *error); // closes the file; false when it could not be written
bool TraceActive();                   // a trace is being written (TraceStart to TraceFinish)
const std::string &TraceFile();       // the file of the latest TraceStart

// ---- The lint for scripts (headless_reports.cpp) ----
void InspectionLint(); // starts the lint, with the image checks, when it is off (kx.on_lint)

// ---- Lua scripts (headless_lua.cpp) ----
// Runs the script as the driver of the loaded machine; returns the exit status: 0 when it ends,
// kx.exit's status, StatusScript after an error, StatusEndedEarly when the machine ended the run.
int ScriptRun(const std::string &path);
void ScriptFrame(uint32_t frame); // at every blank step: the kx.on_frame callbacks
