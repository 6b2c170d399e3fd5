// The VDP's registers and its two CPU ports, and the once-a-frame sprite collision check.
// The chip keeps separate read and write address counters and no read-ahead buffer. Register
// writes keep ScrMode and the five table bases current, so the line renderers in the host layer
// use them as they stand.
#include <cstdlib>

#include "zenbo.h"
#include "zenbosdl.h"

uint8_t VDP[8];
const uint8_t VDPInit[8] = {0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
uint8_t VDPStatus;
uint16_t WVAddr, RVAddr;
uint8_t VKey, VR, ScrMode;
uint32_t ChrTab, ColTab, ChrGen, SprTab, SprGen;
uint8_t FGColor, BGColor;
uint32_t VDPChanges;

// Index = ScrMode. The masks keep the register bits that form each table base in that mode.
const char *const ScrModeNames[4] = {"text", "graphics I", "graphics II", "multicolour"};

const ScrModeEntry SCR[4] = {
    {RefreshLine0, 0x7F, 0x00, 0x3F, 0x00}, // 0: text, 40x24 characters of 6x8
    {RefreshLine1, 0x0F, 0xFF, 0x07, 0x7F}, // 1: graphics I, a colour byte per 8 names
    {RefreshLine2, 0x7F, 0x80, 0x3C, 0xFF}, // 2: graphics II, a bank per third of the screen
    {RefreshLine3, 0x7F, 0x00, 0x3F, 0xFF}, // 3: multicolour, 4x4 blocks
};

// ---- Ports ----

// The port functions stay out of line so that the address decoders inline into the CPU loop.
[[gnu::noinline]] void VDPCtrlOut(uint8_t v) {
    if (VKey) {
        VR = v;
        VKey = 0;
        return;
    }
    VKey = 1;
    uint16_t addr = static_cast<uint16_t>(((v & 0x3F) << 8) | VR);
    switch (v >> 6) {
    case 0: RVAddr = addr; break;
    case 1: WVAddr = addr; break;
    case 2: VDPOut(v & 7, VR); break;
    default: break; // 0xC0-0xFF: no operation
    }
}

// While the first byte of a control pair is held, the chip drops data writes.
[[gnu::noinline]] void VDPDataOut(uint8_t v) {
    if (!VKey) return;
    VDPChanged();
    VRAM[WVAddr] = v;
    WVAddr = (WVAddr + 1) & VRAMMask;
}

// Reading the status clears the frame and collision flags and abandons a half-written pair.
[[gnu::noinline]] uint8_t VDPStatusIn() {
    uint8_t v = VDPStatus;
    VDPStatus &= static_cast<uint8_t>(~(STATUS_FRAME | STATUS_COLLISION));
    VKey = 1;
    return v;
}

// Data reads neither consult nor change the control latch.
[[gnu::noinline]] uint8_t VDPDataIn() {
    uint8_t v = VRAM[RVAddr];
    RVAddr = (RVAddr + 1) & VRAMMask;
    return v;
}

// ---- Registers ----

static void set_chrtab(uint8_t v) { ChrTab = (v & SCR[ScrMode].R2Mask) * 0x400u; }
static void set_coltab(uint8_t v) { ColTab = (v & SCR[ScrMode].R3Mask) * 0x40u; }
static void set_chrgen(uint8_t v) { ChrGen = (v & SCR[ScrMode].R4Mask) * 0x800u; }
static void set_sprtab(uint8_t v) { SprTab = (v & SCR[ScrMode].R5Mask) * 0x80u; }

// The screen mode named by the M1, M2 and M3 bits of R0 and R1; -1 when the bits name none
// (two mode bits at once, or R0 bit 2 or 3 set), which leaves the mode as it was.
static int mode_of(uint8_t r0, uint8_t r1) {
    switch (((r0 & R0_MODE_KEY) >> 1) | (r1 & (R1_M1 | R1_M2))) {
    case 0: return 1;
    case R0_M3 >> 1: return 2;
    case R1_M2: return 3;
    case R1_M1: return 0;
    default: return -1;
    }
}

// A write to R0 or R1. The table bases depend on the mode's masks, so a mode change
// recomputes all five from the stored registers.
static void set_mode_register(uint8_t r, uint8_t v) {
    int mode = r == 0 ? mode_of(v, VDP[1]) : mode_of(VDP[0], v);
    if (mode >= 0 && mode != ScrMode) {
        ScrMode = static_cast<uint8_t>(mode);
        set_chrtab(VDP[2]);
        set_coltab(VDP[3]);
        set_chrgen(VDP[4]);
        set_sprtab(VDP[5]);
        SprGen = (VDP[6] & R6_MASK) * 0x800u;
    }
    VDP[r] = v;
}

void VDPOut(uint8_t r, uint8_t v) {
    VDPChanged();
    r &= 7;
    switch (r) {
    case 0:
    case 1: set_mode_register(r, v); return;
    case 2: set_chrtab(v); break;
    case 3: set_coltab(v); break;
    case 4: set_chrgen(v); break;
    case 5: set_sprtab(v); break;
    case 6:
        v &= R6_MASK;
        SprGen = v * 0x800u;
        break;
    case 7:
        FGColor = v >> 4;
        BGColor = v & 0x0F;
        break;
    }
    VDP[r] = v;
}

// ---- Sprite collision ----

// Whether the sprites of attribute entries a and b share a set pixel. Positions are compared as
// stored, as signed 8-bit differences: the early-clock bit and the wrap of large V values play
// no part.
static int sprites_overlap(const uint8_t *a, const uint8_t *b, const uint8_t *patterns, int size) {
    int dy = static_cast<int8_t>(a[0] - b[0]);
    int dx = static_cast<int8_t>(a[1] - b[1]);
    if (abs(dy) >= size || abs(dx) >= size) return 0;
    unsigned ra = dy < 0 ? -dy : 0, rb = dy > 0 ? dy : 0;
    for (int n = size - abs(dy); n > 0; n--, ra++, rb++) {
        unsigned wa = VDPSpriteRow(patterns, a[2], ra, size);
        unsigned wb = VDPSpriteRow(patterns, b[2], rb, size);
        unsigned hit = dx >= 0 ? (wa >> dx) & wb : (wb >> -dx) & wa;
        if (hit) return 1;
    }
    return 0;
}

// Sets the collision flag when any two sprites before the terminator overlap in a set pixel.
// Colour-0 sprites are transparent and never collide. The fifth-sprite flag is never raised.
void CheckSprites() {
    VDPStatus = (VDPStatus & ~(STATUS_FIFTH | STATUS_COLLISION)) | STATUS_FIFTH_NUMBER;
    const uint8_t *attrs = VDPSpriteAttrs(), *patterns = VDPSpritePatterns();
    int size = VDPSpriteSize();
    int count = VDPSpriteCount(attrs);
    for (int a = 0; a < count; a++) {
        if (!(attrs[a * 4 + 3] & SPRITE_COLOUR)) continue;
        for (int b = a + 1; b < count; b++) {
            if (!(attrs[b * 4 + 3] & SPRITE_COLOUR)) continue;
            if (sprites_overlap(attrs + a * 4, attrs + b * 4, patterns, size)) {
                VDPStatus |= STATUS_COLLISION;
                return;
            }
        }
    }
}
