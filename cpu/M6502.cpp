// The 6502 core: reset, interrupts, the run loop and the 151 documented NMOS opcodes.
//
// Run6502 keeps the registers in a local Core while it runs, so that the compiler can hold them
// in host registers; they go back to the record before every call that can look at the record
// (Loop6502, Debug6502, Int6502, the unrecognized-opcode report) and are reloaded after it.
// Code bytes, zero-page pointers and stack pulls are read straight from RAM; data operands,
// JMP (abs) targets and vectors are read with Rd6502, and every write and push is a Wr6502.
#include "M6502.h"

#include <cstdio>

#include "tables.h"

M6502 CPU;

namespace {

// The registers and the cycle budget as the run loop holds them.
struct Core {
    uint8_t A, P, X, Y, S;
    uint16_t PC;
    int32_t cycles;
    const uint8_t *ram;
};

} // namespace

// The helpers that take the Core are always inlined: an out-of-line copy would need the
// registers in memory around every call.

[[gnu::always_inline]] static inline void core_load(Core &c, const M6502 *R) {
    c.A = R->A;
    c.P = R->P;
    c.X = R->X;
    c.Y = R->Y;
    c.S = R->S;
    c.PC = R->PC;
    c.cycles = R->CyclesLeft;
    c.ram = RAM;
}

[[gnu::always_inline]] static inline void core_save(const Core &c, M6502 *R) {
    R->A = c.A;
    R->P = c.P;
    R->X = c.X;
    R->Y = c.Y;
    R->S = c.S;
    R->PC = c.PC;
    R->CyclesLeft = c.cycles;
}

// ---- Stack: page 1, S points at the next free byte ----

[[gnu::always_inline]] static inline void push(Core &c, uint8_t v) {
    Wr6502(0x0100 | c.S, v);
    c.S--;
}

[[gnu::always_inline]] static inline uint8_t pull(Core &c) {
    c.S++;
    return c.ram[0x0100 | c.S];
}

// ---- Addressing modes: each reads its operand bytes at PC and returns the address ----

[[gnu::always_inline]] static inline uint8_t imm(Core &c) { return c.ram[c.PC++]; }

[[gnu::always_inline]] static inline uint16_t zp(Core &c) { return c.ram[c.PC++]; }

[[gnu::always_inline]] static inline uint16_t zp_x(Core &c) {
    return static_cast<uint8_t>(c.ram[c.PC++] + c.X);
}

[[gnu::always_inline]] static inline uint16_t zp_y(Core &c) {
    return static_cast<uint8_t>(c.ram[c.PC++] + c.Y);
}

[[gnu::always_inline]] static inline uint16_t abs_(Core &c) {
    uint16_t lo = c.ram[c.PC++];
    uint16_t hi = c.ram[c.PC++];
    return lo | hi << 8;
}

[[gnu::always_inline]] static inline uint16_t abs_x(Core &c) {
    return static_cast<uint16_t>(abs_(c) + c.X);
}

[[gnu::always_inline]] static inline uint16_t abs_y(Core &c) {
    return static_cast<uint16_t>(abs_(c) + c.Y);
}

// A pointer in page zero. The chip increments only the low byte of the pointer address, so a
// pointer at 0xFF takes its high byte from 0x0000.
[[gnu::always_inline]] static inline uint16_t zp_pointer(const Core &c, uint8_t q) {
    uint16_t lo = c.ram[q];
    uint16_t hi = c.ram[static_cast<uint8_t>(q + 1)];
    return lo | hi << 8;
}

[[gnu::always_inline]] static inline uint16_t ind_x(Core &c) {
    return zp_pointer(c, static_cast<uint8_t>(c.ram[c.PC++] + c.X));
}

[[gnu::always_inline]] static inline uint16_t ind_y(Core &c) {
    return static_cast<uint16_t>(zp_pointer(c, c.ram[c.PC++]) + c.Y);
}

// ---- ALU ----

[[gnu::always_inline]] static inline void set_zn(Core &c, uint8_t r) {
    c.P = (c.P & ~(FLAG_N | FLAG_Z)) | ZNTable[r];
}

