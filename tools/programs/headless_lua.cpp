// kestrix-headless --script: a Lua 5.4 script drives the run through the table kx. The script
// is the user's own code and has Lua's standard libraries. Callbacks (kx.on_exec, on_read,
// on_write, on_frame) run inside the machine's run; an error in one stops the run and is raised
// again from the kx call that ran the machine, so every error reaches the script's top level,
// where it is printed as FILE:LINE: message.
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "coverage.h"
#include "headless.h"
#include "headless_run.h"
#include "history.h"
#include "labels.h"
#include "lint.h"
#include "machine.h"
#include "monitor.h"
#include "pngfile.h"
#include "profile.h"
#include "sdlhost.h"
#include "sn76496.h"
#include "state.h"
#include "zenbo.h"
#include "zenbosdl.h"

// Frames kx.run_to runs at most when the script gives no limit: a minute of machine time.
constexpr lua_Integer RunToFrames = 3000;

static lua_State *L;

// One callback the script set: its kind, the inspect handle behind it (none for a frame
// callback), and the function in the registry. Removed hooks keep their place, so a handle is
// never given twice.
enum HookKind : uint8_t { HookExec, HookRead, HookWrite, HookFrame, HookLint };
struct Hook {
    HookKind kind;
    int point;
    int ref;
    bool live;
};
static std::vector<Hook> Hooks;        // index = handle - 1
static std::vector<size_t> FrameHooks; // indexes in Hooks of the live frame callbacks, in order

static bool InRun;        // the machine is running: a callback may not run it again
static bool InExec;       // a breakpoint's callback is running: the record is exact
static bool InFrame;      // a frame callback is running, inside the blank step
static bool ErrorPending; // a callback failed; its message is in the registry at ErrorRef
static int ErrorRef = LUA_NOREF;
static int ExitStatus = -1;      // kx.exit's status, once called
static char ExitMarker;          // the error value by which kx.exit ends the script: no pcall
                                 // catches it (the script's pcall and xpcall pass it on)
static bool EndedEarly;          // the machine ended a run itself (F12, F1, the CPU at $FFFF)
static int EndedRef = LUA_NOREF; // the error value of that end: a table a pcall may catch
static std::string ScriptPath;   // as given to --script

// ---- Errors ----

// Whether text already starts with a position, "FILE:LINE: ".
static bool has_position(const char *text) {
    const char *colon = strchr(text, ':');
    if (!colon || colon == text) return false;
    const char *p = colon + 1;
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    while (isdigit(static_cast<unsigned char>(*p)))
        p++;
    return p[0] == ':' && p[1] == ' ';
}

// Lua shortens a long file name in a position to "..." and its end; the script's own name is
// put back whole, so that the message names a file that can be opened.
static void push_whole_name(lua_State *S, const char *text) {
    const char *colon = strchr(text, ':');
    size_t tail = colon ? static_cast<size_t>(colon - text) - 3 : 0;
    if (strncmp(text, "...", 3) == 0 && colon && tail <= ScriptPath.size() &&
        ScriptPath.compare(ScriptPath.size() - tail, tail, text + 3, tail) == 0)
        lua_pushfstring(S, "%s%s", ScriptPath.c_str(), colon);
    else
        lua_pushstring(S, text);
}

// Whether the value at idx is the error value of the machine's own end of a run.
static bool is_ended(lua_State *S, int idx) {
    if (EndedRef == LUA_NOREF || !lua_istable(S, idx)) return false;
    lua_rawgeti(S, LUA_REGISTRYINDEX, EndedRef);
    bool same = lua_rawequal(S, idx < 0 ? idx - 1 : idx, -1);
    lua_pop(S, 1);
    return same;
}

// The message handler of every protected call: a message without a position gets the position
// of the innermost Lua function running (assert raises its message as it stands).
static int message_handler(lua_State *S) {
    if (lua_touserdata(S, 1) == &ExitMarker || is_ended(S, 1)) return 1;
    const char *text = lua_tostring(S, 1);
    if (!text) {
        lua_pushfstring(S, "(error object is a %s value)", luaL_typename(S, 1));
        text = lua_tostring(S, -1);
    }
    if (has_position(text)) {
        push_whole_name(S, text);
        return 1;
    }
    lua_Debug ar;
    for (int level = 1; lua_getstack(S, level, &ar); level++) {
        lua_getinfo(S, "Sl", &ar);
        if (ar.currentline > 0) {
            const char *file = ar.source[0] == '@' ? ar.source + 1 : ar.short_src;
            lua_pushfstring(S, "%s:%d: %s", file, ar.currentline, text);
            return 1;
        }
    }
    lua_pushstring(S, text);
    return 1;
}

