// Machine-test harness: the whole machine (memory map, scheduler, PIA, VDP, CPU core, sound
// chip, renderers) on the headless host, started from the boot ROM and a cartridge of the build.
// A test starts the machine, runs it for frames or until the PC reaches a label of its test
// cartridge, and then looks at memory, video memory, the VDP state, the picture and the sound.
//
// Typical use, with tests/roms/machine_foo.asm built into build/tests/roms/machine_foo.bin:
//
//     MachineSession m;                          // stops the machine when the test ends
//     ASSERT_TRUE(MachineStartRom("machine_foo"));
//     ASSERT_TRUE(RunToDone());                  // until PC stays at the label "done"
//     EXPECT_EQ(Peek(Label("result")), 0x00);
//
// MachineStart follows the machine's life cycle (machine/machine.h): every machine global and the
// headless host's clock, script and hooks back to their start values, the test's settings, the
// host's start-up, the load; so one test process can start the machine any number of times.
// Frames are numbered as in machine/machine.h: frame N ends at the N-th vertical-blank step.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine.h"

// ---- Paths in the build directory (KESTRIX_BUILD_DIR) ----
std::string BuildPath(const std::string &rel);    // KESTRIX_BUILD_DIR/rel
std::string TestRomPath(const std::string &name); // build/tests/roms/NAME.bin
std::string BootRomPath();                        // build/roms/ZENBOOT.ROM
std::string TestOutPath(const std::string &file); // build/tests/out/FILE (directory made)

// ---- Start and stop ----
struct MachineConfig {
    std::string boot;        // boot ROM file; empty = BootRomPath()
    int32_t hperiod = 128;   // HPeriod
    int32_t vperiod = 40000; // VPeriod (normalised by the load as on the real machine)
    uint8_t uperiod = 1;     // UPeriod: 1 draws every frame, so any frame's picture can be checked
    uint8_t verbose = 0;     // Verbose during the load and the run
    bool audio = false;      // collect every frame's samples into AudioSamples()
};

// Puts all machine state to its start values, loads the boot ROM and the cartridge file, sets
// the power-on state and resets the CPU from the boot ROM's vector. false when the load failed
// (the text the load printed is in LoadOutput()); the machine is then stopped again.
bool MachineStart(const std::string &cartPath, const MachineConfig &cfg = {});
// The test cartridge NAME: build/tests/roms/NAME.bin, with its labels from NAME.lbl.
bool MachineStartRom(const std::string &name, const MachineConfig &cfg = {});
// Frees the memories and the surface. Harmless when the machine is not running.
void MachineStop();
// Stops the machine when it goes out of scope, also when an assertion ends the test early.
struct MachineSession {
    ~MachineSession() { MachineStop(); }
};

// Everything the load wrote on standard output (the cartridge size lines, and the progress
// lines when verbose is set).
const std::string &LoadOutput();
// The latest load's result code and its one-line message (MachineLoadMessage).
MachineLoadCode LoadCode();
const std::string &LoadMessage();

// ---- Labels (64tass label files: lines "name = $8012") ----
bool LoadLabels(const std::string &lblPath); // replaces the current labels; false if unreadable
// The label's value; when there is no such label the test fails and the result is 0.
uint16_t Label(const std::string &name);
bool HasLabel(const std::string &name);

// ---- Running ----
// A run stops at a vertical-blank step, after the frame's picture and flag, before the frame
// interrupt that step requests; the interrupt is taken when the run goes on, so a run split
// into parts behaves as one. What a test writes between runs therefore lands after the blank
// step but before its interrupt handler.
// Runs n more frames; returns the number completed, fewer when the run ended (F12).
uint32_t RunFrames(uint32_t n);
// Runs until a vertical-blank step finds the PC at pc, at most maxFrames frames; true when found.
// Suits a `done: jmp done` loop, where the PC stays.
bool RunUntilPC(uint16_t pc, uint32_t maxFrames = 300);
bool RunUntilLabel(const std::string &label, uint32_t maxFrames = 300);
bool RunToDone(uint32_t maxFrames = 300); // RunUntilLabel("done")
uint32_t Frame();                         // frames completed since the start
bool MachineEnded(); // an emulator key (F12) ended the run; RunFrames runs no further

// Called at every vertical-blank step after input and audio (frame number as above). Cleared by
// MachineStart and MachineStop.
void OnFrame(std::function<void(uint32_t frame)> hook);

// Called from RefreshScreen with the number of each presented frame (every UPeriod-th), while
// its finished picture is on the surface. Cleared like OnFrame.
void OnScreen(std::function<void(uint32_t frame)> hook);

// ---- Input: host key events (SDLK_ symbols) at the blank step of a frame ----
// The headless host takes one event per frame, as the window host does; events at the same
// frame therefore reach the matrix one frame apart, in the order given.
void KeyDown(uint32_t frame, int sym);
void KeyUp(uint32_t frame, int sym);

// ---- Inspecting ----
uint8_t Peek(uint16_t addr);      // the RAM image byte; no side effects
uint16_t PeekWord(uint16_t addr); // little-endian word from the RAM image
uint8_t PeekVRAM(uint16_t addr);  // the video memory byte at addr AND 0x3FFF
uint8_t Result();                 // the byte at the label "result" (the cartridge's verdict)

// The picture: 512 x 420 pixels of 16 bits (5-6-5), as the renderers left it.
uint16_t Pixel(int x, int y);
uint64_t ScreenHash(); // FNV-1a 64 of all pixels, row by row
bool WriteScreenPng(const std::string &path);
// The pixels of an 8-bit RGB image file as 5-6-5 values, row by row, its size in *w and *h;
// empty if unreadable.
std::vector<uint16_t> ReadPng565(const std::string &path, int *w, int *h);
// Compares ScreenHash() with expected; on a mismatch writes the picture to
// build/tests/out/NAME.png and says so in the failure message.
::testing::AssertionResult ScreenHashIs(uint64_t expected, const std::string &name);

// Samples collected since the start (HeadlessSamplesPerFrame per frame) when cfg.audio is set.
const std::vector<int16_t> &AudioSamples();
