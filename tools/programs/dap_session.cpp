// kestrix-dap's session: launch and restart, the breakpoints of every kind as points of the
// monitor, the run with its stops, and the request table.
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "Debug.h"
#include "M6502.h"
#include "dap.h"
#include "expr.h"
#include "headless.h"
#include "history.h"
#include "labels.h"
#include "listing.h"
#include "machine.h"
#include "monitor.h"
#include "sdlhost.h"
#include "tool_common.h"
#include "zenbo.h"
#include "zenbosdl.h"

// ---- Session state ----

enum class Mode : uint8_t {
    Idle,    // before launch
    Stopped, // the machine waits at an instruction boundary
    Running,
    Ended, // the run is over (terminate, or the machine ended it); only disconnect is left
};
static Mode State = Mode::Idle;
static bool Quit;
static int ExitStatus = StatusOk;

// What launch was given; kept for restart.
struct Launch {
    std::string program, boot, listing;
    std::vector<std::string> labels, sourceDirs;
    bool stopOnEntry = false, realTime = false;
    bool window = false; // the window host: a window, the keyboard, sound, real time
    int32_t hperiod = 128, vperiod = 40000;
    int uperiod = 2;
    uint32_t history = HistoryDefaultFrames; // frames step back can reach; 0: no history
};
static Launch Config;
static bool MachineUp; // the host is up: the headless surface, or the window (once a process,
                       // or again after the window closed)
static bool HaveListing;

// Events to send once the response of the request being handled has gone.
static std::vector<json> EventsAfter;

// Why the latest run stopped; empty while it did not.
static std::string StopReason, StopText;
static std::vector<int> StopHits;
static std::string ExceptionId, ExceptionText; // the latest exception stop, for exceptionInfo

// ---- Expressions with a format, for log points ----

// A log message: text with {expr} (shown as $hex) or {expr:d} (decimal) in it; {{ and }} are
// braces.
struct LogPart {
    std::string text; // literal text, or the expression's source
    ExprProgram prog;
    bool expr, decimal;
};

static bool compile_log(const std::string &msg, std::vector<LogPart> *out, std::string *error) {
    out->clear();
    std::string lit;
    for (size_t i = 0; i < msg.size(); i++) {
        char c = msg[i];
        if ((c == '{' || c == '}') && i + 1 < msg.size() && msg[i + 1] == c) {
            lit += c;
            i++;
            continue;
        }
        if (c != '{') {
            lit += c;
            continue;
        }
        size_t end = msg.find('}', i);
        if (end == std::string::npos) {
            *error = "log message: '{' without '}'";
            return false;
        }
        std::string e = msg.substr(i + 1, end - i - 1);
        bool dec = e.size() > 2 && e.compare(e.size() - 2, 2, ":d") == 0;
        if (dec) e.resize(e.size() - 2);
        out->push_back({lit, {}, false, false});
        lit.clear();
        LogPart p{e, {}, true, dec};
        if (!ExprCompile(e, &p.prog, error)) {
            *error = "log message {" + e + "}: " + *error;
            return false;
        }
        out->push_back(p);
        i = end;
    }
    out->push_back({lit, {}, false, false});
    return true;
}

static std::string hex_value(int64_t v) {
    char text[32];
    if (v < 0)
        snprintf(text, sizeof text, "-$%llX", static_cast<unsigned long long>(-v));
    else
        snprintf(text, sizeof text,
                 v <= 0xFF     ? "$%02llX"
                 : v <= 0xFFFF ? "$%04llX"
                               : "$%llX",
                 static_cast<unsigned long long>(v));
    return text;
}

static std::string run_log(const std::vector<LogPart> &parts) {
    std::string out;
    for (const LogPart &p : parts) {
        if (!p.expr) {
            out += p.text;
            continue;
        }
        int64_t v;
        std::string error;
        if (!ExprRun(p.prog, &v, &error))
            out += "<" + error + ">";
        else
            out += p.decimal ? std::to_string(v) : hex_value(v);
    }
    return out;
}

// ---- Breakpoints ----

enum BpKind : uint8_t { BpSource, BpFunction, BpInstruction, BpData };

// A hit condition: stop when the hit count compares so with n ("5" is ">= 5", "%3" every third).
struct HitCondition {
    char op = 0; // 0 none, '=' '>' 'g' (>=) '<' 'l' (<=) '%'
    uint64_t n = 0;
};

struct Breakpoint {
    int id;
    BpKind kind;
    // What the editor asked for.
    std::string path; // a source breakpoint's file
    int line = 0;
    std::string where; // a function breakpoint's name, an instruction or data reference
    int64_t offset = 0;
    InspectKind access = InspectExec;
    bool readWrite = false;
    std::string condition, hitCondition, logMessage;
    // What it became.
    ExprProgram cond;
    HitCondition hit;
    std::vector<LogPart> log;
    std::vector<int> handles;
    std::vector<uint16_t> addrs;
    uint16_t last = 0; // a data breakpoint's last address (its first is addrs[0])
    bool verified = false;
    int actualLine = 0;
    std::string message;
    uint64_t hits = 0;
};
static std::map<int, Breakpoint> Breakpoints;
static int NextBreakpointId = 1;

static bool parse_hit(const std::string &text, HitCondition *out, std::string *error) {
    size_t at = text.find_first_not_of(" \t");
    *out = HitCondition{};
    if (at == std::string::npos) return true;
    std::string t = text.substr(at);
    char op = 'g';
    static const struct {
        const char *text;
        char op;
    } forms[] = {{">=", 'g'}, {"<=", 'l'}, {"==", '='}, {">", '>'},
                 {"<", '<'},  {"=", '='},  {"%", '%'}};
    for (const auto &f : forms)
        if (t.rfind(f.text, 0) == 0) {
            op = f.op;
            t.erase(0, strlen(f.text));
            break;
        }
    int64_t v;
    if (!ExprEvaluate(t, &v, error) || v < 0 || (op == '%' && v == 0)) {
        *error = "hit condition '" + text + "' is not a count (N, >= N, > N, == N, < N, <= N, % N)";
        return false;
    }
    out->op = op;
    out->n = static_cast<uint64_t>(v);
    return true;
}

