// The kit of the frame-driven hosts (the headless host, the page, the libretro core): what each
// of them needs beside its key mapping, its presentation and its audio output, written once. A
// virtual clock (every reading 20 ms after the last: the host paces the frames itself), a queue
// of key events taken one a frame, the frame's samples of the sound chip, and the reset of all
// three for a fresh machine. A new frame-driven host adds its source file and framekit.cpp, and
// supplies init_sdl, sdl_quit, RefreshScreen, the surface calls and its sdl_reset (calling
// KitReset); its Joysticks calls KitFrame and hands KitSamples on.
//
// Everything here runs on the CPU thread: KitFrame from the scheduler's vertical-blank step
// (through the host's Joysticks), the rest between runs.
#pragma once
#include <cstdint>

#include "keys.h"

constexpr int KitSoundClock = 3546666; // the sound chip's input clock on this console, in Hz
constexpr int KitKeyQueueSize = 256;   // key events waiting to be taken
constexpr int KitMaxRate = 192000;     // the highest output rate a host may ask for

// ---- Reset ----
// The kit's side of a fresh machine, from the host's sdl_reset (after MachineDefaults zeroed the
// sound chip): the clock at 0, no key waiting, the chip set up for rate samples a second.
void KitReset(int rate);

// ---- Keys ----
// Queues a host key event (an SDLKey symbol) due at the blank step of frame (0: the next one).
// Events are taken one a frame, as the window host takes one from its queue: in frame order,
// and in the order given within a frame. false when the queue is full.
bool KitKeyAt(uint32_t frame, int sym, bool down);
// The same for one of the console's keys (machine/keys.h), which reaches the matrix through
// ZenboKey as a host key of it would; in the same queue, in the same order.
bool KitConsoleKeyAt(uint32_t frame, ZenboKeyId key, bool down);
void KitKeysClear(); // drops every waiting event (a state loaded, a rewind)

// ---- The vertical-blank step ----
// Called first by the host's Joysticks: takes one due key event into the key table (but not
// while the history runs the machine again: it puts the recorded key matrix back), then makes
// the frame's samples in KitSamples (samples: the host takes them; otherwise KitSamples is left
// as it is). The chip is clocked every frame whether or not the host keeps the samples, so a
// state saved in a run that keeps no sound holds the chip of one that does: without samples it
// is moved on in closed form (SN76496Advance), to the same bit. The count follows the running
// total of rate x frames / 50 from the machine's frame number, so a frame run again samples the
// chip exactly as the first time.
void KitFrame(bool samples = true);
extern int16_t KitSamples[KitMaxRate / 50 + 1]; // the latest frame's samples, 0..32767
extern int KitSampleCount;