// Calls the function under its nargs arguments on the stack, protected; a failure stops the run
// and keeps the error for the kx call that ran the machine.
static void call_back(int nargs) {
    lua_pushcfunction(L, message_handler);
    lua_insert(L, -nargs - 2);
    int base = lua_gettop(L) - nargs - 1;
    if (lua_pcall(L, nargs, 0, base) != LUA_OK) {
        if (!ErrorPending) {
            ErrorPending = true;
            ErrorRef = luaL_ref(L, LUA_REGISTRYINDEX);
        } else {
            lua_pop(L, 1);
        }
        InspectStop();
    }
    lua_pop(L, 1); // the handler
}

// Raises the error a callback kept, if any.
static void raise_pending(lua_State *S) {
    if (!ErrorPending) return;
    ErrorPending = false;
    lua_rawgeti(S, LUA_REGISTRYINDEX, ErrorRef);
    luaL_unref(S, LUA_REGISTRYINDEX, ErrorRef);
    ErrorRef = LUA_NOREF;
    lua_error(S);
}

// ---- Arguments ----

// An address: an integer, or a string holding a label, $hex, 0xhex or bare hex.
static uint16_t check_address(lua_State *S, int arg) {
    if (lua_type(S, arg) == LUA_TSTRING) {
        std::string error;
        int32_t a = LabelsParseAddress(lua_tostring(S, arg), &error);
        if (a < 0) luaL_argerror(S, arg, error.c_str());
        return static_cast<uint16_t>(a);
    }
    lua_Integer a = luaL_checkinteger(S, arg);
    luaL_argcheck(S, a >= 0 && a <= 0xFFFF, arg, "address out of range (0 to 0xFFFF)");
    return static_cast<uint16_t>(a);
}

static uint8_t check_byte(lua_State *S, int arg) {
    lua_Integer v = luaL_checkinteger(S, arg);
    luaL_argcheck(S, v >= 0 && v <= 0xFF, arg, "byte out of range (0 to 255)");
    return static_cast<uint8_t>(v);
}

// A count from 1, default 1.
static uint32_t check_count(lua_State *S, int arg) {
    lua_Integer n = luaL_optinteger(S, arg, 1);
    luaL_argcheck(S, n >= 1 && n <= 0xFFFFFFFF, arg, "count out of range (1 and up)");
    return static_cast<uint32_t>(n);
}

static NamedKey check_key(lua_State *S, int arg) {
    const char *name = luaL_checkstring(S, arg);
    NamedKey key;
    if (!KeyByName(name, &key)) luaL_error(S, "%s", UnknownKeyMessage(LabelsShown(name)).c_str());
    return key;
}

// ---- Running ----

// The tostring of the error value that raise_ended raises: its message.
static int ended_message(lua_State *S) {
    lua_getfield(S, 1, "message");
    return 1;
}

// The machine ended the run itself: said on standard error at once, and raised as a table
// {message = ...} (whose tostring is the message). A pcall may catch it, to go on from a state,
// but the script's status stays StatusEndedEarly unless kx.exit gives another; uncaught, it
// ends the script with that status and without a second message.
[[noreturn]] static void raise_ended(lua_State *S, HeadlessEnd end) {
    ReportEndedEarly(end);
    EndedEarly = true;
    lua_createtable(S, 0, 1);
    lua_pushstring(S, EndedEarlyMessage(end).c_str());
    lua_setfield(S, -2, "message");
    luaL_newmetatable(S, "kx.ended");
    lua_pushcfunction(S, ended_message);
    lua_setfield(S, -2, "__tostring");
    lua_setmetatable(S, -2);
    lua_pushvalue(S, -1);
    luaL_unref(S, LUA_REGISTRYINDEX, EndedRef);
    EndedRef = luaL_ref(S, LUA_REGISTRYINDEX);
    lua_error(S);
    abort(); // lua_error does not return
}

// Runs n frames (0: until a callback stops the run) and raises what went wrong on the way: a
// callback's error, or the machine ending the run itself (F12, F1, the CPU at $FFFF), which
// ends the script with StatusEndedEarly.
static HeadlessEnd run_machine(lua_State *S, uint32_t n) {
    if (InRun) luaL_error(S, "the machine is already running: a callback cannot run it");
    InRun = true;
    HeadlessEnd end = RunFrames(n);
    InRun = false;
    raise_pending(S);
    if (end != HeadlessEndFrames && end != HeadlessEndStopped) raise_ended(S, end);
    return end;
}

static int kx_frame(lua_State *S) {
    run_machine(S, check_count(S, 1));
    return 0;
}

// Stops the run before the first instruction past the count given. Before each instruction the
// counter holds the instructions run so far, that one not included.
static void step_count(M6502 *, void *user) {
    if (InspectInstructions() >= *static_cast<uint64_t *>(user)) InspectStop();
}

static int kx_step(lua_State *S) {
    uint64_t last = InspectInstructions() + check_count(S, 1);
    int step = InspectAddStep(step_count, &last);
    try {
        run_machine(S, 0);
    } catch (...) {
        InspectRemoveStep(step);
        throw;
    }
    InspectRemoveStep(step);
    return 0;
}