static bool hit_passes(const HitCondition &h, uint64_t hits) {
    switch (h.op) {
    case 0: return true;
    case '=': return hits == h.n;
    case '>': return hits > h.n;
    case 'g': return hits >= h.n;
    case '<': return hits < h.n;
    case 'l': return hits <= h.n;
    default: return hits % h.n == 0;
    }
}

static void request_stop(const std::string &reason, const std::string &text) {
    // A breakpoint outranks the step that reached it; the first reason of a kind stays.
    if (!StopReason.empty() && !(StopReason == "step" && reason != "step")) return;
    StopReason = reason;
    StopText = text;
    InspectStop();
}

static std::string access_text(InspectKind kind, uint16_t addr, uint8_t value, uint16_t pc) {
    char text[96];
    snprintf(text, sizeof text, "%s $%02X %s $%04X by the instruction at $%04X",
             kind == InspectRead ? "read of" : "write of", value,
             kind == InspectRead ? "from" : "to", addr, pc);
    return text;
}

// The callback of every point behind a breakpoint: its condition, hit count and log message.
static void breakpoint_hit(InspectKind kind, uint16_t addr, uint8_t value, uint16_t pc,
                           void *user) {
    auto it = Breakpoints.find(static_cast<int>(reinterpret_cast<intptr_t>(user)));
    if (it == Breakpoints.end()) return;
    Breakpoint &b = it->second;
    if (!b.cond.empty()) {
        int64_t v;
        std::string error;
        if (!ExprRun(b.cond, &v, &error))
            SendOutput("stderr", "breakpoint condition '" + b.condition + "': " + error + "\n");
        else if (!v)
            return;
    }
    if (!hit_passes(b.hit, ++b.hits)) return;
    if (!b.log.empty()) {
        SendOutput("console", run_log(b.log) + "\n");
        return;
    }
    if (std::find(StopHits.begin(), StopHits.end(), b.id) == StopHits.end())
        StopHits.push_back(b.id);
    if (b.kind == BpData)
        request_stop("data breakpoint", access_text(kind, addr, value, pc));
    else
        request_stop("breakpoint", "");
}

static void exec_hit(uint16_t addr, uint8_t value, uint16_t pc, void *user) {
    breakpoint_hit(InspectExec, addr, value, pc, user);
}
static void read_hit(uint16_t addr, uint8_t value, uint16_t pc, void *user) {
    breakpoint_hit(InspectRead, addr, value, pc, user);
}
static void write_hit(uint16_t addr, uint8_t value, uint16_t pc, void *user) {
    breakpoint_hit(InspectWrite, addr, value, pc, user);
}

static void remove_points(Breakpoint *b) {
    for (int h : b->handles)
        InspectRemove(h);
    b->handles.clear();
}

// The address a function breakpoint's name, an instruction reference or a data id names.
static bool address_of(const std::string &text, int64_t offset, uint16_t *addr,
                       std::string *error) {
    int space;
    int64_t v;
    if (!ParseMemoryReference(text, &space, &v)) {
        if (!ExprEvaluate(text, &v, error)) return false;
        space = 0;
    }
    v += offset;
    if (space != 0 || v < 0 || v > 0xFFFF) {
        *error = "'" + text + "' is not a CPU address from $0000 to $FFFF";
        return false;
    }
    *addr = static_cast<uint16_t>(v);
    return true;
}

// The addresses a data breakpoint's name covers, first to last: an address ("total", "$C000"),
// a range with both ends included ("$C000..$C0FF", "buffer..buffer+15") or an address and a
// length ("buffer,16"), each part an address expression. bytes above 0 (the request's own
// length) makes a one-address name that many bytes long.
static bool data_range(const std::string &name, int64_t bytes, uint16_t *first, uint16_t *last,
                       std::string *error) {
    size_t dots = name.find(".."), comma = name.rfind(',');
    std::string from = name.substr(0, std::min(dots, comma));
    if (!address_of(from, 0, first, error)) return false;
    *last = *first;
    int64_t count = bytes;
    if (dots != std::string::npos) {
        if (!address_of(name.substr(dots + 2), 0, last, error)) return false;
        if (*last < *first) {
            *error = "'" + name + "' ends before it starts";
            return false;
        }
        return true;
    }
    if (comma != std::string::npos &&
        (!ExprEvaluate(name.substr(comma + 1), &count, error) || count < 1)) {
        *error = "'" + name + "': the length after ',' is not a count of bytes from 1 on";
        return false;
    }
    if (count > 1) {
        if (*first + count - 1 > 0xFFFF) {
            *error = "'" + name + "' runs past $FFFF";
            return false;
        }
        *last = static_cast<uint16_t>(*first + count - 1);
    }
    return true;
}

// Where a source breakpoint's code is: the first line from its line on that holds any.
static bool source_addresses(Breakpoint *b, std::string *error) {
    if (!HaveListing) {
        *error = "no listing: launch with 'listing' (64tass -L FILE --line-numbers) to stop on "
                 "source lines";
        return false;
    }
    int file = ListingFindFile(b->path);
    if (file < 0) {
        *error = b->path + " is not among the listing's files";
        return false;
    }
    b->addrs = ListingCodeFrom(file, b->line, &b->actualLine);
    if (b->addrs.empty()) {
        *error = "no code at or after line " + std::to_string(b->line);
        return false;
    }
    return true;
}

