// The hexadecimal reader under each of its callers' rules: what kestrix's --trap, the
// debugger's arguments, the companion programs' addresses and the label files accept and
// refuse, and the value each keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hexnum.h"

namespace {

struct HexCase {
    const char *rules;
    std::string text;
    bool accepted;
    uint64_t value; // when accepted
};

const HexRules *rules_named(const std::string &name) {
    if (name == "trap") return &HexRulesTrap;
    if (name == "debugger") return &HexRulesDebugger;
    if (name == "tool") return &HexRulesTool;
    if (name == "label value") return &HexRulesLabelValue;
    return &HexRulesLabelAddress;
}

const HexCase Cases[] = {
    // kestrix --trap: 0x optional, trailing text ignored, any length (low 16 bits kept).
    {"trap", "8000", true, 0x8000},
    {"trap", "0x8000", true, 0x8000},
    {"trap", "0XbeeF", true, 0xBEEF},
    {"trap", "12g", true, 0x12},
    {"trap", "0x", true, 0},
    {"trap", "0xg", true, 0},
    {"trap", "123456789ABCDEF01234", true, 0x56789ABCDEF01234},
    {"trap", "", false, 0},
    {"trap", "g1", false, 0},
    {"trap", "$80", false, 0},
    {"trap", " 80", false, 0},
    {"trap", "-1", false, 0},
    // The debugger, as %hX read it: blanks, a sign, 0x, trailing text; beyond 64 bits the
    // largest value.
    {"debugger", "C000", true, 0xC000},
    {"debugger", " 12", true, 0x12},
    {"debugger", "+12", true, 0x12},
    {"debugger", "-1", true, UINT64_MAX},
    {"debugger", "-0X10", true, 0 - uint64_t{0x10}},
    {"debugger", "0X", true, 0},
    {"debugger", "0XG", true, 0},
    {"debugger", "12345", true, 0x12345},
    {"debugger", "FFFFFFFFFFFFFFFFF", true, UINT64_MAX},
    {"debugger", "-FFFFFFFFFFFFFFFFF", true, UINT64_MAX},
    {"debugger", "X1", false, 0},
    {"debugger", "-", false, 0},
    {"debugger", "$12", false, 0},
    // The companion programs: 0x or $, one to four digits, nothing after them.
    {"tool", "8000", true, 0x8000},
    {"tool", "$c000", true, 0xC000},
    {"tool", "0XFFFF", true, 0xFFFF},
    {"tool", "0", true, 0},
    {"tool", "", false, 0},
    {"tool", "$", false, 0},
    {"tool", "0x", false, 0},
    {"tool", "12345", false, 0},
    {"tool", "01234", false, 0},
    {"tool", "12g", false, 0},
    {"tool", "$0x12", false, 0},
    {"tool", "0x$12", false, 0},
    {"tool", " 12", false, 0},
    {"tool", std::string("12\0", 3), false, 0},
    // Label values: no prefix, one to ten digits, nothing after them.
    {"label value", "FFFFFFFFFF", true, 0xFFFFFFFFFF},
    {"label value", "c000", true, 0xC000},
    {"label value", "0123456789A", false, 0},
    {"label value", "$12", false, 0},
    {"label value", "12 ", false, 0},
    {"label value", "", false, 0},
    // Address arguments' digits: no prefix, one to eight digits, nothing after them.
    {"label address", "0000FFFF", true, 0xFFFF},
    {"label address", "12345678", true, 0x12345678},
    {"label address", "012345678", false, 0},
    {"label address", "0x12", false, 0},
};

TEST(HexNumbers, EachCallerAcceptsAndRefusesWhatItsRulesSay) {
    for (const HexCase &c : Cases) {
        uint64_t v = 0x4242;
        bool ok = ReadHex(c.text.data(), c.text.size(), *rules_named(c.rules), &v);
        EXPECT_EQ(ok, c.accepted) << c.rules << " '" << c.text << "'";
        if (ok && c.accepted) {
            EXPECT_EQ(v, c.value) << c.rules << " '" << c.text << "'";
        }
        if (!ok) {
            EXPECT_EQ(v, 0x4242u) << c.rules << " '" << c.text << "': no value on refusal";
        }
    }
}

} // namespace