static void reached(uint16_t, uint8_t, uint16_t, void *user) {
    *static_cast<bool *>(user) = true;
    InspectStop();
}

static int kx_run_to(lua_State *S) {
    uint16_t addr = check_address(S, 1);
    lua_Integer frames = luaL_optinteger(S, 2, RunToFrames);
    luaL_argcheck(S, frames >= 1 && frames <= 0xFFFFFFFF, 2, "frame count out of range");
    bool hit = false;
    int point = InspectAdd(InspectExec, addr, addr, reached, &hit);
    try {
        run_machine(S, static_cast<uint32_t>(frames));
    } catch (...) {
        InspectRemove(point);
        throw;
    }
    InspectRemove(point);
    lua_pushboolean(S, hit);
    return 1;
}

// Outside a run there is nothing to stop (a request there would end the next run at once).
static int kx_stop(lua_State *) {
    if (InRun) InspectStop();
    return 0;
}

// ---- Keys and memory ----

static int kx_press(lua_State *S) {
    PressKey(check_key(S, 1), true);
    return 0;
}

static int kx_release(lua_State *S) {
    PressKey(check_key(S, 1), false);
    return 0;
}

static int kx_peek(lua_State *S) {
    lua_pushinteger(S, PeekZenbo(check_address(S, 1)));
    return 1;
}

// A change the run did not make itself: the history keeps the changed machine.
static void changed() { HistoryChanged(!InRun || InExec); }

static int kx_poke(lua_State *S) {
    uint16_t addr = check_address(S, 1);
    Wr6502(addr, check_byte(S, 2));
    changed();
    return 0;
}

static uint16_t check_vram_address(lua_State *S, int arg) {
    lua_Integer a = luaL_checkinteger(S, arg);
    luaL_argcheck(S, a >= 0 && a < VRAMSize, arg,
                  "video memory address out of range (0 to 0x3FFF)");
    return static_cast<uint16_t>(a);
}

static int kx_vpeek(lua_State *S) {
    lua_pushinteger(S, VRAM[check_vram_address(S, 1)]);
    return 1;
}

static int kx_vpoke(lua_State *S) {
    uint16_t addr = check_vram_address(S, 1);
    VRAM[addr] = check_byte(S, 2);
    VDPChanged();
    changed();
    return 0;
}

static int kx_vdp(lua_State *S) {
    lua_Integer r = luaL_checkinteger(S, 1);
    luaL_argcheck(S, r >= 0 && r <= 7, 1, "register out of range (0 to 7)");
    lua_pushinteger(S, VDP[r]);
    return 1;
}

static int kx_vdp_status(lua_State *S) {
    lua_pushinteger(S, PeekVDPStatus());
    return 1;
}

// ---- The sound chip and the PIA ----

// Sets field of the table on the stack to a list of n values, every stride-th from values on.
static void set_list(lua_State *S, const char *field, const int32_t *values, int n, int stride) {
    lua_createtable(S, n, 0);
    for (int i = 0; i < n; i++) {
        lua_pushinteger(S, values[i * stride]);
        lua_rawseti(S, -2, i + 1);
    }
    lua_setfield(S, -2, field);
}

static void set_int(lua_State *S, const char *field, lua_Integer v) {
    lua_pushinteger(S, v);
    lua_setfield(S, -2, field);
}

// The sound chip's registers as last written: tone[1..3] the periods of tone channels 0 to 2
// (0 to 1023), volume[1..4] the attenuations of the three tones and the noise (0 loudest, 15
// silent), noise = {mode = "white" or "periodic", rate = 0 to 3 (3: tone channel 2's)}, and
// latched, the register (0 to 7) that the last latch byte named.
static int kx_sound(lua_State *S) {
    const SN76496State &c = sn[0];
    lua_createtable(S, 0, 4);
    set_list(S, "tone", &c.Regs[0], 3, 2);
    set_list(S, "volume", &c.Regs[1], 4, 2);
    lua_createtable(S, 0, 2);
    lua_pushstring(S, (c.Regs[6] & 4) ? "white" : "periodic");
    lua_setfield(S, -2, "mode");
    set_int(S, "rate", c.Regs[6] & 3);
    lua_setfield(S, -2, "noise");
    set_int(S, "latched", c.LatchedReg);
    return 1;
}

// The PIA: row, the key row the select lines of port A pick (its low four bits), pa the port A
// register, ddra and ddrb the data-direction registers, cra and crb the control registers, and
// pb what a read of port B gives now (the selected row's keys, held ones as 0 bits).
static int kx_pia(lua_State *S) {
    lua_createtable(S, 0, 7);
    set_int(S, "row", PIAAIO & 0x0F);
    set_int(S, "pa", PIAAIO);
    set_int(S, "ddra", PIAADDR);
    set_int(S, "cra", PIAACTL);
    set_int(S, "ddrb", PIABDDR);
    set_int(S, "crb", PIABCTL);
    set_int(S, "pb", PeekZenbo(0x1002));
    return 1;
}