// Turns what the editor asked for into points of the monitor; unverified with a message when
// it cannot be.
static void apply_breakpoint(Breakpoint *b) {
    remove_points(b);
    b->verified = false;
    b->message.clear();
    b->addrs.clear();
    b->actualLine = b->line;
    b->hits = 0;
    std::string error;
    b->cond.clear();
    b->log.clear();
    bool ok = b->condition.empty() || ExprCompile(b->condition, &b->cond, &error);
    if (!ok) error = "condition: " + error;
    ok = ok && parse_hit(b->hitCondition, &b->hit, &error);
    ok = ok && (b->logMessage.empty() || compile_log(b->logMessage, &b->log, &error));
    if (ok) {
        if (b->kind == BpSource) {
            ok = source_addresses(b, &error);
        } else if (b->kind == BpData) {
            uint16_t first;
            ok = data_range(b->where, 0, &first, &b->last, &error);
            if (ok) b->addrs = {first};
        } else {
            uint16_t a;
            ok = address_of(b->where, b->offset, &a, &error);
            if (ok) b->addrs = {a};
        }
    }
    if (!ok) {
        b->message = error;
        return;
    }
    void *user = reinterpret_cast<void *>(static_cast<intptr_t>(b->id));
    for (uint16_t a : b->addrs) {
        if (b->kind != BpData) {
            b->handles.push_back(InspectAdd(InspectExec, a, a, exec_hit, user));
            continue;
        }
        if (b->access == InspectRead || b->readWrite)
            b->handles.push_back(InspectAdd(InspectRead, a, b->last, read_hit, user));
        if (b->access == InspectWrite || b->readWrite)
            b->handles.push_back(InspectAdd(InspectWrite, a, b->last, write_hit, user));
    }
    b->verified = true;
}

static json breakpoint_json(const Breakpoint &b) {
    json j = {{"id", b.id}, {"verified", b.verified}};
    if (!b.message.empty()) j["message"] = b.message;
    if (b.kind == BpSource) {
        j["source"] = {{"path", b.path}};
        j["line"] = b.actualLine;
    }
    if (!b.addrs.empty()) {
        char ref[16];
        snprintf(ref, sizeof ref, "0x%04X", b.addrs[0]);
        j["instructionReference"] = ref;
        if (b.kind != BpSource) {
            int line;
            json source = SourceFor(b.addrs[0], &line);
            if (source.contains("path")) {
                j["source"] = source;
                j["line"] = line;
            }
        }
    }
    return j;
}

// Replaces the breakpoints of a kind (of one file, for source breakpoints) with those asked for.
static json replace_breakpoints(BpKind kind, const std::string &path,
                                std::vector<Breakpoint> wanted) {
    for (auto it = Breakpoints.begin(); it != Breakpoints.end();) {
        if (it->second.kind == kind && (kind != BpSource || it->second.path == path)) {
            remove_points(&it->second);
            it = Breakpoints.erase(it);
        } else {
            ++it;
        }
    }
    json out = json::array();
    for (Breakpoint &b : wanted) {
        b.id = NextBreakpointId++;
        b.kind = kind;
        b.path = path;
        Breakpoint &kept = Breakpoints[b.id] = b;
        apply_breakpoint(&kept);
        out.push_back(breakpoint_json(kept));
    }
    return out;
}

