// The console machine: memory map, the scanline scheduler and the PIA.
#include "zenbo.h"

#include <cstring>

#include "bus.h"
#include "keys.h"
#include "machine.h"
#include "sn76496.h"
#include "zenbosdl.h"

// Every machine global starts from the value MachineDefaults gives it (machine/machine.cpp),
// the one list of start values; this runs before main.
[[maybe_unused]] static const bool StartValuesSet = (MachineDefaults(), true);

// ---- Settings ----
uint8_t Verbose;
int32_t HPeriod;
int32_t VPeriod;
uint8_t UPeriod;
uint8_t ExitNow;
uint8_t LogSnd;
const char *SndName;
const char *BootName;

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
uint8_t KEYTBL[16];

constexpr uint8_t PIA_CTL_PORT = 0x04; // control register bit 2: port register, not DDR

// The port handlers here and in vdp.cpp are kept out of line: they are the decoders' rare paths,
// and the CPU loop inlines only the decoders' fast paths (bus.h).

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

// ---- The console's keys (machine/keys.h) ----

const ZenboKeyInfo ZenboKeys[ZenboKeyCount] = {
#define KEY(id, name, row, bits) {name, row, bits},
#include "keys.inc"
#undef KEY
};
static_assert(ZenboKeyCount == 56, "22 keys on each of rows 7 and 13, 6 on row 14, 6 on row 11");

void ZenboKey(ZenboKeyId key, bool down) {
    const ZenboKeyInfo &k = ZenboKeys[key];
    if (down)
        KEYTBL[k.row] &= static_cast<uint8_t>(~k.bits);
    else
        KEYTBL[k.row] |= k.bits;
    if (MachineKeyHook) MachineKeyHook(k.row);
}

ZenboKeyId ZenboKeyByName(const char *name) {
    for (int i = 0; i < ZenboKeyCount; i++)
        if (strcmp(ZenboKeys[i].name, name) == 0) return static_cast<ZenboKeyId>(i);
    return ZenboKeyCount;
}

// ---- Address decoders ----
// Rd6502 and Wr6502 are the inline decoders of bus.h; the ports are their out-of-line part.

// A read of 0x1000-0x2FFF: port B of the PIA, the VDP's data and status ports, or the image.
uint8_t ZenboReadPort(uint16_t addr) {
    if (addr < 0x2000) return (addr & 3) == 2 ? PIAReadB() : RAM[addr];
    return (addr & 1) ? VDPStatusIn() : VDPDataIn();
}

// The same decoder without its side effects, for debuggers and scripts: the PIA's port B is the
// selected key row(s) either way; the VDP's data port shows the byte at the read address without
// moving it, the status port the status without clearing it.
uint8_t ZenboPeek(uint16_t addr) {
    if (static_cast<uint16_t>(addr - 0x1000) >= 0x2000) return RAM[addr];
    if (addr < 0x2000) return (addr & 3) == 2 ? PIAReadB() : RAM[addr];
    return (addr & 1) ? VDPStatus : VRAM[RVAddr];
}

// The status port's read clears the frame and collision flags and the half-written control pair:
// with none of them to clear it changes nothing. The data port's read always moves on.
bool ZenboPureReadPort(uint16_t addr) {
    if (addr < 0x2000) return true; // port B or the image
    if (!(addr & 1)) return false;
    return VKey && !(VDPStatus & (STATUS_FRAME | STATUS_COLLISION));
}

// A write above work RAM: the PIA and the VDP ports take it; ROM and unmapped ranges drop it.
void ZenboWritePort(uint16_t addr, uint8_t v) {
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

uint8_t Rd6502(uint16_t addr) { return BusRead6502(RAM, addr); }
void Wr6502(uint16_t addr, uint8_t v) { BusWrite6502(RAM, addr, v); }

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

// What the blank step returns: IntQuit when the run ends or returns here, else the frame
// interrupt. A run that returns at its frame limit or stop PC holds that interrupt back for
// MachineRun, which takes it when the run goes on.
static uint8_t blank_result(const M6502 *R) {
    if (ExitNow) {
        MachineEnd = RunEndExit;
        return IntQuit;
    }
    uint8_t irq = FrameInterrupt();
    if (MachineStopPC == R->PC)
        MachineEnd = RunEndPC;
    else if (MachineFrameLimit && MachineFrame >= MachineFrameLimit)
        MachineEnd = RunEndFrames;
    else
        return irq;
    MachineHeldInt = irq;
    return IntQuit;
}

// The vertical-blank step, in the order the frame's events happen.
static uint8_t vblank_step(M6502 *R) {
    if (UCount == 0) sdl_frame_drawn(); // the frame's last line is drawn: before any callback
    pace_frame();
    R->LoopPeriod = VPeriod - VisibleLines * HPeriod;
    MachineFrame++; // the frame ends here; input polled now belongs to it
    Joysticks();
    update_screen();
    VDPStatus = (VDPStatus & ~STATUS_COLLISION) | STATUS_FRAME; // collision: left to the check
    if (ScrMode != 0) CheckSprites();                           // text mode has no sprites
    uint8_t code = blank_result(R);
    if (MachineBlankHook) MachineBlankHook(code);
    return code;
}

uint8_t Loop6502(M6502 *R) {
    CurLine = (CurLine + 1) % StepsPerFrame;
    if (CurLine >= VisibleLines) return vblank_step(R);
    if (UCount == 0) sdl_draw_line(CurLine);
    R->LoopPeriod = HPeriod;
    return IntNone;
}