// ---- A trace ----

// kx.trace(file [, count]): a trace in the --trace format, from the next instruction on, of
// count lines at most (default: the --trace bound); kx.trace_off() ends it and closes the file.
// One trace at a time: --trace's included.
static int kx_trace(lua_State *S) {
    TraceOptions opt;
    opt.file = luaL_checkstring(S, 1);
    if (opt.file.empty()) return luaL_argerror(S, 1, "a file name, not an empty one");
    if (!lua_isnoneornil(S, 2)) {
        lua_Integer n = luaL_checkinteger(S, 2);
        luaL_argcheck(S, n >= 1, 2, "count out of range (1 and up)");
        opt.count = static_cast<uint64_t>(n);
    }
    if (TraceActive())
        return luaL_error(S, "kx.trace: a trace is already being written to '%s'",
                          TraceFile().c_str());
    std::string error;
    if (!TraceStart(opt, &error)) return luaL_error(S, "kx.trace: %s", error.c_str());
    return 0;
}

static int kx_trace_off(lua_State *S) {
    std::string error;
    if (!TraceFinish(&error)) return luaL_error(S, "kx.trace_off: %s", error.c_str());
    return 0;
}

// ---- Registers ----

// Register names of kx.reg and kx.set_reg, with where each is kept.
struct RegField {
    const char *name;
    uint8_t *byte;
};
static const RegField RegBytes[] = {
    {"a", &CPU.A}, {"x", &CPU.X}, {"y", &CPU.Y}, {"s", &CPU.S}, {"p", &CPU.P},
};

static int kx_reg(lua_State *S) {
    lua_createtable(S, 0, 6);
    for (const RegField &f : RegBytes) {
        lua_pushinteger(S, *f.byte);
        lua_setfield(S, -2, f.name);
    }
    lua_pushinteger(S, CPU.PC);
    lua_setfield(S, -2, "pc");
    return 1;
}

// The machine is between two instructions with its record exact and in use: between runs, or
// in a breakpoint's callback. A frame callback comes in the middle of the scheduler's blank
// step; in a read or write callback the record is exact but the core does not take it back.
static void check_between_instructions(lua_State *S, const char *what) {
    if (InRun && !InExec) luaL_error(S, "%s: only between runs or in a kx.on_exec callback", what);
}

// Saving needs the record exact: between runs, in a breakpoint's callback, or in a read or
// write callback (which runs once the accessing instruction is done); not in a frame callback.
static void check_saveable(lua_State *S) {
    if (InRun && InFrame)
        luaL_error(S, "kx.save_state: only between runs or in a kx.on_exec, on_read or on_write "
                      "callback");
}

// The value of field name of kx.set_reg's table, from 0 to max; -1 when the table has none.
static lua_Integer reg_field(lua_State *S, const char *name, lua_Integer max) {
    lua_Integer v = -1;
    if (lua_getfield(S, 1, name) != LUA_TNIL) {
        int ok = 0;
        std::string error;
        if (max == 0xFFFF && lua_type(S, -1) == LUA_TSTRING) { // an address, as --trap takes it
            v = LabelsParseAddress(lua_tostring(S, -1), &error);
            if (v < 0) luaL_error(S, "kx.set_reg: %s: %s", name, error.c_str());
            ok = 1;
        } else
            v = lua_tointegerx(S, -1, &ok);
        if (!ok || v < 0 || v > max)
            luaL_error(S, "kx.set_reg: %s wants a number from 0 to %d, not %s", name,
                       static_cast<int>(max), LabelsShown(luaL_tolstring(S, -1, nullptr)).c_str());
    }
    lua_pop(S, 1);
    return v;
}

// Every field is checked before any register changes, and a field that names no register
// (a misspelt one, or PC in capitals) is an error rather than left out.
static int kx_set_reg(lua_State *S) {
    luaL_checktype(S, 1, LUA_TTABLE);
    check_between_instructions(S, "kx.set_reg");
    for (lua_pushnil(S); lua_next(S, 1); lua_pop(S, 1)) {
        const char *key = lua_type(S, -2) == LUA_TSTRING ? lua_tostring(S, -2) : nullptr;
        bool known = key && !strcmp(key, "pc");
        for (const RegField &f : RegBytes)
            known |= key && !strcmp(key, f.name);
        if (!known)
            luaL_error(S, "kx.set_reg: no register %s (a, x, y, s, p and pc are)",
                       LabelsShown(luaL_tolstring(S, -2, nullptr)).c_str());
    }
    lua_Integer bytes[std::size(RegBytes)];
    for (size_t i = 0; i < std::size(RegBytes); i++)
        bytes[i] = reg_field(S, RegBytes[i].name, 0xFF);
    lua_Integer pc = reg_field(S, "pc", 0xFFFF);
    for (size_t i = 0; i < std::size(RegBytes); i++)
        if (bytes[i] >= 0) *RegBytes[i].byte = static_cast<uint8_t>(bytes[i]);
    if (pc >= 0) CPU.PC = static_cast<uint16_t>(pc);
    changed();
    return 0;
}