static std::string string_arg(const json &j, const char *key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The parts every kind of breakpoint shares: condition, hit condition, log message.
static Breakpoint wanted_breakpoint(const json &j) {
    Breakpoint b{};
    b.condition = string_arg(j, "condition");
    b.hitCondition = string_arg(j, "hitCondition");
    b.logMessage = string_arg(j, "logMessage");
    return b;
}

static const json &array_arg(const json &args, const char *key) {
    static const json empty = json::array();
    auto it = args.find(key);
    return it != args.end() && it->is_array() ? *it : empty;
}

static bool handle_set_breakpoints(const json &args, json *body, std::string *error) {
    std::string path;
    if (args.contains("source") && args["source"].is_object())
        path = string_arg(args["source"], "path");
    if (path.empty()) {
        *error = "setBreakpoints: the source has no path";
        return false;
    }
    std::vector<Breakpoint> wanted;
    for (const json &j : array_arg(args, "breakpoints")) {
        Breakpoint b = wanted_breakpoint(j);
        b.line = j.value("line", 0);
        wanted.push_back(b);
    }
    if (wanted.empty() && args.contains("lines") && args["lines"].is_array())
        for (const json &l : args["lines"])
            if (l.is_number_integer()) {
                Breakpoint b{};
                b.line = l.get<int>();
                wanted.push_back(b);
            }
    (*body)["breakpoints"] = replace_breakpoints(BpSource, path, wanted);
    return true;
}

static bool handle_set_function_breakpoints(const json &args, json *body, std::string *) {
    std::vector<Breakpoint> wanted;
    for (const json &j : array_arg(args, "breakpoints")) {
        Breakpoint b = wanted_breakpoint(j);
        b.where = string_arg(j, "name");
        wanted.push_back(b);
    }
    (*body)["breakpoints"] = replace_breakpoints(BpFunction, "", wanted);
    return true;
}

static bool handle_set_instruction_breakpoints(const json &args, json *body, std::string *) {
    std::vector<Breakpoint> wanted;
    for (const json &j : array_arg(args, "breakpoints")) {
        Breakpoint b = wanted_breakpoint(j);
        b.where = string_arg(j, "instructionReference");
        b.offset = j.value("offset", 0);
        wanted.push_back(b);
    }
    (*body)["breakpoints"] = replace_breakpoints(BpInstruction, "", wanted);
    return true;
}

// A data breakpoint's name: a label (of the variables, or any the label files give) or an
// address expression, or a range of them (data_range); its data id is the address in hex, or
// the range's first and last ("$C000..$C0FF").
static bool handle_data_breakpoint_info(const json &args, json *body, std::string *) {
    std::string name = string_arg(args, "name"), error;
    int64_t bytes = 0;
    auto b = args.find("bytes");
    if (b != args.end() && b->is_number_integer()) bytes = b->get<int64_t>();
    uint16_t addr, last;
    if (!data_range(name, bytes, &addr, &last, &error)) {
        (*body)["dataId"] = nullptr;
        (*body)["description"] = "no data breakpoint on '" + name + "': " + error;
        return true;
    }
    char id[16];
    if (last == addr)
        snprintf(id, sizeof id, "$%04X", addr);
    else
        snprintf(id, sizeof id, "$%04X..$%04X", addr, last);
    std::string label = VariableName(addr);
    (*body)["dataId"] = id;
    (*body)["description"] = label.empty() ? std::string(id) : label + " (" + id + ")";
    (*body)["accessTypes"] = {"read", "write", "readWrite"};
    (*body)["canPersist"] = true;
    return true;
}

static bool handle_set_data_breakpoints(const json &args, json *body, std::string *) {
    std::vector<Breakpoint> wanted;
    for (const json &j : array_arg(args, "breakpoints")) {
        Breakpoint b = wanted_breakpoint(j);
        b.where = string_arg(j, "dataId");
        std::string access = string_arg(j, "accessType");
        b.access = access == "read" ? InspectRead : InspectWrite;
        b.readWrite = access == "readWrite";
        wanted.push_back(b);
    }
    (*body)["breakpoints"] = replace_breakpoints(BpData, "", wanted);
    return true;
}

// ---- Exceptions ----

// The exception filters; index = ExceptionFilter.
enum ExceptionFilter : uint8_t { FilterBrk, FilterBadOp, FilterFFFF, FilterCount };
struct FilterInfo {
    const char *id, *label, *description;
    bool on; // by default: the BRK and opcode filters look at every instruction, which costs
             // three quarters of the speed, so they wait to be asked for
};
constexpr FilterInfo Filters[FilterCount] = {
    {"brk", "BRK", "Stop before a BRK instruction runs", false},
    {"badop", "Unrecognised opcode", "Stop before an opcode outside the 6502's documented set runs",
     false},
    {"ffff", "The CPU at $FFFF",
     "Stop when the PC reaches $FFFF, where the machine enters its debugger", true},
};
static bool FilterOn[FilterCount] = {Filters[0].on, Filters[1].on, Filters[2].on};
static int OpcodeWatch; // the step callback that looks at each opcode, while one filter needs it
static uint64_t FFFFSeenAt = UINT64_MAX; // the cycle at which the latest $FFFF stop was made

static void stop_exception(const char *id, const std::string &text) {
    ExceptionId = id;
    ExceptionText = text;
    request_stop("exception", text);
}

static void watch_opcodes(M6502 *R, void *) {
    uint8_t op = RAM[R->PC];
    char text[96];
    if (op == 0x00 && FilterOn[FilterBrk]) {
        snprintf(text, sizeof text, "BRK at $%04X", R->PC);
        stop_exception("brk", text);
    } else if (ad[op][1] == ModeBad && FilterOn[FilterBadOp]) {
        snprintf(text, sizeof text, "unrecognised opcode $%02X at $%04X", op, R->PC);
        stop_exception("badop", text);
    }
}

static void update_opcode_watch() {
    bool want = FilterOn[FilterBrk] || FilterOn[FilterBadOp];
    if (want && !OpcodeWatch) OpcodeWatch = InspectAddStep(watch_opcodes, nullptr);
    if (!want && OpcodeWatch) {
        InspectRemoveStep(OpcodeWatch);
        OpcodeWatch = 0;
    }
}

// The machine enters its debugger when the PC reaches the trap address, $FFFF here: a stop
// when the filter is on, once for each time it gets there.
uint8_t Debug6502(M6502 *R) {
    bool traced = R->TraceOn && R->PC != R->TrapAddr;
    R->TraceOn = 0;
    if (MachineReplaying) return 1; // the history running over the past: no stops
    if (traced) { // F1 in the window (kestrix's key for its debugger): a pause here
        request_stop("pause", "");
        return 1;
    }
    uint64_t now = InspectCycles();
    if (FilterOn[FilterFFFF] && now != FFFFSeenAt) {
        FFFFSeenAt = now;
        stop_exception("ffff", "the CPU reached $FFFF");
    }
    return 1;
}

static bool handle_set_exception_breakpoints(const json &args, json *body, std::string *) {
    for (bool &on : FilterOn)
        on = false;
    json results = json::array();
    for (const json &f : array_arg(args, "filters")) {
        bool known = false;
        for (int i = 0; i < FilterCount; i++)
            if (f.is_string() && f.get<std::string>() == Filters[i].id) FilterOn[i] = known = true;
        results.push_back({{"verified", known}});
    }
    for (const json &f : array_arg(args, "filterOptions")) {
        bool known = false;
        for (int i = 0; i < FilterCount; i++)
            if (string_arg(f, "filterId") == Filters[i].id) FilterOn[i] = known = true;
        results.push_back({{"verified", known}});
    }
    update_opcode_watch();
    (*body)["breakpoints"] = results;
    return true;
}

static bool handle_exception_info(const json &, json *body, std::string *error) {
    if (ExceptionId.empty()) {
        *error = "no exception stopped the machine";
        return false;
    }
    (*body)["exceptionId"] = ExceptionId;
    (*body)["description"] = ExceptionText;
    (*body)["breakMode"] = "always";
    return true;
}

// ---- Stepping ----

enum StepKind : uint8_t { StepNone, StepIn, StepOver, StepOut };
struct Stepping {
    StepKind kind = StepNone;
    bool byLine = false;
    uint64_t start = 0; // the instruction count when the step began
    uint16_t startPC = 0;
    uint8_t startS = 0;
    bool hasPlace = false;
    ListingPlace place{};
    bool skipping = false; // running through a subroutine or an interrupt until it returns
    uint16_t returnPC = 0;
    uint8_t returnS = 0;
    uint8_t lastOp = 0, lastS = 0;
    int handle = 0;
};
static Stepping Step;

static uint16_t word_at(uint16_t addr) {
    return static_cast<uint16_t>(RAM[addr] | RAM[static_cast<uint16_t>(addr + 1)] << 8);
}

// The CPU has just taken an interrupt: it is at a vector's target with three bytes more on the
// stack, and the instruction before was not a BRK.
static bool interrupt_entered(const M6502 *R) {
    if (Step.lastOp == 0x00 || R->S != static_cast<uint8_t>(Step.lastS - 3)) return false;
    return R->PC == word_at(0xFFFE) || R->PC == word_at(0xFFFA);
}

static bool step_done(const M6502 *R) {
    if (Step.kind == StepOut)
        return (Step.lastOp == 0x60 || Step.lastOp == 0x40) && R->S > Step.startS;
    if (!Step.byLine) return true;
    ListingPlace p;
    if (!ListingAt(R->PC, &p)) return true; // code the listing does not hold: stop at once
    return !Step.hasPlace || p.file != Step.place.file || p.line != Step.place.line ||
           R->PC == Step.startPC;
}

// Before every instruction while a step runs.
static void step_check(M6502 *R, void *) {
    bool moved = InspectInstructions() > Step.start;
    if (moved && Step.skipping) {
        if (R->PC == Step.returnPC && R->S == Step.returnS) Step.skipping = false;
    } else if (moved && Step.kind != StepIn && interrupt_entered(R)) {
        Step.skipping = true;
        Step.returnPC = word_at(static_cast<uint16_t>(0x100 | static_cast<uint8_t>(R->S + 2)));
        Step.returnS = Step.lastS;
    } else if (moved && step_done(R)) {
        request_stop("step", "");
    }
    if (!Step.skipping && StopReason.empty() && Step.kind == StepOver && RAM[R->PC] == 0x20) {
        Step.skipping = true;
        Step.returnPC = static_cast<uint16_t>(R->PC + 3);
        Step.returnS = R->S;
    }
    Step.lastOp = RAM[R->PC];
    Step.lastS = R->S;
}

static void start_step(StepKind kind, const json &args) {
    Step = Stepping{};
    Step.kind = kind;
    Step.byLine = HaveListing && string_arg(args, "granularity") != "instruction";
    Step.start = InspectInstructions();
    Step.startPC = CPU.PC;
    Step.startS = CPU.S;
    Step.hasPlace = ListingAt(CPU.PC, &Step.place);
    if (!Step.hasPlace) {
        uint16_t start;
        Step.hasPlace = ListingCovering(CPU.PC, &Step.place, &start);
    }
    Step.lastOp = RAM[CPU.PC];
    Step.lastS = CPU.S;
    // The run resumes past a stop made before this instruction without looking at it again,
    // so a call to step over is noted here.
    if (kind == StepOver && RAM[CPU.PC] == 0x20) {
        Step.skipping = true;
        Step.returnPC = static_cast<uint16_t>(CPU.PC + 3);
        Step.returnS = CPU.S;
    }
    Step.handle = InspectAddStep(step_check, nullptr);
}

static void end_step() {
    if (Step.handle) InspectRemoveStep(Step.handle);
    Step = Stepping{};
}

// ---- Running ----

static bool must_be_stopped(std::string *error) {
    if (State == Mode::Stopped) return true;
    *error = State == Mode::Running ? "the machine is running" : "no machine is stopped";
    return false;
}

static void stopped_event(const std::string &reason, const std::string &text) {
    json body = {{"reason", reason}, {"threadId", 1}, {"allThreadsStopped", true}};
    if (!text.empty()) body["description"] = body["text"] = text;
    if (!StopHits.empty()) body["hitBreakpointIds"] = StopHits;
    EventsAfter.push_back({{"type", "event"}, {"event", "stopped"}, {"body", body}});
}

static void enter_stop(const std::string &reason, const std::string &text) {
    // The window shows the picture as the machine holds it now (after a step back, too).
    if (HostWindow && MachineUp) WindowShow();
    end_step();
    InspectForget();
    State = Mode::Stopped;
    if (reason != "exception") ExceptionId.clear();
    stopped_event(reason, text);
}

// Real-time pacing for a headless run that asks for it: each frame takes 20 ms of wall time.
static struct timespec PaceStart;
static uint32_t PaceFrames;

static void pace() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (PaceFrames == 0) PaceStart = now;
    double due = PaceFrames++ * (FrameMs / 1000.0);
    double spent = (now.tv_sec - PaceStart.tv_sec) + (now.tv_nsec - PaceStart.tv_nsec) / 1e9;
    if (spent > due + 0.25) { // far behind (the machine was stopped): start afresh
        PaceFrames = 1;
        PaceStart = now;
        return;
    }
    if (due > spent) {
        double wait = due - spent;
        struct timespec d = {static_cast<time_t>(wait),
                             static_cast<long>((wait - static_cast<long>(wait)) * 1e9)};
        nanosleep(&d, nullptr);
    }
}

