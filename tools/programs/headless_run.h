// What the parts of kestrix-headless share: its exit statuses and the reasons a run ends. The
// options live in kestrix-headless.cpp.
#pragma once
#include <cstdint>
#include <string>

#include "tool_common.h"

// Exit statuses beyond the companion programs' shared 0 (done), 1 (failed) and 2 (bad argument).
// With --status-from-a and the trap reached, the status is instead the A register there.
constexpr int StatusEndedEarly = 3; // the run ended for a reason other than its frame limit or
                                    // the trap: F12, the debugger key F1, or the CPU at $FFFF
constexpr int StatusTrapMissed = 4; // the run reached its frame limit without reaching the trap

// Why a run of the machine ended.
enum RunEnd : uint8_t {
    EndNone,      // still running
    EndFrames,    // the frame limit
    EndTrap,      // the PC reached the --trap address
    EndExit,      // F12 (ExitNow)
    EndDebugAddr, // the PC reached $FFFF, where this machine enters its debugger
    EndDebugKey,  // the debugger key F1
};

// ---- The run (kestrix-headless.cpp) ----
// The key symbol of a host key name (as --press takes it, in any case); 0 when there is none.
int KeySym(const std::string &name);
// Runs the machine for n more frames (0: until something else ends the run), doing the
// options' work at the frames they name on the way.
RunEnd RunFrames(uint32_t n);
// The pictures of video memory (debug/views.h) into dir, which is made when it is missing.
bool WriteViews(const std::string &dir, std::string *error);
// Says on standard error why a run ended before its end (F12, F1, the CPU at $FFFF); returns
// StatusEndedEarly.
int ReportEndedEarly(RunEnd end);
