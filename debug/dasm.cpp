// The disassembler: its tables (mnemonic and addressing mode of every opcode) and DAsm, one
// instruction a line. It has an object of its own, apart from the interactive debugger, so that a
// program with a debugger stop of its own (kestrix-headless) can disassemble.
#include <cstdio>

#include "Debug.h"
#include "zenbo.h"

// ---- Disassembler tables ----

// Mnemonic texts; index = ad[op][0]. A text whose instruction takes an operand ends in a blank,
// and so do "sec " and "nop ".
// clang-format off
constexpr const char *const mn[56] = {
/*  0 */ "adc ", "and ", "asl ", "bcc ", "bcs ", "beq ", "bit ", "bmi ", "bne ", "bpl ",
/* 10 */ "brk",  "bvc ", "bvs ", "clc",  "cld",  "cli",  "clv",  "cmp ", "cpx ", "cpy ",
/* 20 */ "dec ", "dex",  "dey",  "inx",  "iny",  "eor ", "inc ", "jmp ", "jsr ", "lda ",
/* 30 */ "nop ", "ldx ", "ldy ", "lsr ", "ora ", "pha",  "php",  "pla",  "plp",  "rol ",
/* 40 */ "ror ", "rti",  "rts",  "sbc ", "sta ", "stx ", "sty ", "sec ", "sed",  "sei",
/* 50 */ "tax",  "tay",  "txa",  "tya",  "tsx",  "txs",
};

// Short names for the grid below: mnemonic indices into mn, and addressing modes.
enum : uint8_t {
/*  0 */ ADC, AND, ASL, BCC, BCS, BEQ, BIT, BMI, BNE, BPL,
/* 10 */ BRK, BVC, BVS, CLC, CLD, CLI, CLV, CMP, CPX, CPY,
/* 20 */ DEC, DEX, DEY, INX, INY, EOR, INC, JMP, JSR, LDA,
/* 30 */ NOP, LDX, LDY, LSR, ORA, PHA, PHP, PLA, PLP, ROL,
/* 40 */ ROR, RTI, RTS, SBC, STA, STX, STY, SEC, SED, SEI,
/* 50 */ TAX, TAY, TXA, TYA, TSX, TXS,
    XXX = CLC // the mnemonic slot of an opcode that is not an instruction; never shown
};
constexpr uint8_t ACC = ModeAcc, IMP = ModeImp, IMM = ModeImm, ABS = ModeAbs, ZPG = ModeZp,
                  ZPX = ModeZpX, ZPY = ModeZpY, ABX = ModeAbsX, ABY = ModeAbsY, REL = ModeRel,
                  IZX = ModeIndX, IZY = ModeIndY, IND = ModeInd, BAD = ModeBad;
// clang-format on
static_assert(TXS == 55, "mnemonic names follow mn");

