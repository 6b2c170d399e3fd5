// The built-in debugger: the one-line disassembler DAsm and the interactive stop Debug6502.
// Every byte either of them reads from CPU memory goes through Rd6502, the CPU's own read path,
// so looking at the I/O ranges moves the VDP's read address and clears its status flags exactly
// as the console's code would. Video memory is read straight from VRAM, without the ports.
#include "Debug.h"

#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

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

constexpr int DAsmSize = 26; // the longest line, the invalid-opcode one, and its NUL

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

// ---- Debugger ----

static const char FA[] = "NVRBDIZC"; // status flag letters, bit 7 down to bit 0

constexpr int LineSize = 50; // a command line holds at most 49 characters

static const char *const DebugHelp[] = {
    "\n***** Built-in 6502 Debugger Commands *****",
    "<CR>       : Break at the next instruction",
    "= <addr>   : Break at addr",
    "+ <offset> : Break at PC + offset",
    "c          : Continue without break",
    "j <addr>   : Continue from addr",
    "m <addr>   : Memory dump at addr",
    "s <addr>   : VDP Memory dump at addr",
    "x          : Show VDP registers",
    "d <addr>   : Disassembly at addr",
    "v          : Show interrupt vectors",
    "?,h        : Show this help text",
    "q          : Exit 6502 emulation",
};

// Addresses that the dump and disassembly commands continue from within one stop. An "m" or "s"
// without an address, before any address was given in the stop, starts at 0000; "d" without
// one starts at PC.
struct DebugStop {
    uint16_t mem;  // next "m" dump
    uint16_t vram; // next "s" dump (kept to the VRAM's 14 bits)
    uint16_t dasm; // next "d" listing
};

static void show_state(const M6502 *R) {
    char text[DAsmSize];
    DAsm(text, R->PC);
    printf("A:%02X  P:%02X  X:%02X  Y:%02X  S:%04X  PC:%04X  Flags:[", R->A, R->P, R->X, R->Y,
           0x100 + R->S, R->PC);
    for (int bit = 7; bit >= 0; bit--)
        putchar((R->P >> bit) & 1 ? FA[7 - bit] : '.');
    printf("]\n");
    // Read in display order: the opcode, then the stack from its top.
    uint8_t op = Rd6502(R->PC);
    uint8_t s1 = Rd6502(0x100 + ((R->S + 1) & 0xFF));
    uint8_t s2 = Rd6502(0x100 + ((R->S + 2) & 0xFF));
    uint8_t s3 = Rd6502(0x100 + ((R->S + 3) & 0xFF));
    printf("AT PC: [%02X - %s]   AT SP: [%02X %02X %02X]\n", op, text, s1, s2, s3);
}

// Drops what is left of a line that was longer than the buffer.
static void drop_rest_of_line() {
    int c;
    do
        c = getchar();
    while (c != EOF && c != '\n');
}

// Prompts and reads one command line into line, cut at its first control or non-ASCII byte
// and upper-cased. At a terminal, keys typed while the machine ran are thrown away first, so
// that a stray Enter cannot step the CPU; from a pipe or a file every line is a command.
// Returns 0 at the end of input or on a read error.
static int read_command(char *line) {
    printf("\n[Command,'?']-> ");
    fflush(stdout);
    if (isatty(fileno(stdin))) {
        tcflush(fileno(stdin), TCIFLUSH);
        __fpurge(stdin);
    }
    if (!fgets(line, LineSize, stdin)) {
        clearerr(stdin); // the next stop tries again
        return 0;
    }
    if (!strchr(line, '\n')) drop_rest_of_line();
    for (char *p = line;; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x80) {
            *p = 0;
            return 1;
        }
        *p = static_cast<char>(toupper(c));
    }
}

// A 16-bit hexadecimal argument; on no number the target keeps its value.
static void read_address(const char *arg, uint16_t *target) { sscanf(arg, "%hX", target); }

static uint8_t read_cpu(uint16_t addr) { return Rd6502(addr); }
static uint8_t read_vram(uint16_t addr) { return VRAM[addr & VRAMMask]; }

