// The lint: the monitor's events and callbacks watch the instructions that matter, the
// interrupts, the VDP's ports and the read-only ranges, and each finding is reported once per
// kind and PC. Nothing is called per instruction: the stack's pushes and pulls and the bad
// opcodes are opcode callbacks, a PC where no code can be an exec map's, the lines and frames
// the boundary callback (at the first boundary of every period), and the VDP's ports access
// callbacks, which look at each access as it is made and stop the loop only for a finding to
// report; the video chip's access timing comes from the machine's cycle count with the cycles
// it drops at period ends (Overrun6502) put back.
#include "lint.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "labels.h"
#include "machine.h"
#include "monitor.h"
#include "opinfo.h"
#include "zenbo.h"

const char *const LintKindName[LintKindCount] = {
    "vram-timing",       // LintVramTiming
    "irq-lost",          // LintIrqLost
    "pair-half-written", // LintPairHalfWritten
    "fifth-sprite",      // LintFifthSprite
    "rom-write",         // LintRomWrite
    "bad-opcode",        // LintBadOpcode
    "exec-io",           // LintExecIo
    "stack-wrap",        // LintStackWrap
    "image",             // LintImage
};

namespace {

struct Callback {
    LintFn fn;
    void *user;
    bool live;
};

std::vector<Callback> Callbacks; // index = handle - 1
std::set<uint32_t> Seen;         // kind << 16 | PC of every warning reported
uint32_t Count;
bool On;
int OpHandle, MapHandle, BoundaryHandle, IntHandle, PortReadHandle, PortWriteHandle, RomWriteHandle;

uint32_t LastFrame;         // MachineFrame at the latest boundary seen
uint8_t LastLine;           // CurLine there
uint64_t LastData;          // the clock (see clock) after the latest data-port access
bool HaveData;              // one was seen
uint16_t PairPC;            // the instruction that wrote the latest first control byte
int32_t SpriteWriter;       // the latest instruction that wrote the sprite attribute table, or -1
bool HighEmpty;             // nothing is mapped at $4000-$7FFF: the image has no second 16 KB
uint8_t NoCodeMap[0x10000]; // the exec map of the ranges without code; index = PC
// The latest instruction in a range without code and the latest bad opcode, by their counts
// (Instructions6502 before them), once there was one: the instruction after it continues a run
// through such a range or such opcodes.
struct Latest {
    bool seen;
    uint64_t count;
    // Whether the instruction of this count continues the run, which it then joins.
    bool continued(uint64_t now) {
        bool joined = seen && count + 1 == now;
        seen = true;
        count = now;
        return joined;
    }
};
Latest NoCode, BadOp;

void report(LintKind kind, uint16_t pc, uint32_t frame, uint8_t line, const std::string &what) {
    if (!Seen.insert(static_cast<uint32_t>(kind) << 16 | pc).second) return;
    Count++;
    LintWarning w{kind, pc, frame, line, what};
    for (size_t i = 0; i < Callbacks.size(); i++) {
        Callback c = Callbacks[i];
        if (c.live) c.fn(w, c.user);
    }
}

// A finding of the instruction in progress: its frame is the one under way, its line the
// raster's.
void report_now(LintKind kind, uint16_t pc, const std::string &what) {
    report(kind, pc, MachineFrame + 1, CurLine, what);
}

std::string hex(unsigned v, int digits) {
    char text[8];
    snprintf(text, sizeof text, "$%0*X", digits, v);
    return text;
}

// ---- Frames and lines ----

// The vertical blank that ended frame: a control pair left half written asks for no frame
// interrupt there.
void check_blank(uint32_t frame) {
    if (VKey || !(VDP[1] & R1_IRQ)) return;
    report(LintPairHalfWritten, PairPC, frame, VisibleLines,
           "the vertical blank found the first byte of a control pair waiting for its second, "
           "so no frame interrupt was asked for");
}

// How many sprites cover each visible line, as the renderer selects them, and the entry of the
// fifth there (-1 with four or fewer); index = line. Counted again only when the chip's state
// may have changed since (VDPChanges counts every write of video memory or of a register), so
// that a frame whose sprites stand still costs a look-up a line.
uint8_t Covering[VisibleLines];
int8_t FifthEntry[VisibleLines];
uint32_t CountedAt;  // VDPChanges when they were counted
bool CountedAtKnown; // they were counted since LintStart
bool AnyFifth;       // some line had a fifth sprite then

void count_sprites() {
    memset(Covering, 0, sizeof Covering);
    memset(FifthEntry, -1, sizeof FifthEntry);
    AnyFifth = false;
    const uint8_t *attrs = VDPSpriteAttrs();
    const int size = VDPSpriteSize();
    for (int e = 0; e < SPRITE_COUNT && attrs[e * 4] != SPRITE_END; e++) {
        int v = attrs[e * 4];
        int top = v > 256 - size ? v - 256 : v;
        for (int y = std::max(top + 1, 0); y <= top + size && y < VisibleLines; y++)
            if (++Covering[y] == 5) {
                FifthEntry[y] = static_cast<int8_t>(e);
                AnyFifth = true;
            }
    }
    CountedAt = VDPChanges;
    CountedAtKnown = true;
}

// The sprites that cover line y: more than four and the later ones are not drawn.
void check_sprites(uint8_t y) {
    if (ScrMode == 0 || !(VDP[1] & R1_ENABLE)) return;
    if (!CountedAtKnown || CountedAt != VDPChanges) count_sprites();
    const int covering = Covering[y], fifth = FifthEntry[y];
    if (covering <= 4) return;
    report_now(LintFifthSprite, SpriteWriter >= 0 ? static_cast<uint16_t>(SpriteWriter) : CPU.PC,
               std::to_string(covering) + " sprites cover line " + std::to_string(y) +
                   ": the chip shows four, so entry " + std::to_string(fifth) +
                   " and the later ones are not drawn there");
}

// The lines the raster has begun since the latest instruction: their sprites as drawn.
[[gnu::noinline]] void check_lines() {
    while (LastLine != CurLine) {
        LastLine = static_cast<uint8_t>((LastLine + 1) % StepsPerFrame);
        if (LastLine < VisibleLines) check_sprites(LastLine);
    }
}

// ---- Instructions ----

// Bytes an opcode pushes (above zero) or pulls (below zero).
constexpr int stack_bytes(uint8_t op) {
    switch (op) {
    case 0x48: // PHA
    case 0x08: // PHP
        return 1;
    case opinfo::OP_JSR: return 2;
    case opinfo::OP_BRK: return 3;
    case 0x68: // PLA
    case 0x28: // PLP
        return -1;
    case opinfo::OP_RTS: return -2;
    case opinfo::OP_RTI: return -3;
    default: return 0;
    }
}

constexpr std::array<int8_t, 256> stack_table() {
    std::array<int8_t, 256> t{};
    for (int op = 0; op < 256; op++)
        t[op] = static_cast<int8_t>(stack_bytes(static_cast<uint8_t>(op)));
    return t;
}
constexpr std::array<int8_t, 256> StackBytes = stack_table(); // index = opcode
static_assert(StackBytes[opinfo::OP_BRK] == 3 && StackBytes[opinfo::OP_RTS] == -2 &&
                  StackBytes[0xEA] == 0,
              "BRK pushes 3, RTS pulls 2, NOP neither");

// What is at a PC that holds no code, or null where code may be.
const char *not_code(uint16_t pc) {
    if (pc >= 0x1000 && pc < 0x2000) return "the PIA's registers";
    if (pc >= 0x2000 && pc < 0x3000) return "the VDP's read ports";
    if (pc >= 0x3000 && pc < 0x4000) return "the VDP's write ports";
    if (pc >= 0x4000 && pc < 0x8000 && HighEmpty)
        return "$4000-$7FFF, empty for an image of 16 KB or less";
    if (pc >= 0xC000 && pc < 0xF800) return "$C000-$F7FF, where nothing is mapped";
    return nullptr;
}

// The findings of on_step, out of its way: each is rare, and its text costs a frame of its own.
[[gnu::noinline, gnu::cold]] void warn_exec_io(uint16_t pc, const char *where) {
    report_now(LintExecIo, pc, std::string("the PC is in ") + where + ", where no code can be");
}

[[gnu::noinline, gnu::cold]] void warn_bad_opcode(uint16_t pc, uint8_t op) {
    report_now(LintBadOpcode, pc,
               "opcode " + hex(op, 2) +
                   " is no 6502 instruction: this machine runs it as a one-byte no-op");
}

[[gnu::noinline, gnu::cold]] void warn_stack_wrap(uint16_t pc, uint8_t op, uint8_t s, int n) {
    report_now(LintStackWrap, pc,
               std::string("S is ") + hex(s, 2) + " and " + opinfo::Table[op].name +
                   (n > 0 ? " pushes " : " pulls ") + std::to_string(n > 0 ? n : -n) +
                   (n == 1 || n == -1 ? " byte" : " bytes") +
                   (n > 0 ? ": the stack wraps from $0100 to $01FF"
                          : ": the stack wraps from $01FF to $0100"));
}

// The frames and lines begun since the latest boundary seen.
void on_boundary(M6502 *, void *) {
    if (MachineFrame != LastFrame) {
        check_blank(MachineFrame);
        LastFrame = MachineFrame;
    }
    if (CurLine == LastLine) return;
    // Counts still current with no line of five sprites: none of the lines begun has a finding.
    if (CountedAtKnown && CountedAt == VDPChanges && !AnyFifth)
        LastLine = CurLine;
    else
        check_lines();
}

// The instruction at R->PC, when it lies where no code can be, is a bad opcode or moves S past
// the stack's end: in that order. A run through a range without code, or through bad opcodes
// (the $FF of empty memory), is said where it begins, not at every address of it.
// The opcode's part: a bad opcode, then a push or pull that wraps S.
void check_opcode(M6502 *R) {
    const uint16_t pc = R->PC;
    const uint8_t op = RAM[pc];
    if (!opinfo::Known(op))
        if (!BadOp.continued(Instructions6502)) warn_bad_opcode(pc, op);
    int n = StackBytes[op];
    if ((n > 0 && R->S < n) || (n < 0 && R->S > 0xFF + n)) warn_stack_wrap(pc, op, R->S, n);
}

// The opcode callback: outside the ranges without code (NoCodeMap), whose exec map callback
// looks at the instruction instead, so only the opcode's part is left to look at.
void on_opcode(M6502 *R, void *) {
    if (!NoCodeMap[R->PC]) check_opcode(R);
}

void on_no_code(M6502 *R, void *) {
    if (!NoCode.continued(Instructions6502)) warn_exec_io(R->PC, not_code(R->PC));
    check_opcode(R);
}

void on_interrupt(M6502 *R, uint8_t code, uint8_t taken, void *) {
    if (!taken) {
        report(LintIrqLost, R->PC, MachineFrame, CurLine,
               "the frame interrupt was asked for while I was set: this machine drops it");
        return;
    }
    uint8_t before = static_cast<uint8_t>(R->S + 3);
    if (before < 3) {
        uint16_t at = RAM[0x100 | static_cast<uint8_t>(R->S + 2)] |
                      RAM[0x100 | static_cast<uint8_t>(R->S + 3)] << 8;
        report(LintStackWrap, at, MachineFrame, CurLine,
               std::string("S is ") + hex(before, 2) + " and the " +
                   (code == IntNmi ? "NMI" : "interrupt") +
                   " pushes 3 bytes: the stack wraps from $0100 to $01FF");
    }
}

// ---- The VDP's ports ----

// A finding made during an instruction's port access, reported once the instruction is done
// (the access callback asks for that only when its kind and PC were not reported yet).
struct Pending {
    LintKind kind;
    uint16_t pc;
    uint32_t frame;
    uint8_t line;
    std::string what;
};
std::vector<Pending> Pendings;

// A vram-timing finding of the instruction at pc, an access gap cycles after the one before
// where need tenths of a microsecond are needed, for on_port_done to report: rare, and its text
// out of the way of every access's path.
[[gnu::noinline, gnu::cold]] void pend_vram_timing(uint16_t pc, uint64_t gap, uint64_t need) {
    char what[200];
    snprintf(what, sizeof what,
             "a video-memory access %llu cycles (%.1f us) after the one before, while "
             "the chip draws line %u in %s mode, which needs %.1f us",
             static_cast<unsigned long long>(gap), gap * 20000.0 / VPeriod, CurLine,
             ScrModeNames[ScrMode & 3], need / 10.0);
    Pendings.push_back({LintVramTiming, pc, MachineFrame + 1, CurLine, what});
}

// A data-port access made by the instruction at pc: the spacing since the one before while the
// chip draws, and who writes the sprite attribute table. True when it has a finding to report.
bool data_access(bool write, uint16_t pc) {
    const uint64_t now = InspectAccessCycles() + Overrun6502;
    bool found = false;
    if (HaveData && CurLine < VisibleLines && (VDP[1] & R1_ENABLE)) {
        uint64_t gap = now - LastData;
        uint64_t need = LintSpacing[ScrMode];
        if (gap * 200000 < need * static_cast<uint64_t>(VPeriod) &&
            !Seen.count(static_cast<uint32_t>(LintVramTiming) << 16 | pc)) {
            pend_vram_timing(pc, gap, need);
            found = true;
        }
    }
    LastData = now;
    HaveData = true;
    if (write && VKey) {
        uint16_t at = (WVAddr - 1) & VRAMMask;
        uint16_t table = SprTab & VRAMMask & ~(SPRITE_ATTR_SPAN - 1);
        if (at >= table && at < table + SPRITE_ATTR_SPAN) SpriteWriter = pc;
    }
    return found;
}

// The access callbacks of the VDP's ports, during the access. The chip's access timing is about
// the CPU's clock in the instructions' own cycles (a taken branch one more, an interrupt's entry
// 7): the machine's own count, given for the instruction's end, drops the cycles an instruction
// runs past the end of a scheduler period, which the core adds up (Overrun6502). The control
// port's accesses need no count.
bool on_port_read(uint16_t addr, uint8_t, uint16_t pc, void *) {
    return !(addr & 1) && data_access(false, pc);
}

bool on_port_write(uint16_t addr, uint8_t, uint16_t pc, void *) {
    if (!(addr & 1)) return data_access(true, pc);
    if (!VKey) PairPC = pc; // the first byte of a pair: the latch now waits for the second
    return false;
}

// Once the instruction is done: the findings of its port accesses.
void on_port_done(uint16_t, uint8_t, uint16_t, void *) {
    std::vector<Pending> pending;
    pending.swap(Pendings);
    for (const Pending &p : pending)
        report(p.kind, p.pc, p.frame, p.line, p.what);
}

void on_rom_write(uint16_t addr, uint8_t value, uint16_t pc, void *) {
    const char *where = addr >= 0xF800   ? "the boot ROM"
                        : addr >= 0xC000 ? "the empty range $C000-$F7FF"
                                         : "the cartridge";
    report_now(LintRomWrite, pc,
               "a write of " + hex(value, 2) + " to " + hex(addr, 4) + ", in " + where +
                   ", which keeps its byte");
}

// ---- The image ----

// The image sizes the console lays out whole; a list.
constexpr long long WholeSizes[] = {0x1000, 0x2000, 0x4000, 0x4800, 0x5000, 0x6000, 0x8000};

void check_image(const char *cartPath) {
    struct stat st;
    if (!cartPath || stat(cartPath, &st) != 0) return;
    long long size = st.st_size;
    HighEmpty = size <= 0x4000;
    auto image = [&](uint16_t pc, const std::string &what) { report_now(LintImage, pc, what); };
    if (size > 0x8000)
        image(0x4000, "the image is " + std::to_string(size) +
                          " bytes: the console reads 32 KB, "
                          "and the " +
                          std::to_string(size - 0x8000) + " bytes after them are not read");
    else if (!LintImageWhole(size))
        image(size > 0x4000 ? 0x4000 : 0x8000,
              "the image is " + std::to_string(size) +
                  " bytes: the console mirrors images of 4, 8 or 16 KB, and 2, 4, 8 or 16 KB "
                  "after a first 16 KB; the rest of this one's window reads $FF");
    uint16_t start = PeekZenbo(0xBFFC) | PeekZenbo(0xBFFD) << 8;
    uint16_t irq = PeekZenbo(0xBFFE) | PeekZenbo(0xBFFF) << 8;
    if (start == 0xFFFF)
        image(0xBFFC, "no start word at $BFFC (it reads $FFFF): the boot ROM shows its "
                      "no-cartridge screen");
    if (irq == 0xFFFF)
        image(0xBFFE, "no interrupt word at $BFFE (it reads $FFFF): a frame interrupt or BRK "
                      "would run at $FFFF");
}

} // namespace

