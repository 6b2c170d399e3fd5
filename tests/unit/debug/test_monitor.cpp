// Reads without side effects: each port address shows what a CPU read would return, and
// leaves every latch, counter and flag as it was.
#include "monitor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "memory_fixture.h"
#include "zenbo.h"

class PeekTest : public MemoryTest {};

// The machine state a case starts from, the address peeked, and what a CPU read returns there.
struct PeekCase {
    uint16_t addr;
    uint8_t status;  // VDPStatus
    uint8_t vkey;    // the control latch: 0 while the first byte of a pair is held
    uint16_t rvaddr; // the read address
    uint8_t expect;  // the byte a CPU read returns
    const char *what;
};
constexpr PeekCase kPeeks[] = {
    {0x2001, 0xA0, 0, 0x0000, 0xA0, "status port: frame and collision flags shown, not cleared"},
    {0x2FFF, 0x9F, 1, 0x0000, 0x9F, "status port mirror at the top of the range"},
    {0x2000, 0x00, 1, 0x0123, 0x5A, "data port: the byte at the read address, which stays"},
    {0x2FFE, 0x00, 0, 0x3FFF, 0xC3, "data port mirror, at the last video memory address"},
    {0x0123, 0x80, 1, 0x0000, 0x11, "work RAM reads as itself"},
    {0x8000, 0x80, 1, 0x0000, 0x4C, "cartridge ROM reads as itself"},
    {0x1001, 0x80, 1, 0x0000, 0x77, "PIA control register reads the image, as the CPU does"},
};

TEST_F(PeekTest, PortsShowWhatAReadReturnsWithoutItsSideEffects) {
    for (const PeekCase &c : kPeeks) {
        SCOPED_TRACE(c.what);
        RAM[0x0123] = 0x11;
        RAM[0x8000] = 0x4C;
        RAM[0x1001] = 0x77;
        VRAM[0x0123] = 0x5A;
        VRAM[0x3FFF] = 0xC3;
        VDPStatus = c.status;
        VKey = c.vkey;
        RVAddr = c.rvaddr;
        EXPECT_EQ(PeekZenbo(c.addr), c.expect);
        EXPECT_EQ(PeekZenbo(c.addr), c.expect) << "a second peek sees the same";
        EXPECT_EQ(VDPStatus, c.status);
        EXPECT_EQ(VKey, c.vkey);
        EXPECT_EQ(RVAddr, c.rvaddr);
        EXPECT_EQ(PeekVDPStatus(), c.status);
        EXPECT_EQ(Rd6502(c.addr), c.expect) << "the CPU's own read agrees";
    }
}

// Port B shows the key row chosen by port A's select lines, held keys as low bits.
TEST_F(PeekTest, PortBShowsTheSelectedKeyRow) {
    uint8_t keep[16];
    memcpy(keep, KEYTBL, sizeof keep);
    uint8_t keepA = PIAAIO;
    KEYTBL[13] = 0xEE; // the a key held: bits 0 and 4 low
    PIAAIO = 13;
    EXPECT_EQ(PeekZenbo(0x1002), 0xEE);
    EXPECT_EQ(PeekZenbo(0x1FFE), 0xEE) << "the mirror at the top of the PIA's range";
    KEYTBL[7] = 0xF5; // the return key held: bits 1 and 3 low
    PIAAIO = 7;
    EXPECT_EQ(PeekZenbo(0x1002), 0xF5);
    memcpy(KEYTBL, keep, sizeof keep);
    PIAAIO = keepA;
}