// 256 bytes as 16 lines of hex and characters, from *addr; the address wraps within mask and
// ends 256 bytes on. Each byte is read once for the hex column, once for the printable test
// and once more when it is printed as itself, as the console's ports see it.
static void dump(uint16_t *addr, uint16_t mask, uint8_t (*rd)(uint16_t)) {
    uint16_t a = *addr & mask;
    printf("\n");
    for (int row = 0; row < 16; row++, a = (a + 16) & mask) {
        printf("%04X: ", a);
        for (int i = 0; i < 16; i++)
            printf("%02X ", rd((a + i) & mask));
        printf(" | ");
        for (int i = 0; i < 16; i++) {
            uint8_t c = rd((a + i) & mask);
            putchar(c >= 0x20 && c <= 0x7E ? rd((a + i) & mask) : '.');
        }
        putchar('\n');
    }
    *addr = a;
}

static void show_vdp_registers() {
    printf("\nVDP registers:\n");
    for (int i = 0; i < 8; i++)
        printf("VDP[%01x] = %02x\n", i, VDP[i]);
}

static void disassemble(uint16_t *addr) {
    char text[DAsmSize];
    printf("\n");
    for (int i = 0; i < 16; i++) {
        int len = DAsm(text, *addr);
        printf("%04X: %s\n", *addr, text);
        *addr = static_cast<uint16_t>(*addr + len);
    }
}

static uint16_t read_word(uint16_t addr) {
    uint8_t lo = Rd6502(addr);
    return static_cast<uint16_t>(lo | Rd6502(static_cast<uint16_t>(addr + 1)) << 8);
}

static void show_vectors() {
    printf("\n6502 Interrupt Vectors:\n");
    printf("[$FFFC] INIT: $%04X\n", read_word(0xFFFC));
    printf("[$FFFE] IRQ:  $%04X\n", read_word(0xFFFE));
    printf("[$FFFA] NMI:  $%04X\n", read_word(0xFFFA));
}

static void show_help() {
    for (const char *line : DebugHelp)
        printf("%s\n", line);
}

static uint8_t resume(M6502 *R, uint16_t trap) {
    R->TrapAddr = trap;
    R->TraceOn = 0;
    return 1;
}

// Carries out one command line. Returns the stop's result (1 go on, 0 end the run), or -1 to
// prompt again.
static int run_command(M6502 *R, const char *line, DebugStop *st) {
    const char *arg = line + 1;
    switch (line[0]) {
    case 0: return 1; // TraceOn stays set: one instruction, then the next stop
    case '=':
        if (!*arg) return -1;
        read_address(arg, &R->TrapAddr);
        return resume(R, R->TrapAddr);
    case '+':
        if (!*arg) return -1;
        read_address(arg, &R->TrapAddr);
        return resume(R, static_cast<uint16_t>(R->TrapAddr + R->PC));
    case 'C': return resume(R, 0xFFFF);
    case 'J':
        if (!*arg) return -1;
        read_address(arg, &R->PC);
        return resume(R, R->TrapAddr);
    case 'M':
        if (*arg) read_address(arg, &st->mem);
        dump(&st->mem, 0xFFFF, read_cpu);
        return -1;
    case 'S':
        if (*arg) read_address(arg, &st->vram);
        dump(&st->vram, VRAMMask, read_vram);
        return -1;
    case 'X': show_vdp_registers(); return -1;
    case 'D':
        if (*arg)
            read_address(arg, &st->dasm);
        else
            st->dasm = R->PC;
        disassemble(&st->dasm);
        return -1;
    case 'V': show_vectors(); return -1;
    case '?':
    case 'H': show_help(); return -1;
    case 'Q': return 0;
    default: return -1;
    }
}

// Weak, so that a program without a console (the headless runner) can supply its own stop and
// still use the disassembler beside it.
[[gnu::weak]] uint8_t Debug6502(M6502 *R) {
    char line[LineSize];
    DebugStop st = {0x0000, 0x0000, R->PC};
    show_state(R);
    for (;;) {
        // End of input resumes as "c" does: a script that runs out lets the machine run on
        // instead of stopping it at every instruction with nobody to answer.
        if (!read_command(line)) {
            printf("\n");
            return resume(R, 0xFFFF);
        }
        int result = run_command(R, line, &st);
        if (result >= 0) return static_cast<uint8_t>(result);
    }
}