// Mnemonic and addressing mode of each opcode of the NMOS 6502; index = opcode. Opcodes outside
// the documented set are BAD and show as data bytes.
// clang-format off
constexpr uint8_t ad[256][2] = {
/*        x0        x1        x2        x3        x4        x5        x6        x7        x8        x9        xA        xB        xC        xD        xE        xF     */
/* 0x */ {BRK,IMP},{ORA,IZX},{XXX,BAD},{XXX,BAD},{XXX,BAD},{ORA,ZPG},{ASL,ZPG},{XXX,BAD},{PHP,IMP},{ORA,IMM},{ASL,ACC},{XXX,BAD},{XXX,BAD},{ORA,ABS},{ASL,ABS},{XXX,BAD},
/* 1x */ {BPL,REL},{ORA,IZY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{ORA,ZPX},{ASL,ZPX},{XXX,BAD},{CLC,IMP},{ORA,ABY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{ORA,ABX},{ASL,ABX},{XXX,BAD},
/* 2x */ {JSR,ABS},{AND,IZX},{XXX,BAD},{XXX,BAD},{BIT,ZPG},{AND,ZPG},{ROL,ZPG},{XXX,BAD},{PLP,IMP},{AND,IMM},{ROL,ACC},{XXX,BAD},{BIT,ABS},{AND,ABS},{ROL,ABS},{XXX,BAD},
/* 3x */ {BMI,REL},{AND,IZY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{AND,ZPX},{ROL,ZPX},{XXX,BAD},{SEC,IMP},{AND,ABY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{AND,ABX},{ROL,ABX},{XXX,BAD},
/* 4x */ {RTI,IMP},{EOR,IZX},{XXX,BAD},{XXX,BAD},{XXX,BAD},{EOR,ZPG},{LSR,ZPG},{XXX,BAD},{PHA,IMP},{EOR,IMM},{LSR,ACC},{XXX,BAD},{JMP,ABS},{EOR,ABS},{LSR,ABS},{XXX,BAD},
/* 5x */ {BVC,REL},{EOR,IZY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{EOR,ZPX},{LSR,ZPX},{XXX,BAD},{CLI,IMP},{EOR,ABY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{EOR,ABX},{LSR,ABX},{XXX,BAD},
/* 6x */ {RTS,IMP},{ADC,IZX},{XXX,BAD},{XXX,BAD},{XXX,BAD},{ADC,ZPG},{ROR,ZPG},{XXX,BAD},{PLA,IMP},{ADC,IMM},{ROR,ACC},{XXX,BAD},{JMP,IND},{ADC,ABS},{ROR,ABS},{XXX,BAD},
/* 7x */ {BVS,REL},{ADC,IZY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{ADC,ZPX},{ROR,ZPX},{XXX,BAD},{SEI,IMP},{ADC,ABY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{ADC,ABX},{ROR,ABX},{XXX,BAD},
/* 8x */ {XXX,BAD},{STA,IZX},{XXX,BAD},{XXX,BAD},{STY,ZPG},{STA,ZPG},{STX,ZPG},{XXX,BAD},{DEY,IMP},{XXX,BAD},{TXA,IMP},{XXX,BAD},{STY,ABS},{STA,ABS},{STX,ABS},{XXX,BAD},
/* 9x */ {BCC,REL},{STA,IZY},{XXX,BAD},{XXX,BAD},{STY,ZPX},{STA,ZPX},{STX,ZPY},{XXX,BAD},{TYA,IMP},{STA,ABY},{TXS,IMP},{XXX,BAD},{XXX,BAD},{STA,ABX},{XXX,BAD},{XXX,BAD},
/* Ax */ {LDY,IMM},{LDA,IZX},{LDX,IMM},{XXX,BAD},{LDY,ZPG},{LDA,ZPG},{LDX,ZPG},{XXX,BAD},{TAY,IMP},{LDA,IMM},{TAX,IMP},{XXX,BAD},{LDY,ABS},{LDA,ABS},{LDX,ABS},{XXX,BAD},
/* Bx */ {BCS,REL},{LDA,IZY},{XXX,BAD},{XXX,BAD},{LDY,ZPX},{LDA,ZPX},{LDX,ZPY},{XXX,BAD},{CLV,IMP},{LDA,ABY},{TSX,IMP},{XXX,BAD},{LDY,ABX},{LDA,ABX},{LDX,ABY},{XXX,BAD},
/* Cx */ {CPY,IMM},{CMP,IZX},{XXX,BAD},{XXX,BAD},{CPY,ZPG},{CMP,ZPG},{DEC,ZPG},{XXX,BAD},{INY,IMP},{CMP,IMM},{DEX,IMP},{XXX,BAD},{CPY,ABS},{CMP,ABS},{DEC,ABS},{XXX,BAD},
/* Dx */ {BNE,REL},{CMP,IZY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{CMP,ZPX},{DEC,ZPX},{XXX,BAD},{CLD,IMP},{CMP,ABY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{CMP,ABX},{DEC,ABX},{XXX,BAD},
/* Ex */ {CPX,IMM},{SBC,IZX},{XXX,BAD},{XXX,BAD},{CPX,ZPG},{SBC,ZPG},{INC,ZPG},{XXX,BAD},{INX,IMP},{SBC,IMM},{NOP,IMP},{XXX,BAD},{CPX,ABS},{SBC,ABS},{INC,ABS},{XXX,BAD},
/* Fx */ {BEQ,REL},{SBC,IZY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{SBC,ZPX},{INC,ZPX},{XXX,BAD},{SED,IMP},{SBC,ABY},{XXX,BAD},{XXX,BAD},{XXX,BAD},{SBC,ABX},{INC,ABX},{XXX,BAD},
};
// clang-format on

constexpr int count_instructions() {
    int n = 0;
    for (const auto &e : ad)
        n += e[1] != ModeBad;
    return n;
}
static_assert(count_instructions() == 151, "the documented NMOS set has 151 opcodes");
static_assert(ad[0x00][0] == BRK && ad[0x00][1] == ModeImp, "brk is one byte");
static_assert(ad[0x6C][0] == JMP && ad[0x6C][1] == ModeInd, "jmp ($nnnn)");
static_assert(ad[0x96][1] == ModeZpY && ad[0xBE][1] == ModeAbsY, "stx/ldx index with y");
static_assert(ad[0xEA][0] == NOP && ad[0x02][1] == ModeBad, "nop, and a gap");

// The table shows the instruction set the core runs: each instruction of the core's list with
// its mnemonic and mode, and no other.
#define OP(code, name, mode, cost, ...)                                                            \
    static_assert(ad[code][0] == name && ad[code][1] == Mode##mode, #name " " #mode);
#define BAD(code) static_assert(ad[code][1] == ModeBad, "unrecognized by the core");
#include "opcodes.inc"
#undef OP
#undef BAD

// Operand format of each addressing mode (the %s is the mn text); index = mode.
constexpr const char *ModeFormat[ModeBad] = {
    "%s a",         // ModeAcc
    "%s",           // ModeImp
    "%s #$%02X",    // ModeImm
    "%s $%04X",     // ModeAbs
    "%s $%02X",     // ModeZp
    "%s $%02X,x",   // ModeZpX
    "%s $%02X,y",   // ModeZpY
    "%s $%04X,x",   // ModeAbsX
    "%s $%04X,y",   // ModeAbsY
    "%s $%04X",     // ModeRel: the branch target
    "%s ($%02X,x)", // ModeIndX
    "%s ($%02X),y", // ModeIndY
    "%s ($%04X)",   // ModeInd
};

// Instruction length in bytes; index = mode.
constexpr uint8_t ModeLength[ModeBad] = {1, 1, 2, 3, 2, 2, 2, 3, 3, 2, 2, 2, 3};

// ---- Disassembler ----

int DAsm(char *text, uint16_t addr) { return DAsmRead(text, addr, Rd6502); }

int DAsmRead(char *text, uint16_t addr, uint8_t (*rd)(uint16_t)) {
    uint8_t op = rd(addr);
    uint8_t mode = ad[op][1];
    if (mode > ModeInd) {
        snprintf(text, DAsmSize, ".db $%02X; <Invalid OPcode>", op);
        return 1;
    }
    unsigned v = 0;
    if (ModeLength[mode] == 3) {
        // High byte first, then low: the order shows where a read moves the VDP's address.
        uint8_t hi = rd(static_cast<uint16_t>(addr + 2));
        v = hi * 256u + rd(static_cast<uint16_t>(addr + 1));
    } else if (ModeLength[mode] == 2) {
        v = rd(static_cast<uint16_t>(addr + 1));
    }
    if (mode == ModeRel) v = (addr + 2 + static_cast<int8_t>(v)) & 0xFFFF;
    snprintf(text, DAsmSize, ModeFormat[mode], mn[ad[op][0]], v);
    return ModeLength[mode];
}