bool LintImageWhole(long long size) {
    for (long long whole : WholeSizes)
        if (size == whole) return true;
    return false;
}

bool LintOn() { return On; }

// The opcodes the lint looks at: those that push or pull, and every bad one; index = opcode.
constexpr std::array<uint8_t, 256> lint_opcodes() {
    std::array<uint8_t, 256> t{};
    for (int op = 0; op < 256; op++)
        t[op] = StackBytes[op] != 0 || !opinfo::Table[op].name;
    return t;
}
constexpr std::array<uint8_t, 256> LintOpcodes = lint_opcodes();

void LintStart(const char *cartPath) {
    LintStop();
    Seen.clear();
    Count = 0;
    LastFrame = MachineFrame;
    LastLine = CurLine;
    HaveData = false;
    Pendings.clear();
    PairPC = CPU.PC;
    SpriteWriter = -1;
    CountedAtKnown = false;
    NoCode = BadOp = Latest{};
    check_image(cartPath);
    for (uint32_t pc = 0; pc <= 0xFFFF; pc++)
        NoCodeMap[pc] = not_code(static_cast<uint16_t>(pc)) != nullptr;
    On = true;
    OpHandle = InspectAddOpcodes(LintOpcodes.data(), on_opcode, nullptr);
    MapHandle = InspectAddExecMap(NoCodeMap, on_no_code, nullptr);
    BoundaryHandle = InspectAddBoundary(on_boundary, nullptr);
    IntHandle = InspectAddInterrupt(on_interrupt, nullptr);
    PortReadHandle =
        InspectAddAccess(InspectRead, 0x2000, 0x2FFF, on_port_read, on_port_done, nullptr);
    PortWriteHandle =
        InspectAddAccess(InspectWrite, 0x3000, 0x3FFF, on_port_write, on_port_done, nullptr);
    RomWriteHandle = InspectAdd(InspectWrite, 0x4000, 0xFFFF, on_rom_write, nullptr);
}

