// DAsm: every documented opcode, the gaps between them, operand byte order, branch targets and
// the wrap of the address space.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Debug.h"
#include "memory_fixture.h"

namespace {

// Gives each test its own zeroed 64K of RAM and video memory and a read address of 0, so bytes
// poked by one test cannot reach another. The listing text below is compared character for
// character, so a change in spacing or digit case shows up here as a failure.
class DAsmTest : public MemoryTest {};

// Wraps DAsm for the tests: the text comes back as a string that owns its characters, and the
// instruction's length in bytes goes out through len, which must not be null.
std::string dasm(uint16_t addr, int *len) {
    char text[64];
    *len = DAsm(text, addr);
    return text;
}

// The documented NMOS 6502 instruction set, by mnemonic, as DAsm shows each opcode followed by
// the bytes 12 34 at 0x0200 (so a branch goes to 0x0214).
struct OpCase {
    uint8_t op;
    // The exact output, blanks included: "nop " and "sec " end in a space, while "brk" and the
    // other operandless forms do not.
    const char *text;
    int len;
};
// Operands are little-endian, so the bytes 12 34 read as $3412 in a three-byte instruction, and a
// two-byte one uses just the 12. Branches count from the following instruction: 0x0200 + 2 + 0x12
// = 0x0214.
constexpr OpCase kOpcodes[] = {
    // clang-format off
    {0x69, "adc  #$12", 2}, {0x65, "adc  $12", 2}, {0x75, "adc  $12,x", 2}, {0x6D, "adc  $3412", 3},
    {0x7D, "adc  $3412,x", 3}, {0x79, "adc  $3412,y", 3}, {0x61, "adc  ($12,x)", 2},
    {0x71, "adc  ($12),y", 2},
    {0x29, "and  #$12", 2}, {0x25, "and  $12", 2}, {0x35, "and  $12,x", 2}, {0x2D, "and  $3412", 3},
    {0x3D, "and  $3412,x", 3}, {0x39, "and  $3412,y", 3}, {0x21, "and  ($12,x)", 2},
    {0x31, "and  ($12),y", 2},
    {0x0A, "asl  a", 1}, {0x06, "asl  $12", 2}, {0x16, "asl  $12,x", 2}, {0x0E, "asl  $3412", 3},
    {0x1E, "asl  $3412,x", 3},
    {0x90, "bcc  $0214", 2}, {0xB0, "bcs  $0214", 2}, {0xF0, "beq  $0214", 2},
    {0x30, "bmi  $0214", 2}, {0xD0, "bne  $0214", 2}, {0x10, "bpl  $0214", 2},
    {0x50, "bvc  $0214", 2}, {0x70, "bvs  $0214", 2},
    {0x24, "bit  $12", 2}, {0x2C, "bit  $3412", 3},
    {0x00, "brk", 1}, {0x18, "clc", 1}, {0xD8, "cld", 1}, {0x58, "cli", 1}, {0xB8, "clv", 1},
    {0xC9, "cmp  #$12", 2}, {0xC5, "cmp  $12", 2}, {0xD5, "cmp  $12,x", 2}, {0xCD, "cmp  $3412", 3},
    {0xDD, "cmp  $3412,x", 3}, {0xD9, "cmp  $3412,y", 3}, {0xC1, "cmp  ($12,x)", 2},
    {0xD1, "cmp  ($12),y", 2},
    {0xE0, "cpx  #$12", 2}, {0xE4, "cpx  $12", 2}, {0xEC, "cpx  $3412", 3},
    {0xC0, "cpy  #$12", 2}, {0xC4, "cpy  $12", 2}, {0xCC, "cpy  $3412", 3},
    {0xC6, "dec  $12", 2}, {0xD6, "dec  $12,x", 2}, {0xCE, "dec  $3412", 3},
    {0xDE, "dec  $3412,x", 3},
    {0xCA, "dex", 1}, {0x88, "dey", 1},
    {0x49, "eor  #$12", 2}, {0x45, "eor  $12", 2}, {0x55, "eor  $12,x", 2}, {0x4D, "eor  $3412", 3},
    {0x5D, "eor  $3412,x", 3}, {0x59, "eor  $3412,y", 3}, {0x41, "eor  ($12,x)", 2},
    {0x51, "eor  ($12),y", 2},
    {0xE6, "inc  $12", 2}, {0xF6, "inc  $12,x", 2}, {0xEE, "inc  $3412", 3},
    {0xFE, "inc  $3412,x", 3},
    {0xE8, "inx", 1}, {0xC8, "iny", 1},
    {0x4C, "jmp  $3412", 3}, {0x6C, "jmp  ($3412)", 3}, {0x20, "jsr  $3412", 3},
    {0xA9, "lda  #$12", 2}, {0xA5, "lda  $12", 2}, {0xB5, "lda  $12,x", 2}, {0xAD, "lda  $3412", 3},
    {0xBD, "lda  $3412,x", 3}, {0xB9, "lda  $3412,y", 3}, {0xA1, "lda  ($12,x)", 2},
    {0xB1, "lda  ($12),y", 2},
    {0xA2, "ldx  #$12", 2}, {0xA6, "ldx  $12", 2}, {0xB6, "ldx  $12,y", 2}, {0xAE, "ldx  $3412", 3},
    {0xBE, "ldx  $3412,y", 3},
    {0xA0, "ldy  #$12", 2}, {0xA4, "ldy  $12", 2}, {0xB4, "ldy  $12,x", 2}, {0xAC, "ldy  $3412", 3},
    {0xBC, "ldy  $3412,x", 3},
    {0x4A, "lsr  a", 1}, {0x46, "lsr  $12", 2}, {0x56, "lsr  $12,x", 2}, {0x4E, "lsr  $3412", 3},
    {0x5E, "lsr  $3412,x", 3},
    {0xEA, "nop ", 1},
    {0x09, "ora  #$12", 2}, {0x05, "ora  $12", 2}, {0x15, "ora  $12,x", 2}, {0x0D, "ora  $3412", 3},
    {0x1D, "ora  $3412,x", 3}, {0x19, "ora  $3412,y", 3}, {0x01, "ora  ($12,x)", 2},
    {0x11, "ora  ($12),y", 2},
    {0x48, "pha", 1}, {0x08, "php", 1}, {0x68, "pla", 1}, {0x28, "plp", 1},
    {0x2A, "rol  a", 1}, {0x26, "rol  $12", 2}, {0x36, "rol  $12,x", 2}, {0x2E, "rol  $3412", 3},
    {0x3E, "rol  $3412,x", 3},
    {0x6A, "ror  a", 1}, {0x66, "ror  $12", 2}, {0x76, "ror  $12,x", 2}, {0x6E, "ror  $3412", 3},
    {0x7E, "ror  $3412,x", 3},
    {0x40, "rti", 1}, {0x60, "rts", 1},
    {0xE9, "sbc  #$12", 2}, {0xE5, "sbc  $12", 2}, {0xF5, "sbc  $12,x", 2}, {0xED, "sbc  $3412", 3},
    {0xFD, "sbc  $3412,x", 3}, {0xF9, "sbc  $3412,y", 3}, {0xE1, "sbc  ($12,x)", 2},
    {0xF1, "sbc  ($12),y", 2},
    {0x38, "sec ", 1}, {0xF8, "sed", 1}, {0x78, "sei", 1},
    {0x85, "sta  $12", 2}, {0x95, "sta  $12,x", 2}, {0x8D, "sta  $3412", 3},
    {0x9D, "sta  $3412,x", 3}, {0x99, "sta  $3412,y", 3}, {0x81, "sta  ($12,x)", 2},
    {0x91, "sta  ($12),y", 2},
    {0x86, "stx  $12", 2}, {0x96, "stx  $12,y", 2}, {0x8E, "stx  $3412", 3},
    {0x84, "sty  $12", 2}, {0x94, "sty  $12,x", 2}, {0x8C, "sty  $3412", 3},
    {0xAA, "tax", 1}, {0xA8, "tay", 1}, {0xBA, "tsx", 1}, {0x8A, "txa", 1}, {0x9A, "txs", 1},
    {0x98, "tya", 1},
    // clang-format on
};
// With 151 rows, 105 of the 256 opcode values are left to be shown as data bytes. A row dropped or
// added by accident stops the build.
static_assert(sizeof kOpcodes / sizeof kOpcodes[0] == 151, "the documented set");

// Null means the opcode has no row, which the caller takes as the sign to expect a data byte of
// length 1.
const OpCase *find_opcode(uint8_t op) {
    for (const OpCase &c : kOpcodes)
        if (c.op == op) return &c;
    return nullptr;
}

TEST_F(DAsmTest, EveryOpcodeShowsItsInstructionOrADataByte) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int op = 0; op < 256; op++) {
        poke(0x0200, {static_cast<uint8_t>(op), 0x12, 0x34});
        int len;
        std::string text = dasm(0x0200, &len);
        const OpCase *c = find_opcode(static_cast<uint8_t>(op));
        char bad[32];
        // Built for every opcode, since it serves twice: as the expected text where there is no
        // row, and as the trace label that shows the opcode's value when a check fails, even for a
        // valid one.
        snprintf(bad, sizeof bad, ".db $%02X; <Invalid OPcode>", op);
        SCOPED_TRACE(bad);
        EXPECT_EQ(text, c ? c->text : bad);
        EXPECT_EQ(len, c ? c->len : 1);
        // The data-byte text is the longest, at exactly 25 characters, so a caller's buffer needs
        // 26 with the terminator.
        EXPECT_LE(text.size(), 25u);
    }
}

