// The expression language: a precedence-climbing compiler to a stack program, and the program's
// run over the CPU record, memory peeks, labels and the machine's counters.
#include "expr.h"

#include <cctype>
#include <cstring>

#include "M6502.h"
#include "labels.h"
#include "machine.h"
#include "monitor.h"
#include "zenbo.h"

// Operation codes of a program.
enum : uint8_t {
    OpConst,
    OpReg,  // value: index into RegNames
    OpFlag, // value: the flag's bit
    OpFrame,
    OpScanline,
    OpCycle,
    OpByte, // pops an address, pushes the byte there
    OpWord,
    OpNeg,
    OpNot,
    OpLogNot,
    // ExprRun handles this code in its default case, so a new code without a case of its own would
    // be run as a binary operator.
    OpBinary, // value: index into Binary
};

// Register names; index = OpReg's value.
constexpr const char *RegNames[] = {"a", "x", "y", "s", "p", "pc"};
// Flag letters and their bits in P.
struct FlagName {
    char letter;
    uint8_t bit;
};
// A letter compiles to its bit mask, which ExprRun tests against P and turns into 0 or 1.
constexpr FlagName Flags[] = {{'n', FLAG_N}, {'v', FLAG_V}, {'b', FLAG_B}, {'d', FLAG_D},
                              {'i', FLAG_I}, {'z', FLAG_Z}, {'c', FLAG_C}};

// Binary operators, longest spelling first where one begins another; prec: higher binds tighter.
struct BinaryOp {
    const char *text;
    int prec;
};
// Programs store an index into this table, while binary() picks the arithmetic by the text. A new
// operator needs a branch there too, or it falls through to the remainder.
constexpr BinaryOp Binary[] = {
    {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6}, {"<<", 8}, {">>", 8},
    {"<=", 7}, {">=", 7}, {"<", 7}, {">", 7}, {"+", 9}, {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10},
};
constexpr int BinaryCount = sizeof Binary / sizeof Binary[0];

namespace {
// The compiler's state over one text.
struct Parser {
    // A reference to the caller's string, which must outlive the parser.
    const std::string &text;
    size_t at;
    ExprProgram *out;
    std::string error;
    int depth; // brackets and unary operators open, bounded so that no text can exhaust the stack
};
} // namespace

static void skip_blanks(Parser *p) {
    while (p->at < p->text.size() && isspace(static_cast<unsigned char>(p->text[p->at])))
        p->at++;
}

// Keeps the first message only, so a later failure while unwinding can't replace it. Columns count
// from 1. It returns false so that callers can return its result directly.
static bool fail(Parser *p, const std::string &what) {
    if (p->error.empty()) p->error = what + " at column " + std::to_string(p->at + 1);
    return false;
}

