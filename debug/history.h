// The history: the machine's recent past, kept while it runs, so that a debugger, a script or a
// host can go back to any instruction boundary or frame end inside a window of frames, and find
// where a breakpoint or watchpoint was last called. It works in any host: it reaches the machine
// only through the seams of machine/machine.h, the monitor (debug/monitor.h) and save states
// (debug/state.h).
//
// Points in time are the exact points of machine/points.h. "The boundary at K" is the instruction
// point K (Instructions6502 == K), where a step callback or a breakpoint is called and where a
// run that one of them stopped rests; "the end of frame N" is the frame point N, where a run with
// a frame limit returns, before the interrupt its blank step asks for.
//
// What is kept, in memory:
// - keyframes: save states at the end of every HistoryKeyframeFrames-th frame, without the
//   picture; with it where the history starts and wherever the machine was changed from outside
//   its run (HistoryChanged);
// - the instruction count at the end of every frame;
// - every input event: a change of a key matrix row, with the count at which it reached the
//   machine and whether it came before the end of that count's frame.
// Going back loads the latest keyframe from which the target can be reached exactly and runs the
// machine forward to it: quietly (MachineReplaying set, so the host takes no input and shows and
// plays nothing), with every monitor point and step callback silenced (InspectDivert), and the
// recorded key matrix put back where it changed. The picture comes out exactly too: a keyframe
// without one is used only for a target at least UPeriod + 1 frames after it, and every surface
// row the renderers write is drawn again in any UPeriod frames in a row.
//
// The future stays: after going back, running on puts the recorded inputs back where they were,
// so that the run takes the same way again. A new input in the past (a host key, a change) starts
// a new future and the old one is dropped.
//
// The window: the last `frames` frames (HistoryDefaultFrames, a minute of the console's time, by
// default). Going back further stops at the start of the window. A host that loads a state or
// powers the machine on again calls HistoryRestart; a script's change to memory, video memory or
// a register calls HistoryChanged. The reset key is an input too (it resets the CPU); the
// debugger key and quit end the run and are not.
//
// Everything runs on the CPU thread, between runs (not from inside a callback).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "replay.h"

constexpr uint32_t HistoryDefaultFrames = 3000;
constexpr uint32_t HistoryKeyframeFrames = 16; // frames between two keyframes

// ---- The window ----
// Sets the window in frames and starts keeping the history from the machine as it is now (a
// machine must be loaded); 0 stops and forgets it. A new size on a running history keeps what
// fits in it.
void HistorySetWindow(uint32_t frames);
uint32_t HistoryWindow(); // 0 while off
// Forgets everything and starts again from the machine as it is now: after a state was loaded
// or the machine was powered on again. Nothing while the history is off.
void HistoryRestart();
// The machine was changed from outside its run (memory, video memory or registers written by a
// script or debugger): the future is dropped and the changed machine kept. exact: the machine is
// at a boundary or frame end (between runs, or in a breakpoint's callback); otherwise (a frame,
// read or write callback) it is kept at the next one.
void HistoryChanged(bool exact);

// ---- Going back ----
// Back n instructions, to the boundary at the count n less; returns how many it went back,
// fewer at the start of the window (which it then reaches).
uint64_t HistoryStepBack(uint64_t n);
// Back to the latest earlier point where one of the monitor's live points would have been called
// (accept, when given, chooses which), resting as a run that its callback stopped rests: at the
// boundary before the breakpoint's instruction, or after the instruction making a watched access.
// Earlier means at a lower count. Returns the point's handle, or 0 when it reached the start of
// the window, where it leaves the machine.
int HistoryReverseContinue(bool (*accept)(int handle, void *user) = nullptr, void *user = nullptr);
// Back to the end of the frame n frames before the current one (the end of the latest frame when
// the machine is between two frame ends counts as one); returns the frames it went back, fewer
// at the start of the window.
uint32_t HistoryRewind(uint32_t n);

// ---- Recording and playing back (debug/replay.h) ----
// Starts keeping the whole run for a replay file, from the machine as it is now: every input
// from here on, past the window too, and a checksum at the end of every ReplayCheckFrames-th
// frame. The history's window may be 0. HistoryRestart starts the recording again with it.
void HistoryRecordStart();
// The run recorded so far, to the machine's current point: the ROMs, the timing settings, the
// start state (none when the recording began at power-on), the inputs and checksums until now,
// and the current point as its end (REPLAY_FRAME_END when it is a frame end). The caller adds
// the other flags.
Replay HistoryRecorded();
// Plays a replay back on the loaded machine, which must have its ROMs and timing settings: loads
// its start state, and from there puts its inputs back as the run goes and compares its
// checksums; the first frame whose checksum differs stops the run (InspectStop) and is kept.
// false with *error when the ROMs differ or the start state is refused. A recording started
// before records the playback.
bool HistoryPlay(const Replay &r, std::string *error);
// The first frame at whose end the machine differed from the replay's checksum, or 0.
uint32_t HistoryDiverged();

// ---- What is kept ----
struct HistoryInfo {
    uint32_t firstFrame;       // the earliest frame end that can be reached
    uint64_t firstInstruction; // the instruction count there
    size_t keyframes, inputs;
    size_t bytes; // memory held by keyframes, frame ends and inputs
};
HistoryInfo HistoryStats();