// ---- Callbacks ----

// A breakpoint or watchpoint's callback: (pc) for a breakpoint, (addr, value, pc) for a watch.
static void point_called(uint16_t addr, uint8_t value, uint16_t pc, void *user) {
    Hook h = Hooks[reinterpret_cast<uintptr_t>(user)]; // a copy: the callback may add hooks
    lua_rawgeti(L, LUA_REGISTRYINDEX, h.ref);
    if (h.kind == HookExec) {
        lua_pushinteger(L, pc);
        bool outer = InExec;
        InExec = true;
        call_back(1);
        InExec = outer;
        return;
    }
    lua_pushinteger(L, addr);
    lua_pushinteger(L, value);
    lua_pushinteger(L, pc);
    call_back(3);
}

// Keeps the function at arg in the registry as a new hook; pushes its handle.
static int add_hook(lua_State *S, HookKind kind, int arg, uint16_t first, uint16_t last) {
    luaL_checktype(S, arg, LUA_TFUNCTION);
    lua_pushvalue(S, arg);
    int ref = luaL_ref(S, LUA_REGISTRYINDEX);
    uintptr_t index = Hooks.size();
    int point = 0;
    if (kind != HookFrame && kind != HookLint) {
        InspectKind k = kind == HookExec   ? InspectExec
                        : kind == HookRead ? InspectRead
                                           : InspectWrite;
        point = InspectAdd(k, first, last, point_called, reinterpret_cast<void *>(index));
    }
    if (kind == HookFrame) FrameHooks.push_back(index);
    Hooks.push_back({kind, point, ref, true});
    lua_pushinteger(S, static_cast<lua_Integer>(Hooks.size()));
    return 1;
}

static int kx_on_exec(lua_State *S) {
    uint16_t addr = check_address(S, 1);
    return add_hook(S, HookExec, 2, addr, addr);
}

// kx.on_read(addr [, last], fn) and kx.on_write alike.
static int add_watch(lua_State *S, HookKind kind) {
    uint16_t first = check_address(S, 1), last = first;
    int fn = 2;
    if (lua_gettop(S) >= 3) {
        last = check_address(S, 2);
        luaL_argcheck(S, last >= first, 2, "the range ends before it starts");
        fn = 3;
    }
    return add_hook(S, kind, fn, first, last);
}

static int kx_on_read(lua_State *S) { return add_watch(S, HookRead); }
static int kx_on_write(lua_State *S) { return add_watch(S, HookWrite); }

static int kx_on_frame(lua_State *S) { return add_hook(S, HookFrame, 1, 0, 0); }

static int kx_remove(lua_State *S) {
    lua_Integer handle = luaL_checkinteger(S, 1);
    if (handle < 1 || handle > static_cast<lua_Integer>(Hooks.size()) || !Hooks[handle - 1].live)
        return luaL_error(S, "no callback has the handle %d", static_cast<int>(handle));
    Hook &h = Hooks[handle - 1];
    h.live = false;
    if (h.kind != HookFrame && h.kind != HookLint) InspectRemove(h.point);
    if (h.kind == HookFrame)
        FrameHooks.erase(std::find(FrameHooks.begin(), FrameHooks.end(), handle - 1));
    luaL_unref(S, LUA_REGISTRYINDEX, h.ref);
    return 0;
}

// ---- Lint ----

static int LintHandle; // the lint callback that calls the kx.on_lint functions, once one is set

// A warning for the kx.on_lint functions: {kind, pc, label, frame, line, what, text}.
static void script_lint(const LintWarning &w, void *) {
    for (size_t i = 0; i < Hooks.size(); i++) {
        if (!Hooks[i].live || Hooks[i].kind != HookLint) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, Hooks[i].ref);
        lua_createtable(L, 0, 7);
        lua_pushstring(L, LintKindName[w.kind]);
        lua_setfield(L, -2, "kind");
        lua_pushinteger(L, w.pc);
        lua_setfield(L, -2, "pc");
        std::string name = LabelNear(w.pc);
        if (!name.empty()) {
            lua_pushstring(L, name.c_str());
            lua_setfield(L, -2, "label");
        }
        lua_pushinteger(L, w.frame);
        lua_setfield(L, -2, "frame");
        lua_pushinteger(L, w.line);
        lua_setfield(L, -2, "line");
        lua_pushstring(L, w.what.c_str());
        lua_setfield(L, -2, "what");
        lua_pushstring(L, LintFormat(w).c_str());
        lua_setfield(L, -2, "text");
        call_back(1);
    }
}

// kx.on_lint(fn): fn gets each new lint warning as it happens; the lint starts when it is off.
static int kx_on_lint(lua_State *S) {
    int pushed = add_hook(S, HookLint, 1, 0, 0);
    if (!LintHandle) LintHandle = LintAddCallback(script_lint, nullptr);
    InspectionLint();
    return pushed;
}