// The tables agree with the header's description of them, as the debugger reads them.
TEST_F(DAsmTest, TableEntriesNameTheirModes) {
    // The first column of ad is an index into mn and the second is the addressing mode. The names
    // in mn carry a trailing space of their own.
    EXPECT_STREQ(mn[ad[0xA9][0]], "lda ");
    EXPECT_EQ(ad[0xA9][1], ModeImm);
    EXPECT_EQ(ad[0x0A][1], ModeAcc);
    EXPECT_EQ(ad[0x02][1], ModeBad);
    EXPECT_EQ(ad[0x02][0], 13);
}

struct AddrCase {
    uint16_t addr;
    // The opcode and the two bytes after it. In the two-byte cases b2 is filler that must not
    // affect the text.
    uint8_t op, b1, b2;
    const char *text;
    int len;
    const char *what;
};
// The branch offset is signed and the sum is kept to 16 bits: 0xFFF0 + 2 + 0x7F = 0x10071 shows as
// $0071, and 0x0005 + 2 - 0x80 shows as $FF87.
constexpr AddrCase kAddrCases[] = {
    {0x1000, 0xD0, 0xFE, 0x00, "bne  $1000", 2, "a branch to itself"},
    {0xFFF0, 0x10, 0x7F, 0x00, "bpl  $0071", 2, "a forward branch wraps past 0xFFFF"},
    {0x0005, 0x30, 0x80, 0x00, "bmi  $FF87", 2, "a backward branch wraps below 0x0000"},
    {0x0300, 0xF0, 0x00, 0x00, "beq  $0302", 2, "offset 0 is the next instruction"},
    {0xFFFF, 0x4C, 0x34, 0x12, "jmp  $1234", 3, "a two-byte operand read from 0x0000 and 0x0001"},
    {0xFFFE, 0xAD, 0xEF, 0xBE, "lda  $BEEF", 3, "operand low byte at 0xFFFF, high at 0x0000"},
    {0xFFFF, 0xA9, 0x0A, 0x00, "lda  #$0A", 2, "a one-byte operand read from 0x0000"},
    {0x0400, 0x6C, 0xFC, 0xFF, "jmp  ($FFFC)", 3, "indirect, upper-case digits"},
};

