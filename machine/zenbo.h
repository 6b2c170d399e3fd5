// The Zenbo console machine: settings, memory map, the frame and scanline scheduler, the PIA
// with the key matrix, and the VDP's registers, ports and sprite check.
// Everything here runs on the CPU thread. The host layer supplies, through host/zenbosdl.h, the
// clock, input polling, presentation, the line lock and the line renderers; the machine never
// includes SDL itself. Loading, start values and running are the life cycle of machine/machine.h.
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

// kestrix's start and stop (machine/machine.cpp, over the life-cycle calls of machine.h).
int StartZenbo(const char *cartName); // load, power on, reset and run; 1 after a run, 0 on failure
void TrashZenbo();                    // free RAM and VRAM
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
extern uint8_t ScrMode;                   // 0 text, 1 graphics I, 2 graphics II, 3 multicolour
extern const char *const ScrModeNames[4]; // "text", "graphics I", "graphics II", "multicolour"

// The register bits that have an effect; every other bit is stored and ignored.
constexpr uint8_t R0_M3 = 0x02;       // graphics II
constexpr uint8_t R0_MODE_KEY = 0x0E; // M3 and bits 2-3, which name no mode when set
constexpr uint8_t R1_ENABLE = 0x40;   // display enable: clear, every line is backdrop only
constexpr uint8_t R1_IRQ = 0x20;      // frame interrupt enable
constexpr uint8_t R1_M1 = 0x10;       // text
constexpr uint8_t R1_M2 = 0x08;       // multicolour
constexpr uint8_t R1_SIZE16 = 0x02;   // 16x16 sprites; bit 0 (magnification) has no effect
constexpr uint8_t R6_MASK = 0x3F;     // the bits of R6 that are kept
// The status register's bits.
constexpr uint8_t STATUS_FRAME = 0x80;        // set at the end of every frame
constexpr uint8_t STATUS_FIFTH = 0x40;        // fifth-sprite flag: never set
constexpr uint8_t STATUS_COLLISION = 0x20;    // two sprites share a set pixel
constexpr uint8_t STATUS_FIFTH_NUMBER = 0x1F; // fifth-sprite number: always 0x1F
constexpr uint8_t STATUS_POWER_ON = STATUS_FRAME | STATUS_FIFTH_NUMBER;
// The sprite attribute table: entries of four bytes (V, X, name, early clock and colour).
constexpr int SPRITE_COUNT = 32;
constexpr uint8_t SPRITE_END = 0xD0;         // a V of 208 ends the table
constexpr uint8_t SPRITE_EARLY_CLOCK = 0x80; // byte 3: the sprite stands 32 pixels further left
constexpr uint8_t SPRITE_COLOUR = 0x0F;      // byte 3: colour index, 0 = transparent

// Table bases, kept as offsets into VRAM (the table is VRAM + offset). An offset may lie
// anywhere a register can put it, beyond 16 KB too; every read through it wraps to 14 bits
// (see VRAMAt and VRAMTable).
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

// A table as a pointer into VRAM, for a table of span bytes (a power of two up to 16 KB) whose
// bases are multiples of span, as every base VDPOut computes is: the base wrapped to 14 bits
// and kept to that multiple, so that all span bytes from the pointer on lie inside VRAM and a
// reader needs no wrap of its own, whatever value a base holds.
inline const uint8_t *VRAMTable(uint32_t base, uint32_t span) {
    return VRAM + (base & VRAMMask & ~(span - 1));
}

// The spans of the tables, each the unit of its base register.
constexpr uint32_t NAME_SPAN = 0x400;           // names: 960 bytes in text, 768 otherwise
constexpr uint32_t PATTERN_SPAN = 0x800;        // patterns; multicolour colour blocks
constexpr uint32_t COLOUR_SPAN = 0x40;          // graphics I colours: 32 bytes
constexpr uint32_t GRAPHICS2_SPAN = 0x2000;     // graphics II patterns and colours: 3 banks
constexpr uint32_t SPRITE_ATTR_SPAN = 0x80;     // 32 entries of 4 bytes
constexpr uint32_t SPRITE_PATTERN_SPAN = 0x800; // sprite patterns

// ---- Sprites as the renderer and the collision check both see them ----

inline const uint8_t *VDPSpriteAttrs() { return VRAMTable(SprTab, SPRITE_ATTR_SPAN); }
inline const uint8_t *VDPSpritePatterns() { return VRAMTable(SprGen, SPRITE_PATTERN_SPAN); }

// Sprite height and width in pixels: 16 or 8.
inline int VDPSpriteSize() { return (VDP[1] & R1_SIZE16) ? 16 : 8; }

// The number of attribute entries before the terminator, at most 32.
inline int VDPSpriteCount(const uint8_t *attrs) {
    int n = 0;
    while (n < SPRITE_COUNT && attrs[n * 4] != SPRITE_END)
        n++;
    return n;
}

// Pattern row r (below size) of a sprite as 16 bits, bit 15 leftmost: 8x8 patterns fill the
// upper byte; a 16x16 pattern's right half lies 16 bytes after its left half, at name AND 0xFC.
inline unsigned VDPSpriteRow(const uint8_t *patterns, uint8_t name, unsigned r, int size) {
    if (size == 8) return patterns[name * 8u + r] << 8;
    const uint8_t *left = patterns + (name & 0xFCu) * 8u + r;
    return (left[0] << 8) | left[16];
}

// Changes that may alter the picture, counted: every write of video memory or a register through
// the ports or VDPOut, every start of a run (a host, debugger or script may have changed the
// machine while it stood), and every direct write of video memory by a debugger or a script
// (VDPChanged). The renderers keep a line's picture only while the count stands still since
// they last found the machine as they drew it (host/render.cpp). It may wrap.
extern uint32_t VDPChanges;
inline void VDPChanged() { VDPChanges++; }

void VDPCtrlOut(uint8_t v);
void VDPDataOut(uint8_t v);
uint8_t VDPStatusIn();
uint8_t VDPDataIn();
void VDPOut(uint8_t r, uint8_t v);
void CheckSprites(); // once a frame: collision flag (bit 5), bits 4..0 = 0x1F
