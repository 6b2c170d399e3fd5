// What the inspection tools (profile, coverage, lint) need to know of each opcode: whether the
// core recognises it, its length and its addressing mode, made at compile time from the core's
// instruction list (cpu/opcodes.inc), so the instruction set is spelled out in one place.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

namespace opinfo {

enum Mode : uint8_t { Imp, Acc, Imm, Zp, ZpX, ZpY, Abs, AbsX, AbsY, IndX, IndY, Ind, Rel, Bad };

struct Entry {
    uint8_t code;
    const char *name; // mnemonic; null for an opcode the core does not recognise
    Mode mode;
};

constexpr Entry List[] = {
#define OP(code, name, mode, cost, ...) {code, #name, mode},
#define BAD(code) {code, nullptr, Bad},
#include "opcodes.inc"
#undef OP
#undef BAD
};
static_assert(sizeof List / sizeof List[0] == 256, "the list covers every opcode");

// Instruction length in bytes; index = Mode (an unrecognised opcode is one byte).
constexpr uint8_t ModeLength[] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 2, 2, 3, 2, 1};

constexpr std::array<Entry, 256> by_code() {
    std::array<Entry, 256> t{};
    for (const Entry &e : List)
        t[e.code] = e;
    return t;
}
constexpr std::array<Entry, 256> Table = by_code(); // index = opcode

constexpr bool same(const char *a, const char *b) {
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}

// Whether each opcode is one of the mnemonics named; index = opcode. Made at compile time, so
// that a look-up costs one load.
template <size_t N> constexpr std::array<bool, 256> of_mnemonics(const char *const (&names)[N]) {
    std::array<bool, 256> t{};
    for (const Entry &e : List)
        for (const char *n : names)
            if (e.name && same(e.name, n)) t[e.code] = true;
    return t;
}

inline bool Known(uint8_t op) { return Table[op].name != nullptr; }
inline uint8_t Length(uint8_t op) { return ModeLength[Table[op].mode]; }
inline Mode ModeOf(uint8_t op) { return Table[op].mode; }
inline bool Is(uint8_t op, const char *name) {
    return Table[op].name && strcmp(Table[op].name, name) == 0;
}

static_assert(Table[0x20].mode == Abs && Table[0x60].mode == Imp, "JSR abs, RTS");
static_assert(Table[0xD0].mode == Rel && Table[0x02].mode == Bad, "BNE rel, $02 unrecognised");
static_assert(ModeLength[Abs] == 3 && ModeLength[Rel] == 2 && ModeLength[Imp] == 1);

// Opcodes the tools look for by value.
constexpr uint8_t OP_BRK = 0x00, OP_JSR = 0x20, OP_RTI = 0x40, OP_RTS = 0x60, OP_JMP = 0x4C;
static_assert(Table[OP_BRK].mode == Imp && Table[OP_JSR].mode == Abs && Table[OP_JMP].mode == Abs &&
              Table[OP_RTI].mode == Imp);

} // namespace opinfo
