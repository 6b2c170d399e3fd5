// The VDP's control, data and status ports and its register writes.
#include "video_fixture.h"

using VDPPorts = VideoTest;

// Sends the bytes to the control port in order, the low byte or register value first and the
// command byte second. Two bytes make a whole pair only if none is pending on entry (VKey 1).
static void ctrl(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        VDPCtrlOut(b);
}

// The top two bits of hi choose the action and its low six bits become the upper address bits:
// 0x52 is 01 with 0x12, so lo 0x34 gives write address 0x1234.
struct AddrCase {
    uint8_t lo, hi;
    uint16_t waddr, raddr; // counters afterwards, both starting at 0x0101
    const char *what;
};
constexpr AddrCase kAddrCases[] = {
    {0x34, 0x52, 0x1234, 0x0101, "0x40-0x7F sets the write address only"},
    {0x34, 0x12, 0x0101, 0x1234, "0x00-0x3F sets the read address only"},
    {0xFF, 0x7F, 0x3FFF, 0x0101, "highest write address"},
    {0x00, 0x00, 0x0101, 0x0000, "read address 0"},
    {0x12, 0xC3, 0x0101, 0x0101, "0xC0-0xFF sets nothing"},
};

TEST_F(VDPPorts, AddressSetUp) {
    for (const AddrCase &c : kAddrCases) {
        // Both counters get a value that no row sets, so a change to the wrong counter shows.
        WVAddr = RVAddr = 0x0101;
        uint8_t regs[8];
        // Kept to prove that address pairs leave the registers alone. This matters most for the
        // 0xC3 row, whose bit 7 is also set in register writes.
        memcpy(regs, VDP, 8);
        ctrl({c.lo, c.hi});
        EXPECT_EQ(WVAddr, c.waddr) << c.what;
        EXPECT_EQ(RVAddr, c.raddr) << c.what;
        EXPECT_EQ(VKey, 1) << c.what;
        EXPECT_EQ(memcmp(regs, VDP, 8), 0) << c.what;
    }
}

TEST_F(VDPPorts, DataPortsAdvanceAndWrapAt16K) {
    // Write address 0x3FFE, two bytes short of the end, so that the third write has to wrap to
    // 0x0000 and leave the counter at 1.
    ctrl({0xFE, 0x7F});
    VDPDataOut(0x11);
    VDPDataOut(0x22);
    VDPDataOut(0x33);
    EXPECT_EQ(vram[0x3FFE], 0x11);
    EXPECT_EQ(vram[0x3FFF], 0x22);
    EXPECT_EQ(vram[0x0000], 0x33);
    EXPECT_EQ(WVAddr, 1);

    ctrl({0xFF, 0x3F});
    EXPECT_EQ(VDPDataIn(), 0x22);
    EXPECT_EQ(RVAddr, 0);
    EXPECT_EQ(VDPDataIn(), 0x33);
    EXPECT_EQ(RVAddr, 1);
    EXPECT_EQ(WVAddr, 1) << "reads leave the write counter alone";
}

// No read-ahead: a read returns VRAM as it is at the moment of the read.
TEST_F(VDPPorts, DataReadSeesLatestWrite) {
    // The read address is set before the byte at 0x1000 is written. A port that fetched its byte
    // at set-up would return the old 0 instead of 0x5A.
    ctrl({0x00, 0x10});
    ctrl({0x00, 0x50});
    VDPDataOut(0x5A);
    EXPECT_EQ(VDPDataIn(), 0x5A);
}

TEST_F(VDPPorts, PendingPairDropsDataWritesButServesReads) {
    ctrl({0x00, 0x48}); // write address 0x0800
    vram[0x0200] = 0x77;
    ctrl({0x00, 0x02}); // read address 0x0200
    // From here to the 0x52 below, the pair is half done. Neither data access may complete or
    // discard it, or the final address would not be 0x1234.
    VDPCtrlOut(0x34);   // first byte of a pair held
    VDPDataOut(0x99);
    EXPECT_EQ(vram[0x0800], 0x00) << "write while pending is lost";
    EXPECT_EQ(WVAddr, 0x0800);
    EXPECT_EQ(VKey, 0);
    EXPECT_EQ(VDPDataIn(), 0x77);
    EXPECT_EQ(RVAddr, 0x0201);
    EXPECT_EQ(VKey, 0) << "a data read keeps the pair pending";
    VDPCtrlOut(0x52);
    EXPECT_EQ(WVAddr, 0x1234) << "the held byte still completes the pair";
}

