// kestrix-dap's inspection of the stopped machine: the one thread, the stack from the JSR return
// addresses on the 6502 stack, the variables of the CPU and the chips, evaluate, memory and
// disassembly. Every read is a peek without side effects.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "Debug.h"
#include "M6502.h"
#include "dap.h"
#include "expr.h"
#include "history.h"
#include "labels.h"
#include "listing.h"
#include "machine.h"
#include "monitor.h"
#include "sn76496.h"
#include "zenbo.h"

// ---- Values and references ----

std::string ShowValue(int64_t v) {
    // The width follows the value: 200 gives "$C8 (200)" and 4660 gives "$1234 (4660)". Negative
    // numbers and those above 32 bits are printed in decimal alone, since no hex form here fits
    // them.
    char text[48];
    if (v < 0 || v > 0xFFFFFFFFll)
        snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    else
        snprintf(text, sizeof text,
                 v <= 0xFF     ? "$%02llX (%lld)"
                 : v <= 0xFFFF ? "$%04llX (%lld)"
                               : "$%08llX (%lld)",
                 static_cast<unsigned long long>(v), static_cast<long long>(v));
    return text;
}

// Keeps the low 16 bits, so 0x12345 becomes "0x2345". The 0x form is one that ParseMemoryReference
// reads back when a client returns it as a memory reference.
static std::string hex4(int64_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(v & 0xFFFF));
    return text;
}

// digits is a minimum width, not a limit: dollar(0x1234, 2) still gives "$1234".
static std::string dollar(unsigned v, int digits) {
    char text[16];
    snprintf(text, sizeof text, "$%0*X", digits, v);
    return text;
}

// A number as $hex, 0xhex or decimal; false when text is not one.
static bool parse_number(const std::string &text, int64_t *out) {
    if (text.empty()) return false;
    const char *s = text.c_str();
    int base = 10;
    if (s[0] == '$') {
        s++;
        base = 16;
    } else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
        base = 16;
    }
    // A bare "$" or "0x" has no digits left; strtoll would report it as 0.
    if (!*s) return false;
    char *end;
    long long v = strtoll(s, &end, base);
    // strtoll stops at the first character it can't use, so anything but the terminator there
    // means trailing text: "12z" is refused. Negative numbers are refused too, and *out is written
    // only on success.
    if (*end || v < 0) return false;
    *out = v;
    return true;
}

// Sets *space to 1 for video memory and 0 for the CPU's address space. "vram" alone means address
// 0, and "vram:0x1800" means 0x1800 there. The size of the number isn't checked against either
// space; callers have to do that themselves.
bool ParseMemoryReference(const std::string &ref, int *space, int64_t *addr) {
    if (ref.rfind("vram", 0) == 0) {
        *space = 1;
        *addr = 0;
        return ref.size() == 4 || (ref[4] == ':' && parse_number(ref.substr(5), addr));
    }
    *space = 0;
    if (ref == "cpu") {
        *addr = 0;
        return true;
    }
    return parse_number(ref, addr);
}

// The name to show for addr: the label reader's first choice that is not written in capitals
// (the hardware include names its constants so, PAD_FIRE beside a variable at $80), else none.
static const char *variable_name(uint16_t addr) {
    // One lower-case letter anywhere in a name is enough to choose it. The pointer returned is
    // into the label reader's own string, so callers copy it and don't free it.
    int n;
    const std::string *names = LabelsAt(addr, &n);
    for (int i = 0; i < n; i++)
        for (char c : names[i])
            if (islower(static_cast<unsigned char>(c))) return names[i].c_str();
    return nullptr;
}

std::string VariableName(uint16_t addr) {
    const char *name = variable_name(addr);
    return name ? name : "";
}

// Returns false, with nothing stored, for the ports at $1000-$3FFF. The 1K of work RAM appears
// four times below $1000, and all four copies must stay equal: a write to $0C80 has offset $080
// and goes to $0080, $0480, $0880 and $0C80. From $4000 up the byte goes straight into RAM.
bool DebugWrite(uint16_t addr, uint8_t v) {
    if (addr >= 0x1000 && addr < 0x4000) return false;
    if (addr < 0x1000)
        for (unsigned mirror = 0; mirror < 0x1000; mirror += 0x400)
            RAM[(addr & 0x03FF) + mirror] = v;
    else
        RAM[addr] = v;
    return true;
}

