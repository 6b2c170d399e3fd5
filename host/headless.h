// The headless host: the machine without a window, an audio device or real-time pacing, for the
// machine tests, the benchmarks and kestrix-headless. It supplies the same entry points as the
// window host (host/zenbosdl.h) and shares the line renderers, palette and key table with it.
//
// A run is repeatable byte for byte: the clock is virtual (every reading is 20 ms later than the
// one before, so the scheduler's pacing wait ends at once), key events come from a script, and
// the sound chip is sampled in step with emulated time, 441 samples at each vertical-blank step.
//
// Frames are numbered by the machine (MachineFrame, machine/machine.h): frame N ends at the
// N-th vertical-blank step. At that step Joysticks takes at most one due key event from the
// script (one event per poll, as the window host takes one from its queue), produces the frame's
// audio and calls the frame hook; the machine then decides whether the run returns there (its
// frame limit and stop PC). The frame's picture is handed to the screen hook from RefreshScreen,
// which the scheduler calls later in the same step, so frame N's picture carries frame number N.
#pragma once
#include <cstdint>
#include <string>

#include "keys.h"

struct SDL_Surface;

constexpr int HeadlessSampleRate = 22050;
constexpr int HeadlessSamplesPerFrame = 441; // 20 ms of audio at 22050 Hz
constexpr int HeadlessMaxKeys = 256;         // scripted key events per run (the kit's queue)

// Hooks, all optional (null = not called). They run on the CPU thread inside the scheduler.
// Called once a frame at the blank step, after input, audio and before the stop checks.
extern void (*HeadlessOnFrame)(uint32_t frame);
// Called from RefreshScreen with the finished picture of a drawn frame (every UPeriod-th).
extern void (*HeadlessOnScreen)(uint32_t frame, SDL_Surface *screen);
// Called once a frame with its HeadlessSamplesPerFrame samples. The chip is clocked every frame
// whether or not this is set (host/framekit.h).
extern void (*HeadlessOnAudio)(uint32_t frame, const int16_t *samples, int count);

// ---- Entry points ----
// Back to the start of a run: clock at 0, no script, no hooks, and the sound chip set up for
// HeadlessSampleRate (after MachineDefaults has zeroed it): the host's sdl_reset.
void HeadlessReset();
// Schedules a key event (an SDLKey symbol) for the blank step of a frame; events are taken in
// frame order, and in the order given within a frame. 0 when the script is full.
int HeadlessKey(uint32_t frame, int sym, int down);
// The same for one of the console's keys (machine/keys.h), in the same script.
int HeadlessConsoleKey(uint32_t frame, ZenboKeyId key, int down);
