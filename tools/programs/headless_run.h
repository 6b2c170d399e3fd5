// What the parts of kestrix-headless share: its exit statuses and the reasons a run ends. The
// options live in kestrix-headless.cpp.
#pragma once
#include <cstdint>

#include "tool_common.h"

// Exit statuses beyond the companion programs' shared 0 (done), 1 (failed) and 2 (bad argument).
// With --status-from-a and the trap reached, the status is instead the A register there.
constexpr int StatusEndedEarly = 3; // the run ended for a reason other than its frame limit or
                                    // the trap: F12, the debugger key F1, or the CPU at $FFFF
constexpr int StatusTrapMissed = 4; // the run reached its frame limit without reaching the trap
constexpr int StatusScript = 5;     // a Lua script raised an error or failed an assert

// Why a run of the machine ended.
enum RunEnd : uint8_t {
    EndNone,      // still running
    EndFrames,    // the frame limit
    EndTrap,      // the PC reached the --trap address
    EndExit,      // F12 (ExitNow)
    EndDebugAddr, // the PC reached $FFFF, where this machine enters its debugger
    EndDebugKey,  // the debugger key F1
    EndStopped,   // a stop asked for by a script, breakpoint or watchpoint
};
