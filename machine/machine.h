// The machine's life cycle: the calls with which every program, host and test brings the Zenbo
// up, runs it, runs it again from the start, and takes it down. The start values of the machine's
// globals and the start sequence are written here once, so a new machine global is added in
// MachineDefaults and nowhere else.
//
// Who calls what, in this order (kestrix's main by hand; kestrix-headless, the machine tests, the
// fuzz targets, the benchmarks and every other host with MachineBringUp, which is steps 1 to 5):
//   1. MachineDefaults()      every machine global to its program-load value (machine/state.inc);
//                             the globals also start from these values before main runs
//   2. sdl_reset()            host-side state (the headless host: its clock, key script and
//                             hooks); the window host has none
//   3. settings               Verbose, HPeriod, VPeriod, UPeriod, BootName, CPU.TrapAddr, ...
//   4. InitMachine()          the host side: surface, palette, and the sound chip set up for the
//                             host's output rate (which is why it follows MachineDefaults)
//   5. MachineLoad(cart)      memories, boot ROM, cartridge, power-on state, CPU reset; on a
//                             failure MachineLoadMessage says which file and why
//   6. MachineRun() or MachineRunFrames(n), any number of times; each returns at a vertical-blank
//      step (or when the run ends), and the next call goes on exactly where it stopped
//   7. sdl_quit(), MachineFree(), TrashMachine()
// A second machine in the same process starts again at step 1 after step 7 (the host may stay
// up: then steps 4 and 7's host calls are left out, and step 2 sets the sound chip up again).
// StartZenbo is MachineLoadAndRun: steps 5 and 6 with the lines kestrix prints around the run;
// TrashZenbo is MachineFree.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---- Start values ----
// Settings, scheduler counters, PIA registers, KEYTBL, VDP registers, address counters and latch,
// the CPU record (TrapAddr 0xFFFF), the sound chip record (zeroed: the host sets it up for its
// output rate) and the run control below. RAM and VRAM are left alone: MachineFree frees them.
void MachineDefaults();

// ---- Loading ----
enum MachineLoadCode : uint8_t {
    LoadOk,
    LoadBigEndian,   // the host stores integers most significant byte first
    LoadNoMemory,    // RAM or VRAM could not be allocated
    LoadBootMissing, // the boot ROM could not be opened (missing, a directory, unreadable)
    LoadBootShort,   // the boot ROM holds fewer than 2048 bytes
    LoadCartMissing, // the cartridge could not be opened
    LoadNoHost,      // MachineBringUp: the host's start-up (InitMachine) failed
};

struct MachineLoadResult {
    MachineLoadCode code;
    const char *file; // the file that failed (BootName or the cartridge name); null otherwise
    int err;          // errno of the failed open (EISDIR for a directory); 0 otherwise
    int32_t got;      // bytes a short boot ROM held
};

// Allocates RAM and VRAM, loads the boot ROM (BootName) and the cartridge, sets the power-on
// state, resets the CPU from the boot ROM's vector and starts the frame pacing, printing the
// start-up lines of the machine. A failed load leaves what it allocated for MachineFree. Memories
// still allocated by an earlier load are filled afresh and kept at their addresses.
MachineLoadResult MachineLoad(const char *cartName);
// MachineLoad for a host that is handed the images in memory instead of files (the libretro
// core): the boot ROM's first 2048 bytes at 0xF800 and the cartridge image placed and mirrored as
// a file of cartSize bytes would be (at most 32 KB is mapped; the rest is left out). It prints
// the progress lines that Verbose asks for, but none about files or the cartridge's size. A boot
// image shorter than 2048 bytes fails with LoadBootShort.
MachineLoadResult MachineLoadImages(const uint8_t *boot, size_t bootSize, const uint8_t *cart,
                                    size_t cartSize);
// One line, without a line break, saying what failed: "boot ROM 'X' not found", "boot ROM 'X'
// is shorter than 2048 bytes (N bytes)", "cartridge 'X' not found", ...; "loaded" for LoadOk.
std::string MachineLoadMessage(const MachineLoadResult &r);

// Opens a file for reading ("rb"); null with *err set to the errno when it cannot. A directory
// opens on this host but cannot be read as a file, so it fails too, with EISDIR. The loader,
// the libretro core's boot ROM and the save-state reader open their files with it.
FILE *MachineOpenFile(const char *name, int *err);