// At every vertical-blank step: pacing, and a stop when the editor has sent something.
static bool MessageStop;
static void on_frame(uint32_t) {
    if (Config.realTime) pace();
    if (WirePending) {
        MessageStop = true;
        InspectStop();
    }
}

// At every vertical-blank step in the window. The scheduler waits for each frame's 20 ms on the
// real clock by reading it over and over; the frame's time but its last two milliseconds is
// slept here instead, so that a real-time session does not keep a core busy.
static void on_window_frame(uint32_t) {
    const uint32_t due = OldTimer + FrameMs, now = SDL_GetTicks();
    if (static_cast<int32_t>(due - now) > 2) SDL_Delay(due - now - 2);
    if (WirePending) {
        MessageStop = true;
        InspectStop();
    }
}

// The window's sound plays only while the machine runs: stopped, the audio thread delivers
// silence instead of the chip's held notes, and it does not read the chip while the session
// changes it (a step back, a restart).
static void window_sound(bool on) {
    if (HostWindow && MachineUp) SDL_PauseAudio(on ? 0 : 1);
}

// The window closes when its session ends; a restart opens it again.
static void close_window() {
    if (!HostWindow || !MachineUp) return;
    sdl_quit();
    sdl_screen = nullptr;
    MachineUp = false;
}

static void end_run(int code) {
    end_step();
    close_window();
    State = Mode::Ended;
    EventsAfter.push_back({{"type", "event"}, {"event", "exited"}, {"body", {{"exitCode", code}}}});
    EventsAfter.push_back({{"type", "event"}, {"event", "terminated"}, {"body", json::object()}});
}

static void flush_events() {
    for (json &e : EventsAfter)
        Send(std::move(e));
    EventsAfter.clear();
}

static bool handle_item(const WireItem &item);

