// Hexadecimal numbers as the programs read them: the command line's trap address, the
// debugger's addresses, the companion programs' addresses and the label files' values. One
// reader with rules for what each of them allows around and among the digits; each caller
// keeps its own range. Header-only, so that the machine, the debugger and the companion
// programs share it without linking one another.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>

enum HexPrefix : unsigned {
    HexPrefix0x = 1,     // "0x" or "0X", taken only when a digit follows it
    HexPrefixDollar = 2, // "$", taken only when a digit follows it
};

struct HexRules {
    unsigned prefixes; // HexPrefix bits: the prefixes allowed before the digits (at most one)
    bool sign;         // leading blanks, then '+' or '-' (a '-' negates, modulo 2^64)
    size_t maxDigits;  // at most this many digits; 0 for any number
    bool whole;        // nothing may follow the digits
    bool saturate;     // beyond 64 bits the value is the largest one, as the C library reads it;
                       // else it keeps its low 64 bits
};

inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The number at the start of the size bytes from text, by rules; false when there are no
// digits, too many, or (whole) anything after them.
inline bool ReadHex(const char *text, size_t size, const HexRules &rules, uint64_t *value) {
    const char *p = text, *end = text + size;
    bool negative = false;
    if (rules.sign) {
        while (p < end && isspace(static_cast<unsigned char>(*p)))
            p++;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    }
    if ((rules.prefixes & HexPrefix0x) && end - p > 2 && p[0] == '0' &&
        (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0)
        p += 2;
    else if ((rules.prefixes & HexPrefixDollar) && end - p > 1 && p[0] == '$' &&
             HexDigit(p[1]) >= 0)
        p += 1;
    const char *digits = p;
    uint64_t v = 0;
    bool over = false;
    for (; p < end && HexDigit(*p) >= 0; p++) {
        over = over || v >> 60;
        v = v << 4 | static_cast<uint64_t>(HexDigit(*p));
    }
    size_t n = static_cast<size_t>(p - digits);
    if (n == 0 || (rules.maxDigits && n > rules.maxDigits) || (rules.whole && p != end))
        return false;
    if (over && rules.saturate)
        v = UINT64_MAX;
    else if (negative)
        v = 0 - v;
    *value = v;
    return true;
}

// Each caller's rules.
// kestrix's --trap: an optional 0x, the digits up to the first other character, any number
// of them (the caller keeps the low 16 bits).
constexpr HexRules HexRulesTrap = {HexPrefix0x, false, 0, false, false};
// The debugger's command arguments, as the C library's %X reads them: leading blanks, a sign,
// an optional 0x, the digits up to the first other character (the caller keeps the low 16 bits).
constexpr HexRules HexRulesDebugger = {HexPrefix0x, true, 0, false, true};
// The companion programs' --org and --trap: an optional 0x or $, one to four digits, nothing
// after them.
constexpr HexRules HexRulesTool = {HexPrefix0x | HexPrefixDollar, false, 4, true, false};
// A label file's $value and the address of an "al" line (the caller takes off the $ or C:): one to
// ten digits, nothing after them (the caller refuses a value beyond 32 bits).
constexpr HexRules HexRulesLabelValue = {0, false, 10, true, false};
// An address argument's digits after its $ or 0x (the caller takes the prefix off): one to
// eight digits, nothing after them (the caller refuses one beyond FFFF).
constexpr HexRules HexRulesLabelAddress = {0, false, 8, true, false};
