// The built-in debugger: the interactive stop Debug6502, over the disassembler DAsm (dasm.cpp).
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

#include "hexnum.h"
#include "zenbo.h"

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

// Reads one line of standard input, up to and including its line break: its first
// LineSize - 1 bytes go into line, the rest is dropped. Every byte up to the line break belongs
// to the line, a NUL too, so the next line is never taken for the rest of this one. Returns 0
// when input ended, or failed, before a byte of the line.
static int read_line(char *line) {
    int n = 0, c;
    bool got = false;
    while ((c = getchar()) != EOF) {
        got = true;
        if (c == '\n') break;
        if (n < LineSize - 1) line[n++] = static_cast<char>(c);
    }
    line[n] = 0;
    if (c == EOF) clearerr(stdin); // the next stop tries again
    return got;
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
    if (!read_line(line)) return 0;
    for (char *p = line;; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x80) {
            *p = 0;
            return 1;
        }
        *p = static_cast<char>(toupper(c));
    }
}

// A 16-bit hexadecimal argument, its low 16 bits; on no number the target keeps its value.
static void read_address(const char *arg, uint16_t *target) {
    uint64_t v;
    if (ReadHex(arg, strlen(arg), HexRulesDebugger, &v)) *target = static_cast<uint16_t>(v);
}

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

uint8_t Debug6502(M6502 *R) {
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
