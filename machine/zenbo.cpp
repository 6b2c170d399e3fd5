// The console machine: memory map, ROM loading, the scanline scheduler and the PIA.
#include "zenbo.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sn76496.h"
#include "zenbosdl.h"

// ---- Settings ----
uint8_t Verbose = 5;
int32_t HPeriod = 128;
int32_t VPeriod = 40000;
uint8_t UPeriod = 2;
uint8_t ExitNow;
uint8_t LogSnd;
const char *SndName = "LOG.SND";
const char *BootName = "ZENBOOT.ROM";

// ---- Memory ----
uint8_t *RAM;
uint8_t *VRAM;
int32_t CartSize;

// ---- Scheduler ----
uint8_t CurLine;
uint8_t UCount;
uint32_t OldTimer, NewTimer;

// ---- PIA ----
uint8_t PIAAIO, PIAADDR, PIAACTL, PIABDDR, PIABCTL;
uint8_t KEYTBL[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr uint8_t PIA_CTL_PORT = 0x04; // control register bit 2: port register, not DDR

// The port handlers here and in vdp.cpp are kept out of line: they are the decoders' rare paths,
// and keeping them apart lets link-time optimisation inline the decoders' fast paths into the
// CPU loop.

// A write to 0x1000-0x1FFF: the register is chosen by the two low address bits.
[[gnu::noinline]] void PIAWrite(uint16_t addr, uint8_t v) {
    switch (addr & 3) {
    case 0: // port A: row select lines, or its data-direction register
        if (PIAACTL & PIA_CTL_PORT)
            PIAAIO = v;
        else
            PIAADDR = v;
        break;
    case 1: PIAACTL = v; break;
    case 2: // port B output is the sound chip's data bus; nothing is kept
        if (PIABCTL & PIA_CTL_PORT)
            SN76496Write(0, v);
        else
            PIABDDR = v;
        break;
    case 3: PIABCTL = v; break;
    }
}

// Port B input: the key row selected by the low four bits of port A (select lines active low).
// With all four lines low every row drives the bus, and a bit reads as held when it is held in
// an odd number of the four rows.
[[gnu::noinline]] uint8_t PIAReadB() {
    uint8_t n = PIAAIO & 0x0F;
    if (n) return KEYTBL[n];
    return static_cast<uint8_t>(~(KEYTBL[7] ^ KEYTBL[11] ^ KEYTBL[13] ^ KEYTBL[14]));
}

// ---- Address decoders ----
// Only 0x1000-0x2FFF can have side effects on a read; everything else is the image itself.
uint8_t Rd6502(uint16_t addr) {
    if (static_cast<uint16_t>(addr - 0x1000) >= 0x2000) return RAM[addr];
    if (addr < 0x2000) return (addr & 3) == 2 ? PIAReadB() : RAM[addr];
    return (addr & 1) ? VDPStatusIn() : VDPDataIn();
}

// Work RAM is stored in all four of its mirrors, so that the CPU's direct reads of zero page,
// the stack and code see every write; ROM and unmapped ranges drop writes.
void Wr6502(uint16_t addr, uint8_t v) {
    if (addr < 0x1000) {
        addr &= 0x03FF;
        RAM[addr] = RAM[addr + 0x0400] = RAM[addr + 0x0800] = RAM[addr + 0x0C00] = v;
        return;
    }
    switch (addr >> 12) {
    case 1: PIAWrite(addr, v); break;
    case 3:
        if (addr & 1)
            VDPCtrlOut(v);
        else
            VDPDataOut(v);
        break;
    default: break; // 0x2000-0x2FFF and 0x4000-0xFFFF are read-only
    }
}

// ---- Loading ----
static void vprint(const char *text) {
    if (Verbose) fputs(text, stdout);
}

// Opens a ROM file for reading. A directory opens on this host but cannot be read as a file, so
// it counts as not found, like a missing or unreadable path.
static FILE *open_rom(const char *name) {
    struct stat st;
    if (stat(name, &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return fopen(name, "rb");
}

// Copies len bytes from src to dst within the address-space image.
static void mirror(uint16_t src, uint16_t dst, size_t len) { memcpy(RAM + dst, RAM + src, len); }

// Mirroring of the first 16 KB read into 0x8000-0xBFFF; returns 1 when a second read follows.
static int mirror_low(int32_t count) {
    switch (count) {
    case 4096:
        printf("   4K cartridge\n");
        mirror(0x8000, 0x9000, 0x1000);
        mirror(0x8000, 0xA000, 0x2000);
        return 0;
    case 8192:
        printf("   8K cartridge\n");
        mirror(0x8000, 0xA000, 0x2000);
        return 0;
    case 16384: printf("   16K (or more) cartridge\n"); return 1;
    default: return 0;
    }
}

// Mirroring of the second read into 0x4000-0x7FFF.
static void mirror_high(int32_t count) {
    switch (count) {
    case 2048:
        printf("   extra 2K\n");
        mirror(0x4000, 0x4800, 0x0800);
        mirror(0x4000, 0x5000, 0x1000);
        mirror(0x4000, 0x6000, 0x2000);
        break;
    case 4096:
        printf("   extra 4K\n");
        mirror(0x4000, 0x5000, 0x1000);
        mirror(0x4000, 0x6000, 0x2000);
        break;
    case 8192:
        printf("   extra 8K\n");
        mirror(0x4000, 0x6000, 0x2000);
        break;
    default: break;
    }
}

static int load_boot() {
    vprint("OK\nLoading ROMs:\n  Opening ");
    if (Verbose) printf("%s...", BootName);
    FILE *f = open_rom(BootName);
    if (!f) {
        vprint("NOT FOUND\n");
        return 0;
    }
    size_t got = fread(RAM + 0xF800, 1, 0x800, f);
    fclose(f);
    if (got < 0x800) {
        vprint("SHORT FILE\n");
        return 0;
    }
    return 1;
}

static int load_cart(const char *cartName) {
    if (Verbose) printf("OK\n  Opening %s...", cartName);
    FILE *f = open_rom(cartName);
    if (!f) {
        vprint("NOT FOUND\n");
        return 0;
    }
    CartSize = static_cast<int32_t>(fread(RAM + 0x8000, 1, 0x4000, f));
    if (mirror_low(CartSize)) {
        CartSize = static_cast<int32_t>(fread(RAM + 0x4000, 1, 0x4000, f));
        mirror_high(CartSize);
    }
    fclose(f);
    return 1;
}

// Allocates one of the two memories, filled with 0xFF.
static uint8_t *alloc_memory(size_t size) {
    uint8_t *p = static_cast<uint8_t *>(malloc(size));
    if (!p) {
        vprint("FAILED\n");
        return nullptr;
    }
    memset(p, 0xFF, size);
    return p;
}

void PowerOnZenbo() {
    memcpy(VDP, VDPInit, sizeof VDP);
    VKey = 1;
    VDPStatus = STATUS_POWER_ON;
    BGColor = FGColor = 0;
    ScrMode = 0;
    CurLine = 0;
    ChrGen = ColTab = ChrTab = SprGen = SprTab = 0;
}

int LoadZenbo(const char *cartName) {
    const uint32_t one = 1;
    uint8_t first;
    memcpy(&first, &one, 1);
    if (first != 1) {
        printf("********** This machine is high-endian. **********\n");
        printf("Take #define LSB_FIRST out and compile Vortane again.\n");
        return 0;
    }
    if (VPeriod / HPeriod < 256) VPeriod = HPeriod * 256;
    CPU.LoopPeriod = HPeriod;
    CPU.ReportBadOps = Verbose & 4;
    ExitNow = 0;

    vprint("Allocating 64kB for CPU address space...");
    if (!(RAM = alloc_memory(0x10000))) return 0;
    vprint("OK\nAllocating 16kB for VDP address space...");
    if (!(VRAM = alloc_memory(VRAMSize))) return 0;
    if (!load_boot() || !load_cart(cartName)) return 0;

    vprint("Initializing CPU and System Hardware:\n");
    if (Verbose) printf("  VBlank = %d cycles\n  HBlank = %d cycles\n", VPeriod, HPeriod);
    PowerOnZenbo();
    return 1;
}

int StartZenbo(const char *cartName) {
    if (!LoadZenbo(cartName)) return 0;
    Reset6502(&CPU);
    OldTimer = sdl_getticks();
    vprint("RUNNING ROM CODE...\n");
    uint16_t pc = Run6502(&CPU);
    if (Verbose) printf("EXITED at PC = %04Xh.\n", pc);
    return 1;
}

void TrashZenbo() {
    free(RAM);
    free(VRAM);
    RAM = VRAM = nullptr;
}

// ---- Scheduler ----

// Busy-waits until a frame's 20 ms have passed since the last one; lateness is not made up.
static void pace_frame() {
    do
        NewTimer = sdl_getticks();
    while (NewTimer - OldTimer < FrameMs);
    OldTimer = sdl_getticks();
}

// Frame counting for presentation: one frame of every UPeriod is drawn and shown.
static void update_screen() {
    if (UCount) {
        UCount--;
        return;
    }
    UCount = UPeriod - 1;
    RefreshScreen();
}

// The interrupt a blank step asks for when no stop is requested: the frame interrupt when R1
// enables it, and none while a control-port byte pair is half written.
uint8_t FrameInterrupt() {
    if (!VKey) return IntNone;
    return (VDP[1] & R1_IRQ) ? IntIrq : IntNone;
}

// The vertical-blank step, in the order the frame's events happen.
static uint8_t vblank_step(M6502 *R) {
    pace_frame();
    R->LoopPeriod = VPeriod - VisibleLines * HPeriod;
    Joysticks();
    update_screen();
    VDPStatus = (VDPStatus & ~STATUS_COLLISION) | STATUS_FRAME; // collision: left to the check
    if (ScrMode != 0) CheckSprites();                           // text mode has no sprites
    if (ExitNow) return IntQuit;
    return FrameInterrupt();
}

uint8_t Loop6502(M6502 *R) {
    CurLine = (CurLine + 1) % StepsPerFrame;
    if (CurLine >= VisibleLines) return vblank_step(R);
    // A line is drawn only into a surface that could be locked.
    if (UCount == 0 && sdl_lock_screen()) {
        SCR[ScrMode].Refresh(CurLine);
        sdl_unlock_screen();
    }
    R->LoopPeriod = HPeriod;
    return IntNone;
}