TEST_F(DAsmTest, OperandsAndBranchTargetsWrapAt64K) {
    for (const AddrCase &c : kAddrCases) {
        SCOPED_TRACE(c.what);
        // poke wraps its address too, so for a case at 0xFFFF the operand bytes land at 0x0000 and
        // 0x0001.
        poke(c.addr, {c.op, c.b1, c.b2});
        int len;
        EXPECT_EQ(dasm(c.addr, &len), c.text);
        EXPECT_EQ(len, c.len);
    }
}

// A walk by the returned lengths visits each instruction once and wraps to 0x0000.
TEST_F(DAsmTest, WalkingByLengthWraps) {
    // Six bytes fill 0xFFFA to 0xFFFF and the seventh, the RTS, lands at 0x0000.
    poke(0xFFFA, {0xA9, 0x01, 0x8D, 0x00, 0x30, 0xEA, 0x60});
    const char *expect[] = {"lda  #$01", "sta  $3000", "nop ", "rts"};
    uint16_t addr = 0xFFFA;
    const uint16_t at[] = {0xFFFA, 0xFFFC, 0xFFFF, 0x0000};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(addr, at[i]);
        int len;
        EXPECT_EQ(dasm(addr, &len), expect[i]);
        // The cast does the wrap: the one-byte NOP at 0xFFFF leads to 0x10000, which becomes
        // 0x0000.
        addr = static_cast<uint16_t>(addr + len);
    }
}

// Bytes come through the CPU's read path: an instruction placed over the VDP's ports takes its
// opcode and high operand byte from video memory (moving the read address) and its low byte
// from the status register (whose read clears the frame flag).
TEST_F(DAsmTest, ReadsGoThroughThePorts) {
    VRAM[0] = 0xAD;   // lda abs, at 0x2000
    VRAM[1] = 0x22;   // 0x2002: the high byte
    VDPStatus = 0x9F; // 0x2001: the low byte
    int len;
    // The 9F in the operand is the status as it was before the read cleared its top bit.
    EXPECT_EQ(dasm(0x2000, &len), "lda  $229F");
    EXPECT_EQ(len, 3);
    // The address started at 0 and moves once per data read, so 2 shows that the opcode and the
    // high byte were each fetched exactly once. A second fetch of either would move it further and
    // change what a running program reads next.
    EXPECT_EQ(RVAddr, 2);
    EXPECT_EQ(VDPStatus & 0x80, 0);
}

} // namespace