TEST_F(VDPPorts, StatusReadClearsFlagsAndAbandonsPair) {
    EXPECT_EQ(VDPStatusIn(), 0x9F) << "power-on status";
    EXPECT_EQ(VDPStatusIn(), 0x1F);
    // With all bits set, the read has to return the value from before the clearing, and what
    // remains is 0xFF AND 0x5F.
    VDPStatus = 0xFF;
    EXPECT_EQ(VDPStatusIn(), 0xFF);
    EXPECT_EQ(VDPStatus, 0x5F) << "bits 7 and 5 cleared, 6 and 4-0 kept";

    // If the status read did not drop this 0x34, it would pair with the 0x78 below as write
    // address 0x3834, and 0x56 would be left pending.
    VDPCtrlOut(0x34);
    VDPStatusIn();
    EXPECT_EQ(VKey, 1);
    ctrl({0x78, 0x56});
    EXPECT_EQ(WVAddr, 0x1678) << "the byte after a status read starts a new pair";
}

// The register number is the low three bits of the second byte, so 0x8B reaches R3 and 0x88 wraps
// round to R0.
struct RegCase {
    uint8_t value, second, reg, stored;
    const char *what;
};
constexpr RegCase kRegCases[] = {
    {0xF5, 0x87, 7, 0xF5, "0x87 writes R7"},
    {0xF5, 0xBF, 7, 0xF5, "bits 5-3 of the second byte are ignored"},
    {0x01, 0x88, 0, 0x01, "0x88 writes R0"},
    {0x0E, 0x82, 2, 0x0E, "R2"},
    {0xFF, 0x8B, 3, 0xFF, "R3 stored unmasked"},
    {0xFF, 0x84, 4, 0xFF, "R4 stored unmasked"},
    {0xFF, 0x85, 5, 0xFF, "R5 stored unmasked"},
    {0xC7, 0x86, 6, 0x07, "R6 stored masked to 6 bits"},
};

TEST_F(VDPPorts, RegisterWrites) {
    for (const RegCase &c : kRegCases) {
        ctrl({c.value, c.second});
        EXPECT_EQ(VDP[c.reg], c.stored) << c.what;
    }
    // Nothing resets the machine between rows, so these values derive from the last writes to R7
    // and R6: 0xF5 splits into 15 and 5, and 0x07 * 0x800 is 0x3800.
    EXPECT_EQ(FGColor, 15);
    EXPECT_EQ(BGColor, 5);
    EXPECT_EQ(SprGen, 0x3800u);
}

TEST_F(VDPPorts, R1WriteLeavesStatusAlone) {
    // Starting from 0, any flag raised by switching on the display and the frame interrupt (R1
    // bits 6 and 5) would show.
    VDPStatus = 0x00;
    ctrl({0x60, 0x81});
    EXPECT_EQ(VDP[1], 0x60);
    EXPECT_EQ(VDPStatus, 0x00);
}

// Each row starts from power-on (R0 = 0x00, R1 = 0x10, text mode) and writes the registers in
// order; the last column is the mode afterwards.
struct RegWrite {
    uint8_t reg, value;
};
// Most rows first write R1 to clear the power-on text bit. With two mode bits set the earlier mode
// stays: R1 0x00 gives 1, R0 0x02 gives 2, and R1 0x08 on top of that still leaves 2.
struct ModeCase {
    RegWrite writes[3]; // register 0xFF: no write
    uint8_t mode;
    const char *what;
};
// Ends a row early. It lies outside registers 0-7 and must not be used as an index into VDP.
constexpr uint8_t NONE = 0xFF;
constexpr ModeCase kModeCases[] = {
    {{{1, 0x00}, {NONE, 0}, {NONE, 0}}, 1, "no mode bits: graphics I"},
    {{{1, 0x00}, {0, 0x02}, {NONE, 0}}, 2, "R0 bit 1: graphics II"},
    {{{1, 0x08}, {NONE, 0}, {NONE, 0}}, 3, "R1 bit 3: multicolour"},
    {{{1, 0x08}, {1, 0x10}, {NONE, 0}}, 0, "R1 bit 4: text"},
    {{{0, 0x02}, {NONE, 0}, {NONE, 0}}, 0, "R0 bit 1 with R1 bit 4: two bits, unchanged"},
    {{{1, 0x00}, {0, 0x02}, {1, 0x08}}, 2, "R0 bit 1 with R1 bit 3: unchanged"},
    {{{1, 0x00}, {0, 0x02}, {1, 0x10}}, 2, "R0 bit 1 with R1 bit 4: unchanged"},
    {{{1, 0x00}, {0, 0x04}, {NONE, 0}}, 1, "R0 bit 2 names no mode"},
    {{{1, 0x00}, {0, 0x08}, {NONE, 0}}, 1, "R0 bit 3 names no mode"},
    {{{1, 0x00}, {0, 0x01}, {NONE, 0}}, 1, "R0 bit 0 has no effect"},
    {{{1, 0xE7}, {NONE, 0}, {NONE, 0}}, 1, "R1 bits 7-5 and 2-0 have no effect"},
};