// The frame callbacks live at the frame's start; one removed by an earlier one in the same
// frame is not called, and one added is called from the next frame on.
void ScriptFrame(uint32_t frame) {
    if (!L) return;
    std::vector<size_t> now = FrameHooks;
    for (size_t i : now) {
        if (!Hooks[i].live) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, Hooks[i].ref);
        lua_pushinteger(L, frame);
        InFrame = true;
        call_back(1);
        InFrame = false;
    }
}

// ---- States, pictures, labels ----

static int kx_save_state(lua_State *S) {
    check_saveable(S);
    if (lua_isnoneornil(S, 1)) {
        std::string state = StateSave();
        lua_pushlstring(S, state.data(), state.size());
        return 1;
    }
    std::string error;
    if (!StateWriteFile(luaL_checkstring(S, 1), &error))
        return luaL_error(S, "kx.save_state: %s", error.c_str());
    return 0;
}

// A state (kx.save_state's string, which always holds NUL bytes: its version word has them), or
// else the name of a state file.
static int kx_load_state(lua_State *S) {
    if (InRun) return luaL_error(S, "kx.load_state: only between runs, not in a callback");
    size_t size;
    const char *text = luaL_checklstring(S, 1, &size);
    std::string error;
    int failed = strlen(text) == size ? StateReadFile(text, &error)
                                      : StateLoad(std::string(text, size), &error);
    if (failed) return luaL_error(S, "kx.load_state: %s", error.c_str());
    DrawEveryFrame(strlen(text) == size ? ("state '" + LabelsShown(text) + "'").c_str()
                                        : "the state");
    HistoryRestart(); // the loaded machine has no past here
    return 0;
}

// ---- The history ----

static void check_between_runs(lua_State *S, const char *what) {
    if (InRun) luaL_error(S, "%s: only between runs, not in a callback", what);
}

// kx.history([frames]): sets the window (0 turns the history off); returns the window.
static int kx_history(lua_State *S) {
    if (!lua_isnoneornil(S, 1)) {
        check_between_runs(S, "kx.history");
        lua_Integer n = luaL_checkinteger(S, 1);
        luaL_argcheck(S, n >= 0 && n <= 0xFFFFFFFF, 1, "frame count out of range (0 and up)");
        HistorySetWindow(static_cast<uint32_t>(n));
    }
    lua_pushinteger(S, HistoryWindow());
    return 1;
}

static int kx_step_back(lua_State *S) {
    uint32_t n = check_count(S, 1);
    check_between_runs(S, "kx.step_back");
    lua_pushinteger(S, static_cast<lua_Integer>(HistoryStepBack(n)));
    return 1;
}

// The inspect handle of a live breakpoint or watchpoint of the script: its hook's handle, or 0.
static int script_handle(int point) {
    for (size_t i = 0; i < Hooks.size(); i++)
        if (Hooks[i].live && Hooks[i].kind != HookFrame && Hooks[i].point == point)
            return static_cast<int>(i + 1);
    return 0;
}

static bool script_point(int point, void *) { return script_handle(point) != 0; }

// true and the handle of the breakpoint or watchpoint, or false at the start of the window.
static int kx_reverse_continue(lua_State *S) {
    check_between_runs(S, "kx.reverse_continue");
    int point = HistoryReverseContinue(script_point, nullptr);
    lua_pushboolean(S, point != 0);
    if (!point) return 1;
    lua_pushinteger(S, script_handle(point));
    return 2;
}

static int kx_rewind(lua_State *S) {
    lua_Integer n = luaL_checkinteger(S, 1);
    luaL_argcheck(S, n >= 0 && n <= 0xFFFFFFFF, 1, "frame count out of range (0 and up)");
    check_between_runs(S, "kx.rewind");
    lua_pushinteger(S, HistoryRewind(static_cast<uint32_t>(n)));
    return 1;
}

static int kx_screenshot(lua_State *S) {
    const char *file = luaL_checkstring(S, 1);
    std::string error;
    if (!PngWrite(file, sdl_screen, &error))
        return luaL_error(S, "kx.screenshot: %s", error.c_str());
    return 0;
}

static int kx_views(lua_State *S) {
    std::string error;
    if (!WriteViews(luaL_checkstring(S, 1), &error))
        return luaL_error(S, "kx.views: %s", error.c_str());
    return 0;
}

// A name that gives no address is an error naming it, so that a misspelt label fails where it
// is written; pcall(kx.sym, name) tests whether a label is there.
static int kx_sym(lua_State *S) {
    std::string error;
    int32_t v = LabelsLookup(luaL_checkstring(S, 1), &error);
    if (v < 0) return luaL_error(S, "kx.sym: %s", error.c_str());
    lua_pushinteger(S, v);
    return 1;
}

static int kx_label(lua_State *S) {
    std::string name = LabelNear(check_address(S, 1));
    if (name.empty())
        lua_pushnil(S);
    else
        lua_pushstring(S, name.c_str());
    return 1;
}

