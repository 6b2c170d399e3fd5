// kestrix-headless: its command line. ParseArgs reads the options into a RunOptions, checks
// what depends on more than one of them and reads the --labels files; the run driver
// (headless_driver.cpp) carries them out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "headless_run.h"

struct Shot {
    uint32_t frame; // 0: where the run ends (--screenshot end:FILE)
    std::string file;
    bool taken;
};

struct KeyEvent {
    uint32_t frame;
    NamedKey key;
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
    // The cartridge's inspection: the cycle profile as CSV and as folded stacks, and the idle
    // routines of its frame budget.
    std::string profile, profileFolded;
    std::vector<uint16_t> profileIdle;
    // Code coverage: the lcov tracefile (or, without a listing, the per-address CSV), the
    // assembler's listing, and the share of the cartridge that must run (-1: none asked for).
    std::string coverage, listing;
    double coverageMin = -1;
    // The lint: off, warnings on standard error, or those and status 7 when there is one.
    enum { LintOff, LintWarn, LintFail } lint = LintOff;
    // The run as a replay file, a replay file to play back, and the folder that a failed run
    // leaves its capsule in.
    std::string record, replay, capsule;
    std::vector<std::string> labels; // the --labels files, as given
};

// Fills opt from the command line (and prints --help); StatusGoOn to run, else the status to end
// with.
int ParseArgs(int argc, char **argv, RunOptions *opt);

// ---- The run driver (headless_driver.cpp) ----
// Loads the machine, runs it as the options ask and writes the outputs; returns the exit status.
int RunWithOptions(RunOptions *opt);

// ---- The cartridge's inspection (headless_reports.cpp) ----
// Starts what the options ask for (the profile) before the run's first instruction.
void InspectionStart(const RunOptions &opt);
// Writes the outputs after the run and stops; false when one could not be written (said on
// standard error).
bool InspectionFinish(const RunOptions &opt);
// What the inspection says of a finished run: StatusGoOn, StatusCoverage (said on standard
// error) when less of the cartridge ran than --coverage-min asks for, or StatusLint after a
// lint warning with --lint=error.
int InspectionVerdict();
