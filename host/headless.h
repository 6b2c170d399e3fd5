// The headless host: the machine without a window, an audio device or real-time pacing, for the
// machine tests, the benchmarks and kestrix-headless. It supplies the same entry points as the
// window host (host/zenbosdl.h) and shares the line renderers, palette and key table with it.
//
// A run is repeatable byte for byte: the clock is virtual (every reading is 20 ms later than the
// one before, so the scheduler's pacing wait ends at once), key events come from a script, and
// the sound chip is sampled in step with emulated time, 441 samples at each vertical-blank step.
//
// Frames are numbered from 1: frame N ends at the N-th vertical-blank step of the run. At that
// step Joysticks counts the frame, takes at most one due key event from the script (one event
// per poll, as the window host takes one from its queue), produces the frame's audio, calls the
// frame hook and ends the run once the frame limit or the stop address is reached. The frame's
// picture is handed to the screen hook from RefreshScreen, which the scheduler calls later in
// the same step, so frame N's picture carries frame number N.
#pragma once
#include <cstdint>

struct SDL_Surface;

constexpr int HeadlessSampleRate = 22050;
constexpr int HeadlessSamplesPerFrame = 441; // 20 ms of audio at 22050 Hz
constexpr int HeadlessMaxKeys = 256;         // scripted key events per run

// Why the latest run ended; set by Joysticks at a vertical-blank step.
enum HeadlessStopReason : uint8_t {
    StopNone,   // still running, or Run6502 left for a reason the host did not see
    StopFrames, // the frame limit was reached
    StopPC,     // the CPU's PC was at HeadlessStopPC at a vertical-blank step
    StopExit,   // ExitNow set by an emulator key (F12)
};

// ---- State (host/headless.cpp) ----
extern uint32_t HeadlessFrame;      // frames completed so far (vertical-blank steps run)
extern uint32_t HeadlessFrameLimit; // the run ends at the blank step of this frame; 0 = no limit
extern int32_t HeadlessStopPC;      // the run ends at a blank step that finds PC here; -1 = off
extern uint8_t HeadlessStop;        // a HeadlessStopReason
extern uint32_t HeadlessTicks;      // the virtual millisecond clock
// The interrupt that the blank step ending a run at the frame limit or the stop address would
// have requested, had the run gone on (the stop's IntQuit takes its place). A caller that
// resumes the run hands it to Int6502 before Run6502, which is exactly what the core would
// have done, so a run split into parts behaves as one.
extern uint8_t HeadlessHeldInt;

// Hooks, all optional (null = not called). They run on the CPU thread inside the scheduler.
// Called once a frame at the blank step, after input, audio and before the stop checks.
extern void (*HeadlessOnFrame)(uint32_t frame);
// Called from RefreshScreen with the finished picture of a drawn frame (every UPeriod-th).
extern void (*HeadlessOnScreen)(uint32_t frame, SDL_Surface *screen);
// Called once a frame with its HeadlessSamplesPerFrame samples; while null no audio is made.
extern void (*HeadlessOnAudio)(uint32_t frame, const int16_t *samples, int count);

// ---- Entry points ----
// Back to the start of a run: clock and frame count at 0, no limits, no script, no hooks.
void HeadlessReset();
// Schedules a key event (an SDLKey symbol) for the blank step of a frame; events are taken in
// frame order, and in the order given within a frame. 0 when the script is full.
int HeadlessKey(uint32_t frame, int sym, int down);
// Writes a 16-bit 5-6-5 surface as an 8-bit RGB PNG file. 1 on success, 0 on failure.
int HeadlessWritePng(const char *path, SDL_Surface *screen);
