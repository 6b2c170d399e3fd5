// The Zenbo console machine: settings, memory map and cartridge loading, the frame and scanline
// scheduler, the PIA with the key matrix, and the VDP's registers, ports and sprite check.
// Everything here runs on the CPU thread. The host layer (host/zenbosdl.h) supplies the window,
// the clock, input polling and the line renderers; the machine never includes SDL itself.
#pragma once
#include "M6502.h"
#include <cstdint>

// ---- Settings (set by main from the command line, read by the machine) ----
extern uint8_t Verbose;      // non-zero: progress lines; bit 4: report unrecognized opcodes
extern int32_t HPeriod;      // CPU cycles per scanline (start 128)
extern int32_t VPeriod;      // CPU cycles per frame (start 40000)
extern uint8_t UPeriod;      // one frame of every UPeriod is drawn (start 2)
extern uint8_t ExitNow;      // set by the host input to end the run at the next blank step
extern uint8_t LogSnd;       // soundtrack log flag (toggled by F2; nothing is logged)
extern const char *SndName;  // soundtrack log file name ("LOG.SND", or -logsnd's argument)
extern const char *BootName; // boot ROM file ("ZENBOOT.ROM"; the headless runner may change it)

// ---- Memory (machine/zenbo.cpp) ----
extern uint8_t *RAM;     // 64 KB image of the CPU address space
extern uint8_t *VRAM;    // 16 KB of video memory
extern int32_t CartSize; // bytes returned by the latest cartridge read

int StartZenbo(const char *cartName); // load, power on, reset and run; 1 after a run, 0 on failure
void TrashZenbo();                    // free RAM and VRAM
int LoadZenbo(const char *cartName);  // StartZenbo's steps up to the power-on state; 1 = loaded
void PowerOnZenbo();                  // VDP power-on values and CurLine = 0
uint8_t Rd6502(uint16_t addr);
void Wr6502(uint16_t addr, uint8_t v);

// ---- Scheduler (machine/zenbo.cpp) ----
constexpr int VisibleLines = 192; // lines 0..191; step 192 is the vertical blank
constexpr int StepsPerFrame = 193;
constexpr uint32_t FrameMs = 20;    // 50 frames per second
extern uint8_t CurLine;             // raster step of the latest Loop6502 call, 0..192
extern uint8_t UCount;              // frames still to skip before the next drawn one
extern uint32_t OldTimer, NewTimer; // pacing interval start, latest clock reading
uint8_t Loop6502(M6502 *R);
uint8_t FrameInterrupt(); // what a blank step requests when no stop is asked for

// ---- PIA and key matrix (machine/zenbo.cpp) ----
extern uint8_t PIAAIO, PIAADDR, PIAACTL, PIABDDR, PIABCTL;
extern uint8_t KEYTBL[16]; // active-low key rows by port A select pattern; 7, 11, 13, 14 used
void PIAWrite(uint16_t addr, uint8_t v);
uint8_t PIAReadB(); // port B input: the selected key row(s)

// ---- VDP (machine/vdp.cpp) ----
constexpr int VRAMSize = 0x4000;
constexpr uint16_t VRAMMask = 0x3FFF; // the chip's address counters are 14 bits wide
extern uint8_t VDP[8];                // registers R0..R7 as last written (R6 masked)
extern const uint8_t VDPInit[8];      // power-on register values
extern uint8_t VDPStatus;
extern uint16_t WVAddr, RVAddr; // next data-port write and read addresses
extern uint8_t VKey;            // control latch: 1 = idle, 0 = first byte held in VR
extern uint8_t VR;
extern uint8_t ScrMode; // 0 text, 1 graphics I, 2 graphics II, 3 multicolour
// Table bases, kept as offsets into VRAM (the table is VRAM + offset). An offset may lie
// anywhere a register can put it; every read through it wraps to 14 bits (see VRAMAt).
extern uint32_t ChrTab, ColTab, ChrGen, SprTab, SprGen;
extern uint8_t FGColor, BGColor;

// One screen mode: its line renderer and the masks applied to R2..R5 for the table bases.
struct ScrModeEntry {
    void (*Refresh)(uint8_t Y);
    uint8_t R2Mask, R3Mask, R4Mask, R5Mask;
};
extern const ScrModeEntry SCR[4]; // index = ScrMode

// The VRAM byte at a table base plus an offset, wrapped to the 16 KB as the chip's counters are.
inline uint8_t VRAMAt(uint32_t base, uint32_t off) { return VRAM[(base + off) & VRAMMask]; }

void VDPCtrlOut(uint8_t v);
void VDPDataOut(uint8_t v);
uint8_t VDPStatusIn();
uint8_t VDPDataIn();
void VDPOut(uint8_t r, uint8_t v);
void CheckSprites(); // once a frame: collision flag (bit 5), bits 4..0 = 0x1F