void LintStop() {
    if (!On) return;
    On = false;
    if (MachineFrame != LastFrame) check_blank(MachineFrame); // a run that ended at a blank
    InspectRemoveEvent(OpHandle);
    InspectRemoveEvent(MapHandle);
    InspectRemoveEvent(BoundaryHandle);
    InspectRemoveInterrupt(IntHandle);
    InspectRemoveAccess(PortReadHandle);
    InspectRemoveAccess(PortWriteHandle);
    Pendings.clear();
    InspectRemove(RomWriteHandle);
    OpHandle = MapHandle = BoundaryHandle = IntHandle = 0;
    PortReadHandle = PortWriteHandle = RomWriteHandle = 0;
}

int LintAddCallback(LintFn fn, void *user) {
    Callbacks.push_back({fn, user, true});
    return static_cast<int>(Callbacks.size());
}

void LintRemoveCallback(int handle) {
    if (handle >= 1 && handle <= static_cast<int>(Callbacks.size()))
        Callbacks[handle - 1].live = false;
}

uint32_t LintCount() { return Count; }

std::string LintFormat(const LintWarning &w) {
    std::string name = LabelNear(w.pc);
    std::string text = std::string("lint: ") + LintKindName[w.kind] + " at " + hex(w.pc, 4);
    if (!name.empty()) text += " (" + name + ")";
    return text + ", frame " + std::to_string(w.frame) + " line " + std::to_string(w.line) + ": " +
           w.what;
}