[[gnu::always_inline]] static inline uint8_t load(Core &c, uint8_t v) {
    set_zn(c, v);
    return v;
}

[[gnu::always_inline]] static inline void ora(Core &c, uint8_t v) { c.A = load(c, c.A | v); }
[[gnu::always_inline]] static inline void and_(Core &c, uint8_t v) { c.A = load(c, c.A & v); }
[[gnu::always_inline]] static inline void eor(Core &c, uint8_t v) { c.A = load(c, c.A ^ v); }

// Decimal-mode addition, digit by digit; N, V and Z keep their values. Returns the new A in the
// low byte and the new P in the high byte.
[[gnu::noinline, gnu::cold]] static uint16_t adc_decimal(uint8_t a, uint8_t v, uint8_t p) {
    uint8_t lo = (a & 0x0F) + (v & 0x0F) + (p & FLAG_C);
    uint8_t hi = (a >> 4) + (v >> 4);
    if (lo > 9) {
        lo += 6;
        hi++;
    }
    if (hi > 9) hi += 6;
    a = (lo & 0x0F) | ((hi << 4) & 0xF0);
    p = (p & ~FLAG_C) | (hi > 15 ? FLAG_C : 0);
    return a | p << 8;
}

// Decimal-mode subtraction, digit by digit with 8-bit wrap; N, V and Z keep their values. The
// borrow into the high digit is bit 4 of the low digit's difference before its correction by 6:
// with an operand digit above 9 the corrected digit no longer shows it. The high digit's borrow
// is then the borrow of the whole binary subtraction, which is the chip's C.
[[gnu::noinline, gnu::cold]] static uint16_t sbc_decimal(uint8_t a, uint8_t v, uint8_t p) {
    uint8_t lo = (a & 0x0F) - (v & 0x0F) - (~p & FLAG_C);
    uint8_t borrow = (lo & 0x10) >> 4;
    if (borrow) lo -= 6;
    uint8_t hi = (a >> 4) - (v >> 4) - borrow;
    if (hi & 0x10) hi -= 6;
    a = (lo & 0x0F) | ((hi << 4) & 0xF0);
    p = (p & ~FLAG_C) | (hi <= 15 ? FLAG_C : 0);
    return a | p << 8;
}

[[gnu::always_inline]] static inline void adc(Core &c, uint8_t v) {
    if (c.P & FLAG_D) {
        uint16_t r = adc_decimal(c.A, v, c.P);
        c.A = r;
        c.P = r >> 8;
        return;
    }
    unsigned sum = c.A + v + (c.P & FLAG_C);
    unsigned overflow = ~(c.A ^ v) & (c.A ^ sum) & 0x80; // same signs in, other sign out
    c.A = sum;
    c.P = (c.P & ~(FLAG_N | FLAG_V | FLAG_Z | FLAG_C)) | overflow >> 1 | sum >> 8 | ZNTable[c.A];
}

[[gnu::always_inline]] static inline void sbc(Core &c, uint8_t v) {
    if (c.P & FLAG_D) {
        uint16_t r = sbc_decimal(c.A, v, c.P);
        c.A = r;
        c.P = r >> 8;
        return;
    }
    unsigned diff = c.A - v - (~c.P & FLAG_C);
    unsigned overflow = (c.A ^ v) & (c.A ^ diff) & 0x80; // signs differ in, A's sign lost
    uint8_t carry = diff <= 0xFF ? FLAG_C : 0;           // no borrow
    c.A = diff;
    c.P = (c.P & ~(FLAG_N | FLAG_V | FLAG_Z | FLAG_C)) | overflow >> 1 | carry | ZNTable[c.A];
}

[[gnu::always_inline]] static inline void compare(Core &c, uint8_t reg, uint8_t v) {
    uint8_t r = reg - v;
    c.P = (c.P & ~(FLAG_N | FLAG_Z | FLAG_C)) | ZNTable[r] | (reg >= v ? FLAG_C : 0);
}