// Runs the machine until something stops it, handling the messages that come meanwhile.
static void run_machine() {
    window_sound(true);
    while (State == Mode::Running && !Quit) {
        InspectStopClear();
        StopReason.clear();
        StopText.clear();
        StopHits.clear();
        MessageStop = false;
        MachineRun();
        if (!StopReason.empty()) {
            enter_stop(StopReason, StopText);
            flush_events();
        } else if (MachineEnd == RunEndExit || ExitNow) {
            end_run(0);
            flush_events();
        }
        WireItem item;
        while (!Quit && WireNext(&item, false))
            handle_item(item);
    }
    window_sound(false);
}

static bool handle_continue(const json &, json *body, std::string *error) {
    (*body)["allThreadsContinued"] = true;
    if (State == Mode::Running) return true; // going on already
    if (!must_be_stopped(error)) return false;
    State = Mode::Running;
    return true;
}

static bool step_request(StepKind kind, const json &args, std::string *error) {
    if (!must_be_stopped(error)) return false;
    start_step(kind, args);
    State = Mode::Running;
    return true;
}
static bool handle_next(const json &a, json *, std::string *e) {
    return step_request(StepOver, a, e);
}
static bool handle_step_in(const json &a, json *, std::string *e) {
    return step_request(StepIn, a, e);
}
static bool handle_step_out(const json &a, json *, std::string *e) {
    return step_request(StepOut, a, e);
}

static bool handle_pause(const json &, json *, std::string *error) {
    if (State == Mode::Stopped) return true; // already there
    if (State != Mode::Running) {
        *error = "no machine is running";
        return false;
    }
    StopHits.clear();
    enter_stop("pause", "");
    return true;
}

// ---- Going back ----

// The breakpoint a monitor point belongs to, or null.
static Breakpoint *breakpoint_of(int handle) {
    for (auto &entry : Breakpoints)
        for (int h : entry.second.handles)
            if (h == handle) return &entry.second;
    return nullptr;
}

// Which points a reverse-continue stops at, called at the moment each would have been called:
// those of breakpoints that would stop there (log points do not; a condition is asked then; hit
// counts count the run forwards only).
static bool reverse_accept(int handle, void *) {
    Breakpoint *b = breakpoint_of(handle);
    if (!b || !b->log.empty()) return false;
    if (b->cond.empty()) return true;
    int64_t v;
    std::string error;
    return !ExprRun(b->cond, &v, &error) || v != 0;
}

static bool history_ready(std::string *error) {
    if (!must_be_stopped(error)) return false;
    if (HistoryWindow() == 0) {
        *error = "the session keeps no history (launch with 'history' above 0 frames)";
        return false;
    }
    return true;
}

// The text of a stop at the start of the history's window.
static std::string window_start_text() {
    return "the start of the recorded history (frame " + std::to_string(HistoryStats().firstFrame) +
           ")";
}

// Back one instruction, or by line to the start of the line run before this one.
static bool handle_step_back(const json &args, json *, std::string *error) {
    if (!history_ready(error)) return false;
    bool byLine = HaveListing && string_arg(args, "granularity") != "instruction";
    ListingPlace from{-1, 0};
    bool placed = ListingAt(CPU.PC, &from);
    uint64_t went = 0;
    for (int i = 0; i < 256; i++) {
        if (HistoryStepBack(1) == 0) break;
        went++;
        ListingPlace p;
        if (!byLine || !ListingAt(CPU.PC, &p)) break;
        if (!placed || p.file != from.file || p.line != from.line) break;
    }
    end_step();
    StopHits.clear();
    enter_stop("step", went ? "" : window_start_text());
    return true;
}

static bool handle_reverse_continue(const json &, json *, std::string *error) {
    if (!history_ready(error)) return false;
    end_step();
    StopHits.clear();
    int handle = HistoryReverseContinue(reverse_accept, nullptr);
    Breakpoint *b = handle ? breakpoint_of(handle) : nullptr;
    if (!b) {
        enter_stop("step", window_start_text());
        return true;
    }
    StopHits.push_back(b->id);
    enter_stop(b->kind == BpData ? "data breakpoint" : "breakpoint", "");
    return true;
}

// ---- Launch, restart, the end ----

static bool read_int(const json &args, const char *key, int64_t lo, int64_t hi, int64_t *out,
                     std::string *error) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return true;
    if (!it->is_number_integer() || it->get<int64_t>() < lo || it->get<int64_t>() > hi) {
        *error = std::string("launch: '") + key + "' wants a whole number from " +
                 std::to_string(lo) + " to " + std::to_string(hi);
        return false;
    }
    *out = it->get<int64_t>();
    return true;
}

static bool string_list(const json &args, const char *key, std::vector<std::string> *out,
                        std::string *error) {
    auto it = args.find(key);
    out->clear();
    if (it == args.end() || it->is_null()) return true;
    if (it->is_string()) {
        out->push_back(it->get<std::string>());
        return true;
    }
    if (!it->is_array()) {
        *error = std::string("launch: '") + key + "' wants a file name or a list of them";
        return false;
    }
    for (const json &s : *it) {
        if (!s.is_string()) {
            *error = std::string("launch: '") + key + "' wants file names";
            return false;
        }
        out->push_back(s.get<std::string>());
    }
    return true;
}

static bool read_launch(const json &args, Launch *l, std::string *error) {
    *l = Launch{};
    l->program = string_arg(args, "program");
    if (l->program.empty()) {
        *error = "launch: 'program' (the cartridge image) is missing";
        return false;
    }
    l->boot = string_arg(args, "boot");
    if (l->boot.empty()) l->boot = default_boot_rom();
    l->listing = string_arg(args, "listing");
    l->stopOnEntry = args.value("stopOnEntry", false);
    l->realTime = args.value("realTime", false);
    l->window = args.value("window", false);
    int64_t h = 128, v = 40000, u = 2;
    if (!read_int(args, "hperiod", 30, 3000, &h, error) ||
        !read_int(args, "vperiod", 1000, 100000, &v, error) ||
        !read_int(args, "uperiod", 1, 20, &u, error))
        return false;
    l->hperiod = static_cast<int32_t>(h);
    l->vperiod = static_cast<int32_t>(v);
    l->uperiod = static_cast<int>(u);
    int64_t frames = HistoryDefaultFrames;
    if (!read_int(args, "history", 0, 360000, &frames, error)) return false;
    l->history = static_cast<uint32_t>(frames);
    return string_list(args, "labels", &l->labels, error) &&
           string_list(args, "sourceDirs", &l->sourceDirs, error);
}