// ---- Counters, log, exit ----

static int kx_frames(lua_State *S) {
    lua_pushinteger(S, MachineFrame);
    return 1;
}

static int kx_cycles(lua_State *S) {
    lua_pushinteger(S, static_cast<lua_Integer>(InspectCycles()));
    return 1;
}

// ---- The cartridge's inspection ----

static void set_integer(lua_State *S, const char *key, uint64_t v) {
    lua_pushinteger(S, static_cast<lua_Integer>(v));
    lua_setfield(S, -2, key);
}

// The profile as --profile writes it: one table a routine, most inclusive cycles first, and the
// frame budget in the field frames.
static int kx_profile(lua_State *S) {
    if (!ProfileOn())
        return luaL_error(S, "kx.profile: the profiler is off: give --profile, "
                             "--profile-folded, or call kx.profile_reset first");
    std::vector<ProfileRow> rows = ProfileRows();
    lua_createtable(S, static_cast<int>(rows.size()), 1);
    for (size_t i = 0; i < rows.size(); i++) {
        const ProfileRow &r = rows[i];
        lua_createtable(S, 0, 6);
        lua_pushstring(S, r.routine.c_str());
        lua_setfield(S, -2, "routine");
        set_integer(S, "addr", r.addr);
        lua_pushboolean(S, r.interrupt);
        lua_setfield(S, -2, "interrupt");
        set_integer(S, "calls", r.calls);
        set_integer(S, "inclusive_cycles", r.inclusive);
        set_integer(S, "exclusive_cycles", r.exclusive);
        lua_rawseti(S, -2, static_cast<lua_Integer>(i + 1));
    }
    ProfileFrameStats st = ProfileFrames();
    lua_createtable(S, 0, 5);
    set_integer(S, "count", st.frames);
    lua_pushnumber(S, st.mean);
    lua_setfield(S, -2, "mean");
    set_integer(S, "p99", st.p99);
    set_integer(S, "max", st.max);
    set_integer(S, "period", st.period);
    lua_setfield(S, -2, "frames");
    return 1;
}

// Clears the profile and profiles on from here; starts the profiler when it is off.
static int kx_profile_reset(lua_State *) {
    if (ProfileOn())
        ProfileReset();
    else
        ProfileStart();
    return 0;
}

// The coverage so far: the share of the cartridge's code that ran (found, hit, percent, unit
// "lines" or "addresses"), every address run, read or written (addresses[addr] = {executed,
// read, written}), and with a listing every instruction line (lines = {file, line, hits}).
static int kx_coverage(lua_State *S) {
    if (!CoverageOn())
        return luaL_error(S, "kx.coverage: coverage is off: give --coverage or --coverage-min");
    CoverageSummary sum = CoverageSummarize();
    lua_createtable(S, 0, 6);
    set_integer(S, "found", sum.found);
    set_integer(S, "hit", sum.hit);
    lua_pushnumber(S, sum.percent);
    lua_setfield(S, -2, "percent");
    lua_pushstring(S, sum.lines ? "lines" : "addresses");
    lua_setfield(S, -2, "unit");
    lua_newtable(S);
    for (uint32_t a = 0; a <= 0xFFFF; a++) {
        uint16_t at = static_cast<uint16_t>(a);
        uint64_t x = CoverageExecuted(at), r = CoverageRead(at), w = CoverageWritten(at);
        if (!x && !r && !w) continue;
        lua_createtable(S, 0, 3);
        set_integer(S, "executed", x);
        set_integer(S, "read", r);
        set_integer(S, "written", w);
        lua_rawseti(S, -2, a);
    }
    lua_setfield(S, -2, "addresses");
    if (CoverageHasListing()) {
        std::vector<CoverageLine> lines = CoverageLines();
        lua_createtable(S, static_cast<int>(lines.size()), 0);
        for (size_t i = 0; i < lines.size(); i++) {
            lua_createtable(S, 0, 3);
            lua_pushstring(S, lines[i].file.c_str());
            lua_setfield(S, -2, "file");
            set_integer(S, "line", static_cast<uint64_t>(lines[i].line));
            set_integer(S, "hits", lines[i].hits);
            lua_rawseti(S, -2, static_cast<lua_Integer>(i + 1));
        }
        lua_setfield(S, -2, "lines");
    }
    return 1;
}

// The arguments as print shows them, tab-separated, on standard error.
static int kx_log(lua_State *S) {
    int n = lua_gettop(S);
    for (int i = 1; i <= n; i++) {
        size_t len;
        const char *text = luaL_tolstring(S, i, &len);
        if (i > 1) fputc('\t', stderr);
        fwrite(text, 1, len, stderr);
        lua_pop(S, 1);
    }
    fputc('\n', stderr);
    return 0;
}

