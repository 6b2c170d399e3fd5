// The counters and the peeks, from the machine's own state.
#include "inspect.h"

#include "machine.h"
#include "zenbo.h"

// ---- Counters ----

// A frame begins at the vertical-blank step that ends the one before (the first at power-on):
// the rest of the blank period, then the 192 line periods. Each period counts its full length
// once it is over; the current one counts the cycles spent of its budget.
int32_t InspectFrameCycle() {
    int32_t spent = CPU.LoopPeriod - CPU.CyclesLeft;
    if (CurLine >= VisibleLines) return spent;
    int32_t blank = MachineFrame ? VPeriod - VisibleLines * HPeriod : 0;
    return blank + CurLine * HPeriod + spent;
}

// The first frame has no blank period before its lines; every later one is a whole VPeriod.
uint64_t InspectCycles() {
    uint64_t frame = static_cast<uint64_t>(InspectFrameCycle());
    if (!MachineFrame) return frame;
    return static_cast<uint64_t>(VisibleLines) * HPeriod +
           static_cast<uint64_t>(MachineFrame - 1) * VPeriod + frame;
}

// ---- Peeks ----

// The address decoders' read side without its side effects: the PIA's port B is the selected
// key row(s) either way; the VDP's data port shows the byte at the read address without moving
// it, the status port the status without clearing it.
uint8_t PeekZenbo(uint16_t addr) {
    if (addr >= 0x1000 && addr < 0x2000) return (addr & 3) == 2 ? PIAReadB() : RAM[addr];
    if (addr >= 0x2000 && addr < 0x3000) return (addr & 1) ? VDPStatus : VRAM[RVAddr];
    return RAM[addr];
}

uint8_t PeekVDPStatus() { return VDPStatus; }