// What the machine prints (the cartridge's size, for one) goes to the editor's debug console.
static void print_to_console(const char *text) { SendOutput("console", text); }

// SDL's video for the window host. Left to choose, SDL goes on to a driver that draws on the
// terminal and reads its keys from standard input, which carries the protocol, when the display
// cannot be reached: unless SDL_VIDEODRIVER names one, the driver is the display's own.
static bool set_video_driver(std::string *error) {
    const char *chosen = getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return true;
    const char *x = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
    if (x && *x) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
    } else if (wayland && *wayland) {
        setenv("SDL_VIDEODRIVER", "wayland", 1);
    } else {
        *error = "launch: cannot open the window: no display (DISPLAY is not set)";
        return false;
    }
    return true;
}

static bool open_video(std::string *error) {
    if (!set_video_driver(error)) return false;
    if (SDL_Init(SDL_INIT_VIDEO) == -1) {
        const char *display = getenv("DISPLAY");
        *error = std::string("launch: cannot open the window") +
                 (display && *display ? std::string(" on the display ") + display : "") + ": " +
                 SDL_GetError();
        return false;
    }
    return true;
}

// Loads the labels, the listing and the machine; false with *error naming the file.
static bool load_session(const Launch &l, std::string *error) {
    if (!MachineUp) {
        HostWindow = l.window;
        // The window host ends the process when SDL cannot start; asked first, the session can
        // answer instead. A computer without a sound device still gets the window, silent.
        if (HostWindow && !open_video(error)) return false;
        if (HostWindow && SDL_InitSubSystem(SDL_INIT_AUDIO) == -1) {
            SendOutput("important",
                       std::string("The window has no sound: ") + SDL_GetError() + "\n");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        }
    }
    LabelsClear();
    for (const std::string &f : l.labels)
        if (!LabelsRead(f.c_str(), error)) return false;
    ListingClear();
    HaveListing = !l.listing.empty();
    if (HaveListing && !ListingRead(l.listing.c_str(), l.sourceDirs, error)) return false;
    if (RAM) MachineFree();
    MachineSettings settings;
    settings.boot = l.boot.c_str(); // l is the session's own Config: it outlives the load
    settings.verbose = 0;           // the machine's progress lines have no place in a session
    settings.hperiod = l.hperiod;
    settings.vperiod = l.vperiod;
    settings.uperiod = static_cast<uint8_t>(l.uperiod);
    settings.startHost = !MachineUp;
    MachinePrintSink = print_to_console;
    if (HostWindow && MachineUp) SDL_LockAudio(); // the chip is set up afresh
    MachineLoadResult r = MachineBringUp(settings, l.program.c_str());
    if (HostWindow && MachineUp) SDL_UnlockAudio();
    if (r.code == LoadNoHost) {
        *error = "cannot make the screen surface";
        return false;
    }
    MachineUp = true;
    if (r.code != LoadOk) {
        *error = MachineLoadMessage(r);
        return false;
    }
    HeadlessOnFrame = on_frame;
    WindowOnFrame = on_window_frame;
    if (settings.startHost) window_sound(false); // the device starts playing: not until the run
    HistorySetWindow(0);                         // the past of another machine
    HistorySetWindow(l.history);
    PaceFrames = 0;
    FFFFSeenAt = UINT64_MAX;
    return true;
}

// After launch or restart: stopped at the entry, or running once configuration is done.
static bool Configured;
static void start_machine() {
    if (Config.stopOnEntry) {
        State = Mode::Stopped;
        stopped_event("entry", "");
    } else {
        State = Mode::Running;
    }
}

static bool handle_launch(const json &args, json *, std::string *error) {
    if (State != Mode::Idle) {
        *error = "launch: a machine is already running in this session";
        return false;
    }
    std::string cwd = string_arg(args, "cwd");
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
        *error = "launch: cannot change to the folder '" + cwd + "'";
        return false;
    }
    if (!read_launch(args, &Config, error) || !load_session(Config, error)) return false;
    State = Mode::Stopped; // held until configurationDone
    Configured = false;
    EventsAfter.push_back({{"type", "event"}, {"event", "initialized"}, {"body", json::object()}});
    return true;
}

static bool handle_configuration_done(const json &, json *, std::string *error) {
    if (State == Mode::Idle) {
        *error = "configurationDone before launch";
        return false;
    }
    if (!Configured) {
        Configured = true;
        start_machine();
    }
    return true;
}

static bool handle_restart(const json &args, json *, std::string *error) {
    if (State == Mode::Idle) {
        *error = "restart before launch";
        return false;
    }
    Launch l = Config;
    if (args.contains("arguments") && args["arguments"].is_object() &&
        !read_launch(args["arguments"], &l, error))
        return false;
    if (MachineUp && l.window != HostWindow) { // the session goes on as it was
        *error = "restart: 'window' cannot change within a session";
        return false;
    }
    end_step();
    Config = l;
    if (!load_session(Config, error)) {
        end_run(1); // the machine could not start again: the session is over
        return false;
    }
    // The listing may have changed with the sources: every breakpoint is placed again.
    for (auto &entry : Breakpoints) {
        apply_breakpoint(&entry.second);
        EventsAfter.push_back(
            {{"type", "event"},
             {"event", "breakpoint"},
             {"body", {{"reason", "changed"}, {"breakpoint", breakpoint_json(entry.second)}}}});
    }
    StopHits.clear();
    ExceptionId.clear();
    start_machine();
    return true;
}

static bool handle_terminate(const json &, json *, std::string *) {
    if (State != Mode::Ended) end_run(0);
    return true;
}