// ---- Sources ----

// Disassembly sources made for the frames of the current stop; index = sourceReference - 1.
static std::vector<std::string> Disassemblies;

// Source numbers handed out earlier become invalid here and counting starts again at 1, so a
// client must not keep a sourceReference across this call.
void InspectForget() { Disassemblies.clear(); }

static std::string file_name(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The disassembly of addr's page, walked from the page's start and brought into step at addr,
// so that addr begins a line; *line is that line.
static std::string disassembly_around(uint16_t addr, int *line) {
    std::string text;
    // a is 32 bits wide so that in the last page it can reach $10000 and end the walk; a 16-bit
    // counter would wrap to 0.
    uint32_t a = addr & 0xFF00u;
    int n = 0;
    while (a < (addr & 0xFF00u) + 0x100u || a <= addr) {
        uint16_t at = static_cast<uint16_t>(a);
        int len;
        std::string ins = LabelsDisasm(at, &len);
        // Data or a wrong starting point can put the walk out of step. With addr $8002 and a
        // three-byte instruction decoded at $8001, the walk would go on at $8004; writing $8001 as
        // a single .byte makes $8002 start the next line.
        if (a < addr && a + static_cast<uint32_t>(len) > addr) { // would step over addr
            ins = ".byte " + dollar(PeekZenbo(at), 2);
            len = 1;
        }
        // Lines count from 1 and n is the number already written, so this must come before n++.
        if (at == addr) *line = n + 1;
        const char *label = LabelAt(at);
        text += dollar(at, 4) + ": " + ins + (label ? std::string("    ; ") + label : "") + "\n";
        n++;
        a += static_cast<uint32_t>(len);
        if (a > 0xFFFF) break;
    }
    return text;
}

// Prefers the assembler listing and gives the client a path to open. Without a listing line for
// addr, it makes a disassembly text that the client fetches by number through HandleSource. In
// both cases *line is set to the line that holds addr.
json SourceFor(uint16_t addr, int *line) {
    ListingPlace p;
    uint16_t start;
    if (ListingCovering(addr, &p, &start)) {
        *line = p.line;
        const std::string &path = ListingFile(p.file);
        return {{"name", file_name(path)}, {"path", path}};
    }
    // The push must come first: the vector's size afterwards is the index plus one, which is the
    // number HandleSource expects. Each call adds a text, even for a page that already has one.
    Disassemblies.push_back(disassembly_around(addr, line));
    return {{"name", "disassembly " + dollar(addr & 0xFF00u, 4)},
            {"sourceReference", Disassemblies.size()},
            {"presentationHint", "deemphasize"}};
}

bool HandleSource(const json &args, json *body, std::string *error) {
    int ref = 0;
    if (args.contains("sourceReference") && args["sourceReference"].is_number_integer())
        ref = args["sourceReference"].get<int>();
    // A missing or non-integer reference leaves ref at 0, which is refused here along with numbers
    // from before the last InspectForget.
    if (ref < 1 || ref > static_cast<int>(Disassemblies.size())) {
        *error = "no such source (disassembly sources last until the machine runs again)";
        return false;
    }
    (*body)["content"] = Disassemblies[ref - 1];
    return true;
}

// ---- Threads and the stack ----

bool HandleThreads(const json &, json *body, std::string *) {
    (*body)["threads"] = json::array({{{"id", 1}, {"name", "6502"}}});
    return true;
}

// The limit includes the frame for the PC, so at most 63 callers are listed.
constexpr int MaxFrames = 64;

// The frames: the PC, then each JSR whose return address the stack holds, innermost first.
static std::vector<uint16_t> frame_addresses() {
    // The 6502 doesn't mark return addresses on its stack, so they are recognised by what they
    // point at: a byte pair counts as one when a JSR opcode sits two bytes before the address it
    // holds.
    std::vector<uint16_t> frames = {CPU.PC};
    // S points at the next free byte, so the newest pushed byte is at S + 1. The sum is unsigned
    // int: with S at $FF it is $100 and the loop doesn't run, where eight bits would wrap to 0.
    // Stopping below $FF keeps i + 1 inside the stack page.
    for (unsigned i = CPU.S + 1u; i < 0xFF && frames.size() < MaxFrames;) {
        uint16_t ret = static_cast<uint16_t>(RAM[0x100 + i] | RAM[0x100 + i + 1] << 8);
        // A JSR at $8000 occupies $8000-$8002 and pushes $8002, so subtracting 2 gives the call
        // itself.
        uint16_t site = static_cast<uint16_t>(ret - 2);
        if (PeekZenbo(site) == 0x20) { // jsr: it pushed the address of its own last byte
            frames.push_back(site);
            i += 2;
        } else {
            // Moves on by one byte, not two, because a program may have pushed single bytes and a
            // return address can then begin at an odd or an even position.
            i++;
        }
    }
    return frames;
}

bool HandleStackTrace(const json &args, json *body, std::string *) {
    std::vector<uint16_t> frames = frame_addresses();
    // levels of 0 or a missing one asks for all frames from startFrame on. totalFrames still
    // reports the whole count, so a client can fetch the stack in pieces.
    int start = args.value("startFrame", 0), levels = args.value("levels", 0);
    json out = json::array();
    for (int i = start; i < static_cast<int>(frames.size()) && (levels <= 0 || i < start + levels);
         i++) {
        // For the callers this is the address of the JSR, so the line shown is the call and not
        // the instruction after it.
        uint16_t a = frames[i];
        std::string name = LabelNear(a);
        int line = 0;
        json f = {{"id", i},
                  {"name", (name.empty() ? dollar(a, 4) : name + " " + dollar(a, 4))},
                  {"column", 1},
                  {"instructionPointerReference", hex4(a)}};
        // SourceFor fills in line, so it has to run before line is stored in the frame.
        f["source"] = SourceFor(a, &line);
        f["line"] = line;
        out.push_back(f);
    }
    (*body)["stackFrames"] = out;
    (*body)["totalFrames"] = frames.size();
    return true;
}

// ---- Variables ----

// The variables' references; index = what the scope or the variable holds.
enum VarRef : int {
    // Counting starts at 1 because a variablesReference of 0 marks a value with nothing to expand,
    // as in the default of var().
    RefRegisters = 1,
    RefFlags,
    RefMachine,
    RefLabels,
    RefVDP,
    RefPIA,
    RefSound,
};

bool HandleScopes(const json &, json *body, std::string *) {
    // The ref values are what the client sends back to HandleVariables. RefFlags isn't in this
    // table: the flags are reached by expanding P under Registers.
    static const struct {
        const char *name;
        int ref;
        bool expensive;
    } scopes[] = {{"Registers", RefRegisters, false},
                  {"Variables", RefLabels, false},
                  {"Machine", RefMachine, false},
                  {"VDP", RefVDP, false},
                  {"PIA", RefPIA, false},
                  {"Sound", RefSound, false}};
    json out = json::array();
    for (const auto &s : scopes) {
        json scope = {{"name", s.name}, {"variablesReference", s.ref}, {"expensive", s.expensive}};
        if (s.ref == RefRegisters) scope["presentationHint"] = "registers";
        if (s.ref == RefLabels) scope["presentationHint"] = "locals";
        out.push_back(scope);
    }
    (*body)["scopes"] = out;
    return true;
}

// An empty eval leaves evaluateName out, so the client is given no expression for the value. A ref
// other than 0 makes the entry expandable.
static json var(const std::string &name, const std::string &value, const std::string &eval = "",
                int ref = 0) {
    json v = {{"name", name}, {"value", value}, {"variablesReference", ref}};
    if (!eval.empty()) v["evaluateName"] = eval;
    return v;
}

// The order is shared by flags_text, flags and set_flag: a letter's index is 7 minus its bit
// number.
static const char FlagLetters[] = "NVRBDIZC"; // bit 7 down to bit 0

// Clear bits become dots, so the text is eight characters long: $A5 gives "N.R..I.C".
static std::string flags_text(uint8_t p) {
    std::string s;
    for (int bit = 7; bit >= 0; bit--)
        s += (p >> bit & 1) ? FlagLetters[7 - bit] : '.';
    return s;
}

// The names in capitals are the ones set_register compares against, so a name changed here must
// change there too. The lower-case strings are the forms used in expressions.
static json registers() {
    return json::array({var("A", ShowValue(CPU.A), "a"), var("X", ShowValue(CPU.X), "x"),
                        var("Y", ShowValue(CPU.Y), "y"), var("S", ShowValue(CPU.S), "s"),
                        var("P", dollar(CPU.P, 2) + " [" + flags_text(CPU.P) + "]", "p", RefFlags),
                        var("PC", ShowValue(CPU.PC), "pc")});
}

static json flags() {
    json out = json::array();
    for (int bit = 7; bit >= 0; bit--) {
        char letter = FlagLetters[7 - bit];
        if (letter == 'R') continue; // always 1 when pushed: not a flag one can set
        std::string name(1, letter), low(1, static_cast<char>(letter - 'A' + 'a'));
        out.push_back(var(name, std::to_string(CPU.P >> bit & 1), low));
    }
    return out;
}

static json machine() {
    return json::array({var("frame", std::to_string(MachineFrame), "frame"),
                        var("scan line", std::to_string(CurLine), "scanline"),
                        var("cycle in frame", std::to_string(InspectFrameCycle()), "cycle"),
                        var("cycles since power-on", std::to_string(InspectCycles()))});
}

// The labelled bytes of work RAM (and its mirrors), by address.
static json labelled_ram() {
    // A label that variable_name passes over, such as one all in capitals, makes no entry. The
    // name shown is what HandleSetVariable later looks up with LabelValue.
    json out = json::array();
    for (unsigned a = 0; a < 0x1000; a++) {
        const char *name = variable_name(static_cast<uint16_t>(a));
        if (!name) continue;
        // A bare label evaluates to its address, so the expression is put in brackets to give the
        // byte stored there.
        json v = var(name, ShowValue(PeekZenbo(static_cast<uint16_t>(a))),
                     std::string("[") + name + "]");
        v["memoryReference"] = hex4(a);
        v["type"] = dollar(a, 4);
        out.push_back(v);
    }
    return out;
}

static json vdp() {
    json out = json::array();
    for (int r = 0; r < 8; r++)
        out.push_back(var("R" + std::to_string(r), dollar(VDP[r], 2)));
    out.push_back(var("status", dollar(PeekVDPStatus(), 2)));
    // The mask keeps the index within the four mode names, while the number beside it is shown
    // unmasked.
    out.push_back(
        var("screen mode", std::to_string(ScrMode) + " (" + ScrModeNames[ScrMode & 3] + ")"));
    out.push_back(var("write address", dollar(WVAddr & VRAMMask, 4)));
    out.push_back(var("read address", dollar(RVAddr & VRAMMask, 4)));
    out.push_back(var("control port",
                      VKey ? std::string("idle") : "first byte " + dollar(VR, 2) + " waiting"));
    // The table is static and built once, so it holds pointers to the base addresses; copies of
    // the values would stay as they were at the first call.
    static const struct {
        const char *name;
        const uint32_t *base;
    } tables[] = {{"name table", &ChrTab},
                  {"colour table", &ColTab},
                  {"pattern table", &ChrGen},
                  {"sprite attributes", &SprTab},
                  {"sprite patterns", &SprGen}};
    for (const auto &t : tables) {
        json v = var(t.name, dollar(*t.base & VRAMMask, 4));
        // The "vram:" prefix makes ParseMemoryReference choose video memory; without it the same
        // number would be a CPU address.
        v["memoryReference"] = "vram:" + hex4(*t.base & VRAMMask);
        out.push_back(v);
    }
    return out;
}

static json pia() {
    return json::array(
        {var("port A (row select)", dollar(PIAAIO, 2)), var("port A direction", dollar(PIAADDR, 2)),
         var("control A", dollar(PIAACTL, 2)), var("port B direction", dollar(PIABDDR, 2)),
         var("control B", dollar(PIABCTL, 2)),
         var("port B input (key rows)", dollar(PIAReadB(), 2)),
         var("key row 7", dollar(KEYTBL[7], 2)), var("key row 11", dollar(KEYTBL[11], 2)),
         var("key row 13", dollar(KEYTBL[13], 2)), var("key row 14", dollar(KEYTBL[14], 2))});
}

// Each tone channel has a pair of registers, the period at an even index and the attenuation after
// it: tone 2 uses Regs[2] and Regs[3]. Registers 6 and 7 do the same for noise. An attenuation of
// 0 is loudest and 15 is silence.
static json sound() {
    const SN76496State &c = sn[0];
    json out = json::array();
    for (int ch = 0; ch < 3; ch++) {
        std::string n = "tone " + std::to_string(ch + 1);
        out.push_back(var(n + " period", ShowValue(c.Regs[ch * 2])));
        out.push_back(var(n + " attenuation", std::to_string(c.Regs[ch * 2 + 1] & 15)));
    }
    // Bit 2 selects white or periodic noise and the low two bits the rate: 5 reads "white,
    // clock/1024". Rate 3 takes its clock from tone channel 3.
    int noise = c.Regs[6];
    static const char *const rates[4] = {"clock/512", "clock/1024", "clock/2048", "tone 3"};
    out.push_back(
        var("noise", std::string(noise & 4 ? "white" : "periodic") + ", " + rates[noise & 3]));
    out.push_back(var("noise attenuation", std::to_string(c.Regs[7] & 15)));
    out.push_back(var("latched register", std::to_string(c.LatchedReg)));
    return out;
}

bool HandleVariables(const json &args, json *body, std::string *error) {
    // A missing reference becomes 0, which no case matches, so it ends in the error as an unknown
    // number does.
    int ref = args.value("variablesReference", 0);
    json out;
    switch (ref) {
    case RefRegisters: out = registers(); break;
    case RefFlags: out = flags(); break;
    case RefMachine: out = machine(); break;
    case RefLabels: out = labelled_ram(); break;
    case RefVDP: out = vdp(); break;
    case RefPIA: out = pia(); break;
    case RefSound: out = sound(); break;
    default: *error = "no variables under reference " + std::to_string(ref); return false;
    }
    (*body)["variables"] = out;
    return true;
}

// A value for a register or memory: the expression's value, within 0..max.
static bool value_in(const std::string &text, int64_t max, int64_t *v, std::string *error) {
    // The text is a whole expression, not just a number. A result outside the range is refused
    // instead of being cut down: 300 for a byte gives an error, where a plain cast would store 44.
    if (!ExprEvaluate(text, v, error)) return false;
    if (*v < 0 || *v > max) {
        *error =
            "'" + text + "' is " + std::to_string(*v) + ", not from 0 to " + std::to_string(max);
        return false;
    }
    return true;
}

static bool set_register(const std::string &name, const std::string &text, json *body,
                         std::string *error) {
    // The two arrays run in parallel, and index 4 must stay P because its reply is written with
    // the flag letters. PC is handled apart as the one 16-bit register.
    uint8_t *regs[] = {&CPU.A, &CPU.X, &CPU.Y, &CPU.S, &CPU.P};
    static const char *const names[] = {"A", "X", "Y", "S", "P"};
    int64_t v;
    if (name == "PC") {
        if (!value_in(text, 0xFFFF, &v, error)) return false;
        CPU.PC = static_cast<uint16_t>(v);
        (*body)["value"] = ShowValue(v);
        return true;
    }
    for (int i = 0; i < 5; i++)
        if (name == names[i]) {
            // The value is checked before the store, so a bad expression leaves the register as it
            // was.
            if (!value_in(text, 0xFF, &v, error)) return false;
            *regs[i] = static_cast<uint8_t>(v);
            (*body)["value"] =
                i == 4 ? dollar(CPU.P, 2) + " [" + flags_text(CPU.P) + "]" : ShowValue(v);
            return true;
        }
    *error = "no register '" + name + "'";
    return false;
}

static bool set_flag(const std::string &name, const std::string &text, json *body,
                     std::string *error) {
    // The length test also protects against an empty name: strchr finds the terminating zero when
    // asked for it and would return a position past the last letter.
    const char *at = name.size() == 1 ? strchr(FlagLetters, name[0]) : nullptr;
    if (!at || name[0] == 'R') {
        *error = "no flag '" + name + "'";
        return false;
    }
    int64_t v;
    if (!value_in(text, 1, &v, error)) return false;
    // The position in FlagLetters gives the mask: Z is at index 6, and 0x80 >> 6 is 0x02.
    uint8_t bit = static_cast<uint8_t>(0x80 >> (at - FlagLetters));
    CPU.P = static_cast<uint8_t>(v ? CPU.P | bit : CPU.P & ~bit);
    (*body)["value"] = std::to_string(v);
    return true;
}

// Registers, flags and labelled variables can be set; the other scopes are refused. A change is
// reported to the history only after it succeeded, as a refused one leaves the machine untouched.
bool HandleSetVariable(const json &args, json *body, std::string *error) {
    int ref = args.value("variablesReference", 0);
    std::string name = args.value("name", std::string()), text = args.value("value", std::string());
    if (ref == RefRegisters || ref == RefFlags) {
        bool ok = ref == RefRegisters ? set_register(name, text, body, error)
                                      : set_flag(name, text, body, error);
        if (ok) HistoryChanged(true);
        return ok;
    }
    if (ref != RefLabels) {
        *error = "these values are shown, not set";
        return false;
    }
    int32_t addr = LabelValue(name);
    int64_t v;
    // A negative result means the name isn't a label. It has to be tested before the address is
    // cast to 16 bits, where it would look valid.
    if (addr < 0) {
        *error = "no variable '" + name + "'";
        return false;
    }
    if (!value_in(text, 0xFF, &v, error)) return false;
    if (!DebugWrite(static_cast<uint16_t>(addr), static_cast<uint8_t>(v))) {
        *error = "the port at " + dollar(static_cast<unsigned>(addr), 4) + " takes no writes";
        return false;
    }
    // The reply below is read back from memory, so the client shows what the address now holds.
    HistoryChanged(true);
    (*body)["value"] = ShowValue(PeekZenbo(static_cast<uint16_t>(addr)));
    return true;
}

// ---- Evaluate ----

bool HandleEvaluate(const json &args, json *body, std::string *error) {
    std::string text = args.value("expression", std::string());
    int64_t v;
    // Comes before the evaluation because an expression may read memory, which doesn't exist until
    // a machine is loaded.
    if (RAM == nullptr) {
        *error = "no machine is loaded";
        return false;
    }
    if (!ExprEvaluate(text, &v, error)) return false;
    // For a label with value $80 whose byte is 5, the complete text is "$80 (128); [name] = $05
    // (5)". The second part is added just for a plain label below $1000, not for a longer
    // expression with the same value.
    std::string result = ShowValue(v);
    // A variable's name shows the byte it names too, which is what a hover over it wants.
    if (ExprIsLabel(text) && v >= 0 && v < 0x1000)
        result += "; [" + text + "] = " + ShowValue(PeekZenbo(static_cast<uint16_t>(v)));
    (*body)["result"] = result;
    (*body)["variablesReference"] = 0;
    // The client can open a memory view at the result, so the reference is given only when the
    // value fits the CPU's 64K.
    if (v >= 0 && v <= 0xFFFF) (*body)["memoryReference"] = hex4(v);
    return true;
}

// ---- Memory ----

constexpr int64_t MaxMemoryRequest = 0x10000;

// The request's space and start address: the reference plus the offset.
static bool memory_start(const json &args, int *space, int64_t *start, std::string *error) {
    // The offset is signed and is added without a check, so *start can lie before 0 or past the
    // end of the space. Each caller has to test it.
    std::string ref = args.value("memoryReference", std::string());
    if (!ParseMemoryReference(ref, space, start)) {
        *error = "no memory '" + ref + "' (CPU addresses such as 0x8000, or vram)";
        return false;
    }
    *start += args.value("offset", static_cast<int64_t>(0));
    return true;
}

bool HandleReadMemory(const json &args, json *body, std::string *error) {
    int space;
    int64_t start, count = args.value("count", static_cast<int64_t>(0));
    if (!memory_start(args, &space, &start, error)) return false;
    int64_t size = space ? VRAMSize : 0x10000;
    // A negative count is treated like one that is too large and becomes the 64K maximum.
    if (count < 0 || count > MaxMemoryRequest) count = MaxMemoryRequest;
    std::vector<uint8_t> data;
    // Starting at 0 keeps a negative index away from VRAM; the request itself is then refused
    // below.
    int64_t a = start < 0 ? 0 : start;
    // Stops at the end of the space without an error. A read of 32 bytes at $FFF0 returns 16 and
    // reports the other 16 as unreadable.
    for (; a < start + count && a < size; a++)
        data.push_back(space ? VRAM[a] : PeekZenbo(static_cast<uint16_t>(a)));
    if (start < 0) {
        *error = "memory before address 0 cannot be read";
        return false;
    }
    (*body)["address"] = space ? "vram:" + hex4(start) : hex4(start);
    (*body)["data"] = Base64Encode(data.data(), data.size());
    if (static_cast<int64_t>(data.size()) < count)
        (*body)["unreadableBytes"] = count - static_cast<int64_t>(data.size());
    return true;
}

bool HandleWriteMemory(const json &args, json *body, std::string *error) {
    int space;
    int64_t start;
    if (!memory_start(args, &space, &start, error)) return false;
    // All the data is decoded before the first byte is stored, so bad base64 changes nothing.
    std::string data;
    if (!Base64Decode(args.value("data", std::string()), &data)) {
        *error = "writeMemory: the data is not base64";
        return false;
    }
    // done is both the position in the data and the number of bytes stored, so after a break start
    // + done is the address that was refused.
    int64_t size = space ? VRAMSize : 0x10000, done = 0;
    for (; done < static_cast<int64_t>(data.size()); done++) {
        int64_t a = start + done;
        if (a < 0 || a >= size) break;
        uint8_t v = static_cast<uint8_t>(data[static_cast<size_t>(done)]);
        if (space) {
            VRAM[a] = v;
            VDPChanged();
        } else if (!DebugWrite(static_cast<uint16_t>(a), v))
            break;
    }
    // Must come before the partial-write error, because bytes already stored stay stored. Four
    // bytes written at $0FFE change $0FFE and $0FFF and stop at $1000; without allowPartial the
    // client gets an error, yet the machine has changed.
    if (done) HistoryChanged(true);
    if (done < static_cast<int64_t>(data.size()) && !args.value("allowPartial", false)) {
        *error = "writeMemory: " + dollar(static_cast<unsigned>(start + done), 4) +
                 " cannot be written (the ports at $1000-$3FFF take no debugger writes; memory "
                 "ends at " +
                 dollar(static_cast<unsigned>(size - 1), 4) + ")";
        return false;
    }
    (*body)["bytesWritten"] = done;
    return true;
}

// ---- Disassembly ----

// Instruction starts before addr: k of them, found by walking forward from further back until
// a walk lands on addr; single bytes where none does.
static std::vector<int64_t> starts_before(int64_t addr, int k) {
    // 6502 code can't be decoded backwards. An instruction has at most three bytes, so k of them
    // lie within 3 * k bytes; the furthest start is tried first, which gives a walk the most room
    // to fall into step. For k = 2 and addr $8010 the starts run from $800A to $800E.
    for (int64_t back = 3 * static_cast<int64_t>(k); back >= k; back--) {
        std::vector<int64_t> walk;
        int64_t a = addr - back;
        if (a < 0) continue;
        while (a < addr) {
            walk.push_back(a);
            int len;
            char text[DAsmSize];
            len = DAsmRead(text, static_cast<uint16_t>(a), PeekZenbo);
            a += len;
        }
        // A walk that steps past addr, or lands on it after fewer than k instructions, is dropped
        // and the next start is tried. Of a longer walk the last k are kept.
        if (a == addr && static_cast<int>(walk.size()) >= k)
            return std::vector<int64_t>(walk.end() - k, walk.end());
    }
    // These addresses can be negative when addr is less than k; instruction_at turns them into
    // invalid entries.
    std::vector<int64_t> bytes;
    for (int64_t a = addr - k; a < addr; a++)
        bytes.push_back(a);
    return bytes;
}

static json instruction_at(int64_t a, bool symbols, int *len) {
    // Addresses outside the 64K give a placeholder of length 1, so a caller stepping by *len still
    // moves on and can fill its list.
    if (a < 0 || a > 0xFFFF) {
        *len = 1;
        return {{"address", a < 0 ? "-0x1" : "0x10000"},
                {"instruction", "??"},
                {"presentationHint", "invalid"}};
    }
    uint16_t at = static_cast<uint16_t>(a);
    std::string ins;
    if (symbols) {
        ins = LabelsDisasm(at, len);
    } else {
        char text[DAsmSize];
        *len = DAsmRead(text, at, PeekZenbo);
        ins = text;
    }
    std::string bytes;
    for (int i = 0; i < *len; i++) {
        char b[4];
        // The cast wraps an instruction at $FFFF round to $0000 for its remaining bytes. Four
        // characters hold a space, two digits and the terminator.
        snprintf(b, sizeof b, i ? " %02X" : "%02X", PeekZenbo(static_cast<uint16_t>(at + i)));
        bytes += b;
    }
    json j = {{"address", hex4(at)}, {"instructionBytes", bytes}, {"instruction", ins}};
    if (const char *label = LabelAt(at)) j["symbol"] = label;
    ListingPlace p;
    if (ListingAt(at, &p)) {
        const std::string &path = ListingFile(p.file);
        j["location"] = {{"name", file_name(path)}, {"path", path}};
        j["line"] = p.line;
    }
    return j;
}

bool HandleDisassemble(const json &args, json *body, std::string *error) {
    int space;
    int64_t base;
    if (!memory_start(args, &space, &base, error)) return false;
    if (space) {
        *error = "video memory holds no 6502 code";
        return false;
    }
    int64_t ioff = args.value("instructionOffset", static_cast<int64_t>(0));
    int64_t count = args.value("instructionCount", static_cast<int64_t>(0));
    bool symbols = args.value("resolveSymbols", true);
    // A negative count also becomes 4096, which limits the size of the reply.
    if (count < 0 || count > 4096) count = 4096;
    std::vector<int64_t> addrs;
    int64_t a = base;
    // A negative offset puts the instructions before base into addrs and leaves a at base, so the
    // list runs on from there: offset -10 with count 30 gives 10 before base and 20 from it.
    if (ioff < 0) {
        int64_t k = -ioff > 4096 ? 4096 : -ioff;
        addrs = starts_before(base, static_cast<int>(k));
        while (static_cast<int64_t>(addrs.size()) < k) // before address 0
            addrs.insert(addrs.begin(), -1);
    } else {
        for (int64_t i = 0; i < ioff && a <= 0xFFFF; i++) {
            int len;
            // Only the length is needed to skip an instruction, so labels aren't resolved here.
            instruction_at(a, false, &len);
            a += len;
        }
    }
    json out = json::array();
    for (int64_t s : addrs) {
        // With offset -50 and count 10 the reply ends before it reaches base.
        if (static_cast<int64_t>(out.size()) >= count) break;
        int len;
        out.push_back(instruction_at(s, symbols, &len));
    }
    // The list is filled up to exactly count entries; past $FFFF these are the invalid
    // placeholders.
    while (static_cast<int64_t>(out.size()) < count) {
        int len;
        out.push_back(instruction_at(a, symbols, &len));
        a += len;
    }
    (*body)["instructions"] = out;
    return true;
}