static bool is_name_start(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; }
static bool is_name_byte(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

static std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Digits in a base up to a non-digit; false when there are none or the value passes 32 bits.
static bool read_digits(Parser *p, int base) {
    // Remembered so that a bare prefix such as "$" is told apart from a number whose value is 0.
    size_t start = p->at;
    int64_t v = 0;
    for (; p->at < p->text.size(); p->at++) {
        char c = static_cast<char>(tolower(static_cast<unsigned char>(p->text[p->at])));
        int d = isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : c >= 'a' && c <= 'f'                 ? c - 'a' + 10
                                                       : 99;
        if (d >= base) break;
        v = v * base + d;
        // Tested after each digit, so v is at most 32 bits before the next multiplication and
        // can't overflow its 64 bits however long the text is.
        if (v > 0xFFFFFFFFll) return fail(p, "number too large");
    }
    if (p->at == start) return fail(p, "digits expected");
    // A number must not run into a name: "12ab" or "1.5" fails here instead of stopping after the
    // digits.
    if (p->at < p->text.size() && is_name_byte(p->text[p->at])) return fail(p, "bad digit");
    p->out->push_back({OpConst, v});
    return true;
}

static bool compile_name(Parser *p) {
    size_t start = p->at;
    while (p->at < p->text.size() && is_name_byte(p->text[p->at]))
        p->at++;
    // The lower-case copy serves registers, flags and counters; labels are looked up as typed.
    std::string name = p->text.substr(start, p->at - start), low = lower(name);
    // Registers and flags come before labels, so a label named "a" or "PC" can't be reached by
    // name. Counters come after, so a label named "frame" hides the counter.
    for (size_t i = 0; i < sizeof RegNames / sizeof RegNames[0]; i++)
        if (low == RegNames[i]) {
            p->out->push_back({OpReg, static_cast<int64_t>(i)});
            return true;
        }
    for (const FlagName &f : Flags)
        if (low.size() == 1 && low[0] == f.letter) {
            p->out->push_back({OpFlag, f.bit});
            return true;
        }
    // A negative result means no such label. A found value is compiled in as a constant, so a
    // program keeps it until it is compiled again.
    int32_t v = LabelValue(name);
    if (v >= 0) {
        p->out->push_back({OpConst, v});
        return true;
    }
    if (low == "frame" || low == "scanline" || low == "cycle") {
        p->out->push_back({low == "frame" ? OpFrame : low == "scanline" ? OpScanline : OpCycle, 0});
        return true;
    }
    // Goes back to the start of the name so that the error's column points there.
    p->at = start;
    return fail(p, "unknown name '" + name + "'");
}

static bool compile_binary(Parser *p, int min_prec);
static bool compile_unary(Parser *p);
static bool compile_operand(Parser *p);

static bool expect(Parser *p, char c) {
    skip_blanks(p);
    if (p->at < p->text.size() && p->text[p->at] == c) {
        p->at++;
        return true;
    }
    return fail(p, std::string("'") + c + "' expected");
}

// Bounds ExprRun's stack as well as the recursion. Within one level the pending left operands have
// strictly rising precedence, 1 to 10, so at most ten wait; 48 levels of ten make 480, well under
// 1023.
constexpr int MaxDepth = 48;

// Every operand passes through here, nested ones included, so this is the one place that counts
// depth. It also skips the blanks that compile_operand doesn't expect.
static bool compile_unary(Parser *p) {
    skip_blanks(p);
    if (p->depth >= MaxDepth) return fail(p, "expression too deep");
    p->depth++;
    bool ok = compile_operand(p);
    p->depth--;
    return ok;
}

static bool compile_operand(Parser *p) {
    if (p->at >= p->text.size()) return fail(p, "a value expected");
    char c = p->text[p->at];
    if (c == '-' || c == '~' || c == '!' || c == '+') {
        p->at++;
        // Takes just one operand, so unary operators bind tighter than any binary one: "-1+2"
        // gives 1, negate, 2, add, which is 1. The operator is pushed after its operand, as the
        // stack needs.
        if (!compile_unary(p)) return false;
        if (c != '+') p->out->push_back({c == '-' ? OpNeg : c == '~' ? OpNot : OpLogNot, 0});
        return true;
    }
    if (c == '(' || c == '[' || c == '{') {
        p->at++;
        // Starts again at the lowest precedence, since the bracket shields its contents from the
        // operators outside.
        if (!compile_binary(p, 1)) return false;
        if (!expect(p, c == '(' ? ')' : c == '[' ? ']' : '}')) return false;
        if (c != '(') p->out->push_back({c == '[' ? OpByte : OpWord, 0});
        return true;
    }
    if (c == '$') {
        p->at++;
        return read_digits(p, 16);
    }
    // In operand position % begins a binary number; after an operand peek_binary takes it as the
    // remainder. "5 % %11" is therefore 5 % 3, which is 2.
    if (c == '%') {
        p->at++;
        return read_digits(p, 2);
    }
    // Must come before the decimal case, which would read the 0 and then reject the x.
    if (c == '0' && p->at + 1 < p->text.size() && tolower(p->text[p->at + 1]) == 'x') {
        p->at += 2;
        return read_digits(p, 16);
    }
    if (isdigit(static_cast<unsigned char>(c))) return read_digits(p, 10);
    if (is_name_start(c)) return compile_name(p);
    return fail(p, std::string("unexpected '") + c + "'");
}

// The binary operator at the current position, or -1.
static int peek_binary(Parser *p) {
    skip_blanks(p);
    for (int i = 0; i < BinaryCount; i++) {
        size_t n = strlen(Binary[i].text);
        // Only looks: the position stays on the operator, so a caller that finds it too loose can
        // return and leave it for an outer call.
        if (p->text.compare(p->at, n, Binary[i].text) == 0) return i;
    }
    return -1;
}

static bool compile_binary(Parser *p, int min_prec) {
    if (!compile_unary(p)) return false;
    for (;;) {
        int op = peek_binary(p);
        if (op < 0 || Binary[op].prec < min_prec) return true;
        p->at += strlen(Binary[op].text);
        // The + 1 groups equal precedence to the left. In "8-3-2" the right side of the first
        // minus accepts only 10 and up, so it ends at 3 and the result is (8-3)-2 = 3. In "1+2*3"
        // it takes in the multiplication, giving 7.
        if (!compile_binary(p, Binary[op].prec + 1)) return false;
        p->out->push_back({OpBinary, op});
    }
}

// Empty text fails with "a value expected". On failure *out may hold part of a program and must
// not be run; *error is written only then.
bool ExprCompile(const std::string &text, ExprProgram *out, std::string *error) {
    out->clear();
    Parser p{text, 0, out, "", 0};
    bool ok = compile_binary(&p, 1);
    skip_blanks(&p);
    // Catches leftovers after a complete expression, such as "1 2" or a stray ")".
    if (ok && p.at < text.size()) ok = fail(&p, "an operator expected");
    if (!ok) *error = p.error;
    return ok;
}

// ---- Running ----

static int64_t reg(int64_t index) {
    // The case numbers follow the order of RegNames.
    switch (index) {
    case 0: return CPU.A;
    case 1: return CPU.X;
    case 2: return CPU.Y;
    case 3: return CPU.S;
    case 4: return CPU.P;
    default: return CPU.PC;
    }
}

// Both operands are already computed, for && and || too. They come by value, so r may point at the
// slot that held a.
static bool binary(int op, int64_t a, int64_t b, int64_t *r, std::string *error) {
    const std::string t = Binary[op].text;
    if ((t == "/" || t == "%") && b == 0) {
        *error = "division by zero";
        return false;
    }
    // Left shift, +, -, * and negation work on unsigned values, where overflow wraps instead of
    // being undefined.
    uint64_t ua = static_cast<uint64_t>(a);
    // Keeps the shift count within 0 to 63, the defined range for 64 bits: a count of 65 shifts by
    // 1.
    int shift = static_cast<int>(b & 63);
    *r = t == "||"   ? (a || b)
         : t == "&&" ? (a && b)
         : t == "|"  ? (a | b)
         : t == "^"  ? (a ^ b)
         : t == "&"  ? (a & b)
         : t == "==" ? (a == b)
         : t == "!=" ? (a != b)
         : t == "<<" ? static_cast<int64_t>(ua << shift)
         : t == ">>" ? (a >> shift)
         : t == "<=" ? (a <= b)
         : t == ">=" ? (a >= b)
         : t == "<"  ? (a < b)
         : t == ">"  ? (a > b)
         : t == "+"  ? static_cast<int64_t>(ua + static_cast<uint64_t>(b))
         : t == "-"  ? static_cast<int64_t>(ua - static_cast<uint64_t>(b))
         : t == "*"  ? static_cast<int64_t>(ua * static_cast<uint64_t>(b))
         : t == "/"  ? (b == -1 ? static_cast<int64_t>(0 - ua) : a / b)
                     : (b == -1 ? 0 : a % b);
    return true;
}

// Relies on programs from ExprCompile, where each operator follows its operands, and so doesn't
// check for too few values. An empty program gives 0.
bool ExprRun(const ExprProgram &prog, int64_t *value, std::string *error) {
    int64_t stack[1024]; // deeper than any program the depth bound lets through
    int n = 0;
    for (const ExprOp &op : prog) {
        if (n >= 1023) {
            *error = "expression too deep";
            return false;
        }
        switch (op.code) {
        case OpConst: stack[n++] = op.value; break;
        case OpReg: stack[n++] = reg(op.value); break;
        case OpFlag: stack[n++] = (CPU.P & op.value) != 0; break;
        case OpFrame: stack[n++] = MachineFrame; break;
        case OpScanline: stack[n++] = CurLine; break;
        case OpCycle: stack[n++] = InspectFrameCycle(); break;
        // Addresses are cut to 16 bits, so [-1] reads $FFFF.
        case OpByte: stack[n - 1] = PeekZenbo(static_cast<uint16_t>(stack[n - 1])); break;
        case OpWord: {
            // The second address wraps as well: {$FFFF} takes its high byte from address 0.
            uint16_t a = static_cast<uint16_t>(stack[n - 1]);
            stack[n - 1] = PeekZenbo(a) | PeekZenbo(static_cast<uint16_t>(a + 1)) << 8;
            break;
        }
        case OpNeg:
            stack[n - 1] = static_cast<int64_t>(0 - static_cast<uint64_t>(stack[n - 1]));
            break;
        case OpNot: stack[n - 1] = ~stack[n - 1]; break;
        case OpLogNot: stack[n - 1] = !stack[n - 1]; break;
        default:
            if (!binary(static_cast<int>(op.value), stack[n - 2], stack[n - 1], &stack[n - 2],
                        error))
                return false;
            // Two values became one, left in the lower slot.
            n--;
            break;
        }
    }
    *value = n ? stack[n - 1] : 0;
    return true;
}

bool ExprEvaluate(const std::string &text, int64_t *value, std::string *error) {
    ExprProgram prog;
    return ExprCompile(text, &prog, error) && ExprRun(prog, value, error);
}

// A name compiles to a constant only through a label, and requiring a name's first character keeps
// plain numbers out.
bool ExprIsLabel(const std::string &text) {
    ExprProgram prog;
    std::string error;
    if (text.empty() || !is_name_start(text[0])) return false;
    for (char c : text)
        if (!is_name_byte(c)) return false;
    return ExprCompile(text, &prog, &error) && prog.size() == 1 && prog[0].code == OpConst;
}