[[gnu::always_inline]] static inline void bit(Core &c, uint8_t v) {
    c.P = (c.P & ~(FLAG_N | FLAG_V | FLAG_Z)) | (v & (FLAG_N | FLAG_V)) | ((c.A & v) ? 0 : FLAG_Z);
}

// Shifts, rotates, increments and decrements return the new value with the flags set.
[[gnu::always_inline]] static inline uint8_t shifted(Core &c, uint8_t r, uint8_t carry) {
    c.P = (c.P & ~(FLAG_N | FLAG_Z | FLAG_C)) | ZNTable[r] | carry;
    return r;
}

[[gnu::always_inline]] static inline uint8_t asl(Core &c, uint8_t v) {
    return shifted(c, v << 1, v >> 7);
}
[[gnu::always_inline]] static inline uint8_t lsr(Core &c, uint8_t v) {
    return shifted(c, v >> 1, v & 1);
}
[[gnu::always_inline]] static inline uint8_t rol(Core &c, uint8_t v) {
    return shifted(c, v << 1 | (c.P & FLAG_C), v >> 7);
}
[[gnu::always_inline]] static inline uint8_t ror(Core &c, uint8_t v) {
    return shifted(c, v >> 1 | (c.P & FLAG_C) << 7, v & 1);
}
[[gnu::always_inline]] static inline uint8_t inc(Core &c, uint8_t v) { return load(c, v + 1); }
[[gnu::always_inline]] static inline uint8_t dec(Core &c, uint8_t v) { return load(c, v - 1); }

// A read-modify-write instruction: one read and one write of the new value.
[[gnu::always_inline]] static inline void modify(Core &c, uint16_t ea,
                                                 uint8_t (*op)(Core &, uint8_t)) {
    uint8_t v = op(c, Rd6502(ea));
    Wr6502(ea, v);
}

// The offset byte follows the opcode; a taken branch costs one cycle more.
[[gnu::always_inline]] static inline void branch(Core &c, bool taken) {
    if (taken) {
        c.PC = c.PC + 1 + static_cast<int8_t>(c.ram[c.PC]);
        c.cycles--;
    } else {
        c.PC++;
    }
}

// A 16-bit vector, low byte first.
static inline uint16_t vector(uint16_t addr) {
    uint16_t lo = Rd6502(addr);
    uint16_t hi = Rd6502(addr + 1);
    return lo | hi << 8;
}

// ---- Entry points ----

void Reset6502(M6502 *R) {
    R->A = R->X = R->Y = 0;
    R->P = FLAG_R | FLAG_Z;
    R->S = 0xFF;
    R->PC = vector(0xFFFC);
    R->CyclesLeft = R->LoopPeriod;
}

void Int6502(M6502 *R, uint8_t code) {
    if (code != IntNmi && (code != IntIrq || (R->P & FLAG_I))) return; // a masked IRQ is lost
    R->CyclesLeft -= 7;
    Wr6502(0x0100 | R->S--, R->PC >> 8);
    Wr6502(0x0100 | R->S--, R->PC & 0xFF);
    Wr6502(0x0100 | R->S--, R->P & ~FLAG_B);
    R->P &= ~FLAG_D;
    uint16_t vec = 0xFFFA;
    if (code == IntIrq) {
        R->P |= FLAG_I;
        vec = 0xFFFE;
    }
    R->PC = vector(vec);
}

// The calls the loop makes once a period, while tracing or for a bad opcode stay out of line,
// so that the loop stays small enough for the memory callbacks to be inlined into it.

[[gnu::noinline, gnu::cold]] static void report_bad_op(const M6502 *R) {
    uint16_t at = R->PC - 1;
    printf("[M6502 %lX] Unrecognized instruction: $%02X at PC=$%04X\n",
           static_cast<unsigned long>(R->UserTag), RAM[at], at);
}

// The end of a period: the machine's turn, the new budget, then the interrupt it asks for.
// False when the run is to end.
[[gnu::noinline]] static bool end_period(M6502 *R) {
    uint8_t code = Loop6502(R);
    R->CyclesLeft = R->LoopPeriod;
    if (code == IntQuit) return false;
    if (code != IntNone) Int6502(R, code);
    return true;
}