static bool handle_disconnect(const json &, json *, std::string *) {
    Quit = true;
    return true;
}

// ---- Requests ----

static bool handle_initialize(const json &, json *body, std::string *);

static bool handle_threads_request(const json &a, json *b, std::string *e) {
    return HandleThreads(a, b, e);
}

// The requests kestrix-dap answers; a stopped-machine request says so while it runs.
static const Request Requests[] = {
    {"initialize", handle_initialize},
    {"launch", handle_launch},
    {"configurationDone", handle_configuration_done},
    {"setBreakpoints", handle_set_breakpoints},
    {"setFunctionBreakpoints", handle_set_function_breakpoints},
    {"setInstructionBreakpoints", handle_set_instruction_breakpoints},
    {"setExceptionBreakpoints", handle_set_exception_breakpoints},
    {"dataBreakpointInfo", handle_data_breakpoint_info},
    {"setDataBreakpoints", handle_set_data_breakpoints},
    {"exceptionInfo", handle_exception_info},
    {"continue", handle_continue},
    {"next", handle_next},
    {"stepIn", handle_step_in},
    {"stepOut", handle_step_out},
    {"pause", handle_pause},
    {"stepBack", handle_step_back},
    {"reverseContinue", handle_reverse_continue},
    {"restart", handle_restart},
    {"terminate", handle_terminate},
    {"disconnect", handle_disconnect},
    {"threads", handle_threads_request},
    {"stackTrace", HandleStackTrace},
    {"scopes", HandleScopes},
    {"variables", HandleVariables},
    {"setVariable", HandleSetVariable},
    {"evaluate", HandleEvaluate},
    {"source", HandleSource},
    {"readMemory", HandleReadMemory},
    {"writeMemory", HandleWriteMemory},
    {"disassemble", HandleDisassemble},
};

// The requests that need the machine stopped.
static bool needs_stop(const std::string &command) {
    static const char *const list[] = {"stackTrace", "scopes",      "variables",  "setVariable",
                                       "readMemory", "writeMemory", "disassemble"};
    for (const char *c : list)
        if (command == c) return true;
    return false;
}

static bool handle_initialize(const json &, json *body, std::string *) {
    json filters = json::array();
    for (const FilterInfo &f : Filters)
        filters.push_back({{"filter", f.id},
                           {"label", f.label},
                           {"description", f.description},
                           {"default", f.on}});
    *body = {
        {"supportsConfigurationDoneRequest", true},
        {"supportsFunctionBreakpoints", true},
        {"supportsConditionalBreakpoints", true},
        {"supportsHitConditionalBreakpoints", true},
        {"supportsLogPoints", true},
        {"supportsInstructionBreakpoints", true},
        {"supportsDataBreakpoints", true},
        {"supportsDataBreakpointBytes", true},
        {"supportsEvaluateForHovers", true},
        {"supportsSetVariable", true},
        {"supportsReadMemoryRequest", true},
        {"supportsWriteMemoryRequest", true},
        {"supportsDisassembleRequest", true},
        {"supportsSteppingGranularity", true},
        {"supportsStepBack", true},
        {"supportsRestartRequest", true},
        {"supportsTerminateRequest", true},
        {"supportsExceptionInfoRequest", true},
        {"supportsExceptionFilterOptions", true},
        {"exceptionBreakpointFilters", filters},
    };
    return true;
}

static void respond(const json &request, bool ok, json body, const std::string &error) {
    json r = {{"type", "response"},
              {"request_seq", request.value("seq", 0)},
              {"success", ok},
              {"command", request.value("command", std::string())}};
    if (ok)
        r["body"] = std::move(body);
    else
        r["message"] = error;
    Send(std::move(r));
}

static void handle_request(const json &request) {
    std::string command = request.value("command", std::string());
    const json args = request.contains("arguments") && request["arguments"].is_object()
                          ? request["arguments"]
                          : json::object();
    for (const Request &r : Requests) {
        if (command != r.command) continue;
        json body = json::object();
        std::string error;
        bool ok = false;
        if (needs_stop(command) && State != Mode::Stopped)
            error = State == Mode::Running ? "the machine is running: pause it first"
                                           : "no machine is stopped";
        else
            ok = r.handler(args, &body, &error);
        respond(request, ok, std::move(body), error);
        flush_events();
        return;
    }
    respond(request, false, json::object(), "unknown request '" + command + "'");
}

static bool handle_item(const WireItem &item) {
    switch (item.kind) {
    case ItemEnd: Quit = true; return false;
    case ItemBadHeader:
        fprintf(stderr, "%s: a message with a bad header: %s\n", Prog, item.text.c_str());
        SendOutput("stderr",
                   std::string(Prog) + ": a message with a bad header: " + item.text + "\n");
        ExitStatus = StatusFailed;
        Quit = true;
        return false;
    case ItemMessage: break;
    }
    json message = json::parse(item.text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        SendOutput("stderr", std::string(Prog) + ": a message that is not a JSON object was "
                                                 "ignored\n");
        return true;
    }
    if (message.value("type", std::string()) != "request" || !message.contains("command") ||
        !message["command"].is_string()) {
        SendOutput("stderr", std::string(Prog) + ": a message that is not a request was ignored\n");
        return true;
    }
    handle_request(message);
    return true;
}

// Between runs in the window: the editor's messages, and the window's events every 20 ms so
// that it stays alive, shows its picture and can be closed, which ends the session.
static void serve_stopped_window() {
    WireItem item;
    if (WireNextWithin(&item, static_cast<int>(FrameMs))) handle_item(item);
    if (State == Mode::Running || !MachineUp) return;
    WindowStoppedEvents();
    if (ExitNow && State != Mode::Ended) {
        end_run(0);
        flush_events();
    }
}

int SessionServe() {
    while (!Quit) {
        if (State == Mode::Running) {
            run_machine();
            continue;
        }
        if (HostWindow && MachineUp) {
            serve_stopped_window();
            continue;
        }
        WireItem item;
        WireNext(&item, true);
        handle_item(item);
    }
    close_window(); // before a port's next session takes over the process
    return ExitStatus;
}