// ---- One start ----
// The settings a program gives the machine before its load; the defaults are the globals' start
// values (machine/state.inc), which a test ties to these.
struct MachineSettings {
    const char *boot = "ZENBOOT.ROM"; // BootName
    uint8_t verbose = 5;              // Verbose: 0 for no progress lines
    int32_t hperiod = 128;            // HPeriod
    int32_t vperiod = 40000;          // VPeriod (the load keeps a frame of at least 256 lines)
    uint8_t uperiod = 2;              // UPeriod: 1 draws every frame
    uint16_t trapAddr = 0xFFFF;       // CPU.TrapAddr: 0xFFFF for none
    bool startHost = true; // InitMachine; false when the host is up from an earlier start
};
// Steps 1 to 5 in one call: MachineDefaults, the host's reset (sdl_reset), the settings, the
// host's start-up (when s.startHost) and MachineLoad. Every program but kestrix (whose main
// reads its command line into the globals themselves), every test harness, fuzz target and
// benchmark starts the machine with it. LoadNoHost when the host could not start.
MachineLoadResult MachineBringUp(const MachineSettings &s, const char *cartName);
// The same with images in memory for step 5 (MachineLoadImages; s.boot is not used).
MachineLoadResult MachineBringUpImages(const MachineSettings &s, const uint8_t *boot,
                                       size_t bootSize, const uint8_t *cart, size_t cartSize);

// ---- Printed lines ----
// Everything the machine and the hosts print on standard output (the start-up and progress
// lines, the cartridge size, "set_palette", "Shutting down...") goes through MachinePrint,
// which hands the text to MachinePrintSink, or writes it to standard output while that is null.
// A harness sets a sink to keep or drop the lines instead of redirecting standard output.
extern void (*MachinePrintSink)(const char *text);
[[gnu::format(printf, 1, 2)]] void MachinePrint(const char *format, ...);

// ---- Running ----
// Why the latest MachineRun returned.
enum MachineRunEnd : uint8_t {
    RunEndNone,   // still running, or Run6502 left on its own (the debugger's quit command)
    RunEndFrames, // the frame limit was reached
    RunEndPC,     // a vertical-blank step found the PC at MachineStopPC
    RunEndExit,   // ExitNow (F12, the window closed): the run is over and does not resume
};

// Run control, kept by the scheduler's vertical-blank step. Frames are numbered from 1: frame N
// ends at the N-th vertical-blank step after MachineLoad.
extern uint32_t MachineFrame;      // vertical-blank steps run so far
extern uint32_t MachineFrameLimit; // the run returns at the blank step of this frame; 0 = none
// The last frame a run for frames reaches (2^32 - 2^24, more than two and a half years of the
// console's time): MachineRunFrames stops there, so that its limit never wraps past the count
// to 0, and a state holding a later frame is refused.
constexpr uint32_t MachineFrameMax = 0xFF000000u;
// The timing settings a run can have, as kestrix's options take them (-hperiod 30 to 3000,
// -uperiod 1 to 20, -vperiod up to 999 lines) and the load keeps them (a frame of at least 256
// lines): the save-state and replay readers refuse others.
constexpr int32_t MachineHPeriodMin = 30, MachineHPeriodMax = 3000;
constexpr int32_t MachineVPeriodMax = 999 * MachineHPeriodMax;
constexpr uint8_t MachineUPeriodMax = 20;
extern int32_t MachineStopPC; // the run returns at a blank step finding PC here; -1 = none
extern uint8_t MachineEnd;    // a MachineRunEnd
// The interrupt that the blank step ending a run (frame limit or stop PC) would have requested.
// MachineRun hands it to Int6502 before running on, as the core would have done, so a run split
// into parts behaves exactly as one.
extern uint8_t MachineHeldInt;

// ---- Seams for the history (debug/history.h) ----
// Each costs nothing while unset. MachineBlankHook is called at the very end of every
// vertical-blank step, with what the step returns (IntQuit when the run returns there); the
// machine is then exactly as it will be at the end of frame MachineFrame once the run loop has
// refilled the cycle budget. MachineKeyHook is called by a host's key table after it changed
// KEYTBL[row] (a key the host pressed or released: its queue, a script, the keyboard), and with
// MachineKeyReset after the reset key reset the CPU.
extern void (*MachineBlankHook)(uint8_t code);
extern void (*MachineKeyHook)(uint8_t row);
constexpr uint8_t MachineKeyReset = 16; // MachineKeyHook's row for the reset key: the CPU reset
// Non-zero while the history runs the machine again over time it has already run, to find a
// point in it. A host's Joysticks then takes no input of its own (the history puts the recorded
// key matrix back), makes the frame's samples when it made them the first time but delivers
// none, and calls no frame callback; RefreshScreen presents nothing. Outside such a search the
// host runs as always.
extern uint8_t MachineReplaying;

// Starts or resumes the run (Run6502) and returns its PC when it ends or stops at a blank step.
// While ExitNow is set the run is over and nothing runs.
uint16_t MachineRun();
// Runs n more frames, to the vertical-blank step of the last; returns the frames completed
// (fewer when the run ended or reached MachineFrameMax, 0 for n = 0).
uint32_t MachineRunFrames(uint32_t n);

// MachineLoad, then MachineRun to the end of the run, with kestrix's lines around it ("RUNNING ROM
// CODE...", "EXITED at PC = ..."); StartZenbo is this with a 1 or 0 result.
MachineLoadResult MachineLoadAndRun(const char *cartName);

// ---- Teardown ----
void MachineFree(); // frees RAM and VRAM; harmless when nothing is allocated