static int kx_exit(lua_State *S) {
    lua_Integer status = luaL_optinteger(S, 1, 0);
    luaL_argcheck(S, status >= 0 && status <= 255, 1, "status out of range (0 to 255)");
    ExitStatus = static_cast<int>(status);
    lua_pushlightuserdata(S, &ExitMarker);
    return lua_error(S);
}

// The script's pcall, xpcall and coroutine.resume pass kx.exit's end on instead of catching it,
// so that a test helper's verdict under a pcall still ends the script with its status. Each is
// wrapped in Lua, so that a coroutine may still yield across it.
static const char *const PassExitOn = R"lua(
local exiting, raise_exit = ...
local function passed(ok, ...)
    if not ok and exiting() then raise_exit() end
    return ok, ...
end
local pcall0, xpcall0, resume0 = pcall, xpcall, coroutine.resume
pcall = function(...) return passed(pcall0(...)) end
xpcall = function(...) return passed(xpcall0(...)) end
coroutine.resume = function(...) return passed(resume0(...)) end
)lua";

static int exiting(lua_State *S) {
    lua_pushboolean(S, ExitStatus >= 0);
    return 1;
}

static int raise_exit(lua_State *S) {
    lua_pushlightuserdata(S, &ExitMarker);
    return lua_error(S);
}

static bool pass_exit_on(lua_State *S) {
    if (luaL_loadbuffer(S, PassExitOn, strlen(PassExitOn), "=kx") != LUA_OK) return false;
    lua_pushcfunction(S, exiting);
    lua_pushcfunction(S, raise_exit);
    return lua_pcall(S, 2, 0, 0) == LUA_OK;
}

// The table kx; name order as the functions are described.
static const luaL_Reg KxFunctions[] = {
    {"frame", kx_frame},
    {"step", kx_step},
    {"run_to", kx_run_to},
    {"press", kx_press},
    {"release", kx_release},
    {"peek", kx_peek},
    {"poke", kx_poke},
    {"vpeek", kx_vpeek},
    {"vpoke", kx_vpoke},
    {"reg", kx_reg},
    {"set_reg", kx_set_reg},
    {"vdp", kx_vdp},
    {"vdp_status", kx_vdp_status},
    {"sound", kx_sound},
    {"pia", kx_pia},
    {"on_exec", kx_on_exec},
    {"on_read", kx_on_read},
    {"on_write", kx_on_write},
    {"remove", kx_remove},
    {"on_frame", kx_on_frame},
    {"on_lint", kx_on_lint},
    {"stop", kx_stop},
    {"save_state", kx_save_state},
    {"load_state", kx_load_state},
    {"history", kx_history},
    {"step_back", kx_step_back},
    {"reverse_continue", kx_reverse_continue},
    {"rewind", kx_rewind},
    {"screenshot", kx_screenshot},
    {"views", kx_views},
    {"trace", kx_trace},
    {"trace_off", kx_trace_off},
    {"sym", kx_sym},
    {"label", kx_label},
    {"frames", kx_frames},
    {"cycles", kx_cycles},
    {"profile", kx_profile},
    {"profile_reset", kx_profile_reset},
    {"coverage", kx_coverage},
    {"log", kx_log},
    {"exit", kx_exit},
    {nullptr, nullptr},
};

int ScriptRun(const std::string &path) {
    ScriptPath = path;
    L = luaL_newstate();
    if (!L) {
        fprintf(stderr, "%s: no memory for the script\n", Prog);
        return StatusFailed;
    }
    luaL_openlibs(L);
    luaL_newlib(L, KxFunctions);
    lua_setglobal(L, "kx");
    if (!pass_exit_on(L)) {
        fprintf(stderr, "%s: cannot set the script up: %s\n", Prog, lua_tostring(L, -1));
        lua_close(L);
        L = nullptr;
        return StatusFailed;
    }
    lua_pushcfunction(L, message_handler);
    int status = luaL_loadfile(L, path.c_str());
    if (status == LUA_OK) status = lua_pcall(L, 0, 0, 1);
    int result = StatusOk;
    if (status == LUA_ERRFILE) {
        fprintf(stderr, "%s: %s\n", Prog, lua_tostring(L, -1));
        result = StatusFailed;
    } else if (ExitStatus >= 0)
        result = ExitStatus; // kx.exit, also when the script caught it some other way
    else if (status != LUA_OK && is_ended(L, -1))
        result = StatusEndedEarly;
    else if (status != LUA_OK) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        result = StatusScript;
    } else if (EndedEarly)
        result = StatusEndedEarly; // a pcall caught the machine's end and the script went on
    for (const Hook &h : Hooks)
        if (h.live && h.kind != HookFrame && h.kind != HookLint) InspectRemove(h.point);
    Hooks.clear();
    LintRemoveCallback(LintHandle);
    LintHandle = 0;
    FrameHooks.clear();
    lua_close(L);
    L = nullptr;
    EndedRef = LUA_NOREF;
    EndedEarly = false;
    ExitStatus = -1;
    return result;
}