TEST_F(VDPPorts, ModeKeys) {
    for (const ModeCase &c : kModeCases) {
        PowerOnZenbo();
        for (const RegWrite &w : c.writes) {
            if (w.reg == NONE) break;
            VDPOut(w.reg, w.value);
            // The register takes the value even where the mode does not follow it.
            EXPECT_EQ(VDP[w.reg], w.value) << c.what;
        }
        EXPECT_EQ(ScrMode, c.mode) << c.what;
    }
}

// Table bases after writing R2-R6 with the values given, in the mode given.
struct BaseCase {
    uint8_t mode, reg, value;
    uint32_t *table;
    uint32_t base;
    const char *what;
};
static const BaseCase kBaseCases[] = {
    {2, 3, 0xFF, &ColTab, 0x2000, "graphics II colour table: only R3 bit 7"},
    {2, 3, 0x7F, &ColTab, 0x0000, "graphics II colour table: low bits ignored"},
    {2, 4, 0x03, &ChrGen, 0x0000, "graphics II patterns: low bits ignored"},
    {2, 4, 0x07, &ChrGen, 0x2000, "graphics II patterns: R4 bit 2"},
    {2, 2, 0x0E, &ChrTab, 0x3800, "graphics II names"},
    {1, 4, 0xFF, &ChrGen, 0x3800, "graphics I patterns: 3 bits"},
    {1, 5, 0xFF, &SprTab, 0x3F80, "graphics I sprite attributes: 7 bits"},
    {1, 2, 0xFF, &ChrTab, 0x3C00, "graphics I names: 4 bits"},
    {1, 3, 0xFF, &ColTab, 0x3FC0, "graphics I colours: 8 bits"},
    {0, 3, 0xFF, &ColTab, 0x0000, "text mode has no colour table"},
    {0, 5, 0xFF, &SprTab, 0x0000, "text mode has no sprites"},
    {0, 2, 0x10, &ChrTab, 0x4000, "text names past 16 KB (reads wrap)"},
    {3, 4, 0x3F, &ChrGen, 0x1F800, "multicolour patterns past 16 KB (reads wrap)"},
    {3, 6, 0xC7, &SprGen, 0x3800, "sprite patterns: R6 AND 0x3F"},
};

TEST_F(VDPPorts, TableBaseMasks) {
    for (const BaseCase &c : kBaseCases) {
        PowerOnZenbo();
        constexpr uint8_t r1_of_mode[4] = {0x10, 0x00, 0x00, 0x08};
        // The mode must be in place before the register under test is written, since the mode
        // selects the mask.
        VDPOut(1, r1_of_mode[c.mode]);
        if (c.mode == 2) VDPOut(0, 0x02);
        ASSERT_EQ(ScrMode, c.mode) << c.what;
        VDPOut(c.reg, c.value);
        EXPECT_EQ(*c.table, c.base) << c.what;
    }
}

TEST_F(VDPPorts, ModeChangeRecomputesAllBases) {
    // Written in text mode and not repeated, so the bases checked after each mode change can come
    // only from the stored register values under the new mode's masks.
    VDPOut(2, 0xFF);
    VDPOut(3, 0xFF);
    VDPOut(4, 0xFF);
    VDPOut(5, 0xFF);
    VDPOut(6, 0xFF);
    VDPOut(1, 0x00); // graphics I
    EXPECT_EQ(ChrTab, 0x0Fu * 0x400);
    EXPECT_EQ(ColTab, 0xFFu * 0x40);
    EXPECT_EQ(ChrGen, 0x07u * 0x800);
    EXPECT_EQ(SprTab, 0x7Fu * 0x80);
    EXPECT_EQ(SprGen, 0x3Fu * 0x800);
    VDPOut(0, 0x02); // graphics II
    EXPECT_EQ(ChrTab, 0x7Fu * 0x400);
    EXPECT_EQ(ColTab, 0x80u * 0x40);
    // R4 loses its low two bits here: 0x3C * 0x800 is 0x1E000, past 16 KB, and the base is stored
    // without wrapping.
    EXPECT_EQ(ChrGen, 0x3Cu * 0x800);
    EXPECT_EQ(SprTab, 0xFFu * 0x80);
}

TEST_F(VDPPorts, SameModeKeepsBases) {
    // 0x1234 is not a multiple of 0x40, the smallest table unit, so no recomputed base could equal
    // it by chance.
    ChrTab = ColTab = ChrGen = SprTab = SprGen = 0x1234;
    VDPOut(1, 0x10); // text again
    VDPOut(0, 0x04); // names no mode
    for (uint32_t t : {ChrTab, ColTab, ChrGen, SprTab, SprGen})
        EXPECT_EQ(t, 0x1234u);
}