[[gnu::noinline]] static uint8_t debug_stop(M6502 *R) { return Debug6502(R); }

// The cut budget of one cycle below runs out after any instruction, as none costs less than 2.
constexpr bool every_cost_at_least_two() {
    for (uint8_t cost : Cycles)
        if (cost < 2) return false;
    return true;
}
static_assert(every_cost_at_least_two(), "an instruction of 1 cycle would not end a cut budget");

// Per instruction the loop tests only the budget and the trap address. While TraceOn is set
// the budget is cut to one cycle, so that every instruction ends in the slow path, which gives
// back the real budget and makes the debugger stop before the next instruction. The budget
// test at the top of the loop is the one after the previous instruction; the first
// instruction starts at the trap test.
[[gnu::noinline]] uint16_t Run6502(M6502 *R) {
    Core c;
    core_load(c, R);
    uint16_t trap = R->TrapAddr;
    int32_t held = 0;      // the real budget while it is cut
    bool stepping = false; // the budget is cut to one cycle
    uint8_t op;
    goto stop;

    for (;;) {
        if (c.cycles <= 0) {
            if (stepping) {
                c.cycles += held - 1; // the cut budget was 1
                stepping = false;
            }
            if (c.cycles <= 0) {
                core_save(c, R);
                if (!end_period(R)) return R->PC;
                core_load(c, R);
                trap = R->TrapAddr;
            }
        stop: // the trap, then the debugger while tracing
            if (c.PC == trap) R->TraceOn = 1;
            if (R->TraceOn) {
                core_save(c, R);
                if (!debug_stop(R)) return R->PC;
                core_load(c, R);
                trap = R->TrapAddr;
                if (R->TraceOn) {
                    held = c.cycles;
                    c.cycles = 1; // every instruction costs at least 2
                    stepping = true;
                }
            }
            goto execute;
        }
        if (c.PC == trap) goto stop;

    execute:
        op = c.ram[c.PC++];
        c.cycles -= Cycles[op];

        switch (op) {
        // ---- Loads ----
        case 0xA9: // LDA #imm
            c.A = load(c, imm(c));
            break;
        case 0xA5: // LDA zp
            c.A = load(c, Rd6502(zp(c)));
            break;
        case 0xB5: // LDA zp,X
            c.A = load(c, Rd6502(zp_x(c)));
            break;
        case 0xAD: // LDA abs
            c.A = load(c, Rd6502(abs_(c)));
            break;
        case 0xBD: // LDA abs,X
            c.A = load(c, Rd6502(abs_x(c)));
            break;
        case 0xB9: // LDA abs,Y
            c.A = load(c, Rd6502(abs_y(c)));
            break;
        case 0xA1: // LDA (zp,X)
            c.A = load(c, Rd6502(ind_x(c)));
            break;
        case 0xB1: // LDA (zp),Y
            c.A = load(c, Rd6502(ind_y(c)));
            break;
        case 0xA2: // LDX #imm
            c.X = load(c, imm(c));
            break;
        case 0xA6: // LDX zp
            c.X = load(c, Rd6502(zp(c)));
            break;
        case 0xB6: // LDX zp,Y
            c.X = load(c, Rd6502(zp_y(c)));
            break;
        case 0xAE: // LDX abs
            c.X = load(c, Rd6502(abs_(c)));
            break;
        case 0xBE: // LDX abs,Y
            c.X = load(c, Rd6502(abs_y(c)));
            break;
        case 0xA0: // LDY #imm
            c.Y = load(c, imm(c));
            break;
        case 0xA4: // LDY zp
            c.Y = load(c, Rd6502(zp(c)));
            break;
        case 0xB4: // LDY zp,X
            c.Y = load(c, Rd6502(zp_x(c)));
            break;
        case 0xAC: // LDY abs
            c.Y = load(c, Rd6502(abs_(c)));
            break;
        case 0xBC: // LDY abs,X
            c.Y = load(c, Rd6502(abs_x(c)));
            break;

        // ---- Stores ----
        case 0x85: // STA zp
            Wr6502(zp(c), c.A);
            break;
        case 0x95: // STA zp,X
            Wr6502(zp_x(c), c.A);
            break;
        case 0x8D: // STA abs
            Wr6502(abs_(c), c.A);
            break;
        case 0x9D: // STA abs,X
            Wr6502(abs_x(c), c.A);
            break;
        case 0x99: // STA abs,Y
            Wr6502(abs_y(c), c.A);
            break;
        case 0x81: // STA (zp,X)
            Wr6502(ind_x(c), c.A);
            break;
        case 0x91: // STA (zp),Y
            Wr6502(ind_y(c), c.A);
            break;
        case 0x86: // STX zp
            Wr6502(zp(c), c.X);
            break;
        case 0x96: // STX zp,Y
            Wr6502(zp_y(c), c.X);
            break;
        case 0x8E: // STX abs
            Wr6502(abs_(c), c.X);
            break;
        case 0x84: // STY zp
            Wr6502(zp(c), c.Y);
            break;
        case 0x94: // STY zp,X
            Wr6502(zp_x(c), c.Y);
            break;
        case 0x8C: // STY abs
            Wr6502(abs_(c), c.Y);
            break;

        // ---- Logic ----
        case 0x09: // ORA #imm
            ora(c, imm(c));
            break;
        case 0x05: // ORA zp
            ora(c, Rd6502(zp(c)));
            break;
        case 0x15: // ORA zp,X
            ora(c, Rd6502(zp_x(c)));
            break;
        case 0x0D: // ORA abs
            ora(c, Rd6502(abs_(c)));
            break;
        case 0x1D: // ORA abs,X
            ora(c, Rd6502(abs_x(c)));
            break;
        case 0x19: // ORA abs,Y
            ora(c, Rd6502(abs_y(c)));
            break;
        case 0x01: // ORA (zp,X)
            ora(c, Rd6502(ind_x(c)));
            break;
        case 0x11: // ORA (zp),Y
            ora(c, Rd6502(ind_y(c)));
            break;
        case 0x29: // AND #imm
            and_(c, imm(c));
            break;
        case 0x25: // AND zp
            and_(c, Rd6502(zp(c)));
            break;
        case 0x35: // AND zp,X
            and_(c, Rd6502(zp_x(c)));
            break;
        case 0x2D: // AND abs
            and_(c, Rd6502(abs_(c)));
            break;
        case 0x3D: // AND abs,X
            and_(c, Rd6502(abs_x(c)));
            break;
        case 0x39: // AND abs,Y
            and_(c, Rd6502(abs_y(c)));
            break;
        case 0x21: // AND (zp,X)
            and_(c, Rd6502(ind_x(c)));
            break;
        case 0x31: // AND (zp),Y
            and_(c, Rd6502(ind_y(c)));
            break;
        case 0x49: // EOR #imm
            eor(c, imm(c));
            break;
        case 0x45: // EOR zp
            eor(c, Rd6502(zp(c)));
            break;
        case 0x55: // EOR zp,X
            eor(c, Rd6502(zp_x(c)));
            break;
        case 0x4D: // EOR abs
            eor(c, Rd6502(abs_(c)));
            break;
        case 0x5D: // EOR abs,X
            eor(c, Rd6502(abs_x(c)));
            break;
        case 0x59: // EOR abs,Y
            eor(c, Rd6502(abs_y(c)));
            break;
        case 0x41: // EOR (zp,X)
            eor(c, Rd6502(ind_x(c)));
            break;
        case 0x51: // EOR (zp),Y
            eor(c, Rd6502(ind_y(c)));
            break;

        // ---- Arithmetic ----
        case 0x69: // ADC #imm
            adc(c, imm(c));
            break;
        case 0x65: // ADC zp
            adc(c, Rd6502(zp(c)));
            break;
        case 0x75: // ADC zp,X
            adc(c, Rd6502(zp_x(c)));
            break;
        case 0x6D: // ADC abs
            adc(c, Rd6502(abs_(c)));
            break;
        case 0x7D: // ADC abs,X
            adc(c, Rd6502(abs_x(c)));
            break;
        case 0x79: // ADC abs,Y
            adc(c, Rd6502(abs_y(c)));
            break;
        case 0x61: // ADC (zp,X)
            adc(c, Rd6502(ind_x(c)));
            break;
        case 0x71: // ADC (zp),Y
            adc(c, Rd6502(ind_y(c)));
            break;
        case 0xE9: // SBC #imm
            sbc(c, imm(c));
            break;
        case 0xE5: // SBC zp
            sbc(c, Rd6502(zp(c)));
            break;
        case 0xF5: // SBC zp,X
            sbc(c, Rd6502(zp_x(c)));
            break;
        case 0xED: // SBC abs
            sbc(c, Rd6502(abs_(c)));
            break;
        case 0xFD: // SBC abs,X
            sbc(c, Rd6502(abs_x(c)));
            break;
        case 0xF9: // SBC abs,Y
            sbc(c, Rd6502(abs_y(c)));
            break;
        case 0xE1: // SBC (zp,X)
            sbc(c, Rd6502(ind_x(c)));
            break;
        case 0xF1: // SBC (zp),Y
            sbc(c, Rd6502(ind_y(c)));
            break;

        // ---- Compares and bit test ----
        case 0xC9: // CMP #imm
            compare(c, c.A, imm(c));
            break;
        case 0xC5: // CMP zp
            compare(c, c.A, Rd6502(zp(c)));
            break;
        case 0xD5: // CMP zp,X
            compare(c, c.A, Rd6502(zp_x(c)));
            break;
        case 0xCD: // CMP abs
            compare(c, c.A, Rd6502(abs_(c)));
            break;
        case 0xDD: // CMP abs,X
            compare(c, c.A, Rd6502(abs_x(c)));
            break;
        case 0xD9: // CMP abs,Y
            compare(c, c.A, Rd6502(abs_y(c)));
            break;
        case 0xC1: // CMP (zp,X)
            compare(c, c.A, Rd6502(ind_x(c)));
            break;
        case 0xD1: // CMP (zp),Y
            compare(c, c.A, Rd6502(ind_y(c)));
            break;
        case 0xE0: // CPX #imm
            compare(c, c.X, imm(c));
            break;
        case 0xE4: // CPX zp
            compare(c, c.X, Rd6502(zp(c)));
            break;
        case 0xEC: // CPX abs
            compare(c, c.X, Rd6502(abs_(c)));
            break;
        case 0xC0: // CPY #imm
            compare(c, c.Y, imm(c));
            break;
        case 0xC4: // CPY zp
            compare(c, c.Y, Rd6502(zp(c)));
            break;
        case 0xCC: // CPY abs
            compare(c, c.Y, Rd6502(abs_(c)));
            break;
        case 0x24: // BIT zp
            bit(c, Rd6502(zp(c)));
            break;
        case 0x2C: // BIT abs
            bit(c, Rd6502(abs_(c)));
            break;

        // ---- Shifts and rotates ----
        case 0x0A: // ASL A
            c.A = asl(c, c.A);
            break;
        case 0x06: // ASL zp
            modify(c, zp(c), asl);
            break;
        case 0x16: // ASL zp,X
            modify(c, zp_x(c), asl);
            break;
        case 0x0E: // ASL abs
            modify(c, abs_(c), asl);
            break;
        case 0x1E: // ASL abs,X
            modify(c, abs_x(c), asl);
            break;
        case 0x4A: // LSR A
            c.A = lsr(c, c.A);
            break;
        case 0x46: // LSR zp
            modify(c, zp(c), lsr);
            break;
        case 0x56: // LSR zp,X
            modify(c, zp_x(c), lsr);
            break;
        case 0x4E: // LSR abs
            modify(c, abs_(c), lsr);
            break;
        case 0x5E: // LSR abs,X
            modify(c, abs_x(c), lsr);
            break;
        case 0x2A: // ROL A
            c.A = rol(c, c.A);
            break;
        case 0x26: // ROL zp
            modify(c, zp(c), rol);
            break;
        case 0x36: // ROL zp,X
            modify(c, zp_x(c), rol);
            break;
        case 0x2E: // ROL abs
            modify(c, abs_(c), rol);
            break;
        case 0x3E: // ROL abs,X
            modify(c, abs_x(c), rol);
            break;
        case 0x6A: // ROR A
            c.A = ror(c, c.A);
            break;
        case 0x66: // ROR zp
            modify(c, zp(c), ror);
            break;
        case 0x76: // ROR zp,X
            modify(c, zp_x(c), ror);
            break;
        case 0x6E: // ROR abs
            modify(c, abs_(c), ror);
            break;
        case 0x7E: // ROR abs,X
            modify(c, abs_x(c), ror);
            break;

        // ---- Increments and decrements ----
        case 0xE6: // INC zp
            modify(c, zp(c), inc);
            break;
        case 0xF6: // INC zp,X
            modify(c, zp_x(c), inc);
            break;
        case 0xEE: // INC abs
            modify(c, abs_(c), inc);
            break;
        case 0xFE: // INC abs,X
            modify(c, abs_x(c), inc);
            break;
        case 0xC6: // DEC zp
            modify(c, zp(c), dec);
            break;
        case 0xD6: // DEC zp,X
            modify(c, zp_x(c), dec);
            break;
        case 0xCE: // DEC abs
            modify(c, abs_(c), dec);
            break;
        case 0xDE: // DEC abs,X
            modify(c, abs_x(c), dec);
            break;
        case 0xE8: // INX
            c.X = inc(c, c.X);
            break;
        case 0xC8: // INY
            c.Y = inc(c, c.Y);
            break;
        case 0xCA: // DEX
            c.X = dec(c, c.X);
            break;
        case 0x88: // DEY
            c.Y = dec(c, c.Y);
            break;

        // ---- Transfers ----
        case 0xAA: // TAX
            c.X = load(c, c.A);
            break;
        case 0xA8: // TAY
            c.Y = load(c, c.A);
            break;
        case 0x8A: // TXA
            c.A = load(c, c.X);
            break;
        case 0x98: // TYA
            c.A = load(c, c.Y);
            break;
        case 0xBA: // TSX
            c.X = load(c, c.S);
            break;
        case 0x9A: // TXS
            c.S = c.X;
            break;

        // ---- Stack ----
        case 0x48: // PHA
            push(c, c.A);
            break;
        case 0x08: // PHP: the pushed copy has B and bit 5 set, as the chip pushes it
            push(c, c.P | FLAG_B | FLAG_R);
            break;
        case 0x68: // PLA
            c.A = load(c, pull(c));
            break;
        case 0x28: // PLP
            c.P = pull(c) | FLAG_R;
            break;

        // ---- Flags ----
        case 0x18: // CLC
            c.P &= ~FLAG_C;
            break;
        case 0x38: // SEC
            c.P |= FLAG_C;
            break;
        case 0x58: // CLI: takes no interrupt by itself; requests come from Loop6502
            c.P &= ~FLAG_I;
            break;
        case 0x78: // SEI
            c.P |= FLAG_I;
            break;
        case 0xD8: // CLD
            c.P &= ~FLAG_D;
            break;
        case 0xF8: // SED
            c.P |= FLAG_D;
            break;
        case 0xB8: // CLV
            c.P &= ~FLAG_V;
            break;

        // ---- Branches ----
        case 0x10: // BPL rel
            branch(c, !(c.P & FLAG_N));
            break;
        case 0x30: // BMI rel
            branch(c, c.P & FLAG_N);
            break;
        case 0x50: // BVC rel
            branch(c, !(c.P & FLAG_V));
            break;
        case 0x70: // BVS rel
            branch(c, c.P & FLAG_V);
            break;
        case 0x90: // BCC rel
            branch(c, !(c.P & FLAG_C));
            break;
        case 0xB0: // BCS rel
            branch(c, c.P & FLAG_C);
            break;
        case 0xD0: // BNE rel
            branch(c, !(c.P & FLAG_Z));
            break;
        case 0xF0: // BEQ rel
            branch(c, c.P & FLAG_Z);
            break;

        // ---- Jumps, calls and returns ----
        case 0x4C: // JMP abs
            c.PC = abs_(c);
            break;
        case 0x6C: { // JMP (abs): the pointer's high byte comes from the same page
            uint16_t a = abs_(c);
            uint16_t lo = Rd6502(a);
            uint16_t hi = Rd6502((a & 0xFF00) | ((a + 1) & 0x00FF));
            c.PC = lo | hi << 8;
            break;
        }
        case 0x20: { // JSR abs: pushes the address of its own last byte, then reads that byte
            uint16_t lo = c.ram[c.PC++];
            push(c, c.PC >> 8);
            push(c, c.PC & 0xFF);
            uint16_t hi = c.ram[c.PC];
            c.PC = lo | hi << 8;
            break;
        }
        case 0x60: { // RTS
            uint16_t lo = pull(c);
            uint16_t hi = pull(c);
            c.PC = (lo | hi << 8) + 1;
            break;
        }
        case 0x40: { // RTI
            c.P = pull(c) | FLAG_R;
            uint16_t lo = pull(c);
            uint16_t hi = pull(c);
            c.PC = lo | hi << 8;
            break;
        }
        case 0x00: // BRK: skips the byte after it; B is set only in the pushed copy of P
            c.PC++;
            push(c, c.PC >> 8);
            push(c, c.PC & 0xFF);
            push(c, c.P | FLAG_B);
            c.P = (c.P | FLAG_I) & ~FLAG_D;
            c.PC = vector(0xFFFE);
            break;

        case 0xEA: // NOP
            break;

        // ---- Unrecognized: one byte, no effect but the cycles ----
        // clang-format off
        case 0x02: case 0x03: case 0x04: case 0x07: case 0x0B: case 0x0C: case 0x0F: case 0x12:
        case 0x13: case 0x14: case 0x17: case 0x1A: case 0x1B: case 0x1C: case 0x1F: case 0x22:
        case 0x23: case 0x27: case 0x2B: case 0x2F: case 0x32: case 0x33: case 0x34: case 0x37:
        case 0x3A: case 0x3B: case 0x3C: case 0x3F: case 0x42: case 0x43: case 0x44: case 0x47:
        case 0x4B: case 0x4F: case 0x52: case 0x53: case 0x54: case 0x57: case 0x5A: case 0x5B:
        case 0x5C: case 0x5F: case 0x62: case 0x63: case 0x64: case 0x67: case 0x6B: case 0x6F:
        case 0x72: case 0x73: case 0x74: case 0x77: case 0x7A: case 0x7B: case 0x7C: case 0x7F:
        case 0x80: case 0x82: case 0x83: case 0x87: case 0x89: case 0x8B: case 0x8F: case 0x92:
        case 0x93: case 0x97: case 0x9B: case 0x9C: case 0x9E: case 0x9F: case 0xA3: case 0xA7:
        case 0xAB: case 0xAF: case 0xB2: case 0xB3: case 0xB7: case 0xBB: case 0xBF: case 0xC2:
        case 0xC3: case 0xC7: case 0xCB: case 0xCF: case 0xD2: case 0xD3: case 0xD4: case 0xD7:
        case 0xDA: case 0xDB: case 0xDC: case 0xDF: case 0xE2: case 0xE3: case 0xE7: case 0xEB:
        case 0xEF: case 0xF2: case 0xF3: case 0xF4: case 0xF7: case 0xFA: case 0xFB: case 0xFC:
        case 0xFF:
            // clang-format on
            if (R->ReportBadOps) {
                core_save(c, R);
                report_bad_op(R);
                core_load(c, R);
            }
            break;
        }
    }
}
