// Save states: the machine copied into one record, the record written as sections, and a state
// read back into a record that is checked whole before any of the machine's globals is written.
#include "state.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "headless.h"
#include "machine.h"
#include "sdlhost.h"
#include "sn76496.h"
#include "zenbo.h"

constexpr char Magic[8] = {'K', 'X', 'S', 'T', 'A', 'T', 'E', 0x1A};
constexpr size_t HeaderSize = 8 + 5 * 4;
constexpr size_t CrcSize = 4;
constexpr size_t MaxStateSize = 16u << 20; // far above any state; a bigger file is none

// The address-space ranges that each ROM CRC covers: the boot ROM, and the cartridge with the
// mirrors the load made of it.
constexpr uint32_t BootStart = 0xF800, BootLength = 0x0800;
constexpr uint32_t CartStart = 0x4000, CartLength = 0x8000;
constexpr uint32_t WorkRamLength = 0x1000; // work RAM with its three mirrors, as stored

// ---- The machine as a record ----

// Everything a state holds, in the machine's own types.
struct MachineCopy {
    uint8_t A, P, X, Y, S;
    uint16_t PC;
    int32_t LoopPeriod, CyclesLeft;
    uint64_t instructions; // Instructions6502
    uint8_t ram[WorkRamLength];
    uint8_t vram[VRAMSize];
    uint8_t vdp[8], status, vkey, vr, mode, fg, bg;
    uint16_t wvaddr, rvaddr;
    uint32_t bases[5]; // ChrTab, ColTab, ChrGen, SprTab, SprGen
    uint8_t pia[5];    // PIAAIO, PIAADDR, PIAACTL, PIABDDR, PIABCTL
    uint8_t keys[16];
    SN76496State sound;
    uint8_t line, ucount, uperiod;
    uint32_t oldTimer, newTimer;
    int32_t hperiod, vperiod, cartSize;
    uint32_t ticks, frame;
    uint8_t heldInt;
    uint16_t width, height;        // the picture's size; 0 x 0 when there is no surface
    std::vector<uint16_t> picture; // width * height pixels, row by row
};

static uint32_t *const Bases[5] = {&ChrTab, &ColTab, &ChrGen, &SprTab, &SprGen};
static uint8_t *const PIARegs[5] = {&PIAAIO, &PIAADDR, &PIAACTL, &PIABDDR, &PIABCTL};

static uint16_t *surface_row(int y) {
    return reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(sdl_screen->pixels) +
                                        static_cast<size_t>(y) * sdl_screen->pitch);
}

// Only a 16-bit surface is kept; the hosts draw into nothing else.
static bool have_picture() { return sdl_screen && sdl_screen->format->BytesPerPixel == 2; }

static void capture(MachineCopy *m) {
    m->A = CPU.A, m->P = CPU.P, m->X = CPU.X, m->Y = CPU.Y, m->S = CPU.S, m->PC = CPU.PC;
    m->LoopPeriod = CPU.LoopPeriod, m->CyclesLeft = CPU.CyclesLeft;
    m->instructions = Instructions6502;
    memcpy(m->ram, RAM, WorkRamLength);
    memcpy(m->vram, VRAM, VRAMSize);
    memcpy(m->vdp, VDP, 8);
    m->status = VDPStatus, m->vkey = VKey, m->vr = VR, m->mode = ScrMode;
    m->fg = FGColor, m->bg = BGColor, m->wvaddr = WVAddr, m->rvaddr = RVAddr;
    for (int i = 0; i < 5; i++)
        m->bases[i] = *Bases[i], m->pia[i] = *PIARegs[i];
    memcpy(m->keys, KEYTBL, 16);
    m->sound = sn[0];
    m->line = CurLine, m->ucount = UCount, m->uperiod = UPeriod;
    m->oldTimer = OldTimer, m->newTimer = NewTimer;
    m->hperiod = HPeriod, m->vperiod = VPeriod, m->cartSize = CartSize;
    m->ticks = HeadlessTicks, m->frame = MachineFrame, m->heldInt = MachineHeldInt;
    m->width = m->height = 0;
    m->picture.clear();
    if (!have_picture()) return;
    m->width = static_cast<uint16_t>(sdl_screen->w),
    m->height = static_cast<uint16_t>(sdl_screen->h);
    m->picture.resize(static_cast<size_t>(m->width) * m->height);
    for (int y = 0; y < m->height; y++)
        memcpy(&m->picture[static_cast<size_t>(y) * m->width], surface_row(y), m->width * 2u);
}

// The work RAM is written with its mirrors as they were stored; the run's end (its reason and
// ExitNow) starts afresh, as after any stopped run, so that a run ended for good goes on again.
static void apply(const MachineCopy &m) {
    CPU.A = m.A, CPU.P = m.P, CPU.X = m.X, CPU.Y = m.Y, CPU.S = m.S, CPU.PC = m.PC;
    CPU.LoopPeriod = m.LoopPeriod, CPU.CyclesLeft = m.CyclesLeft;
    Instructions6502 = m.instructions;
    memcpy(RAM, m.ram, WorkRamLength);
    memcpy(VRAM, m.vram, VRAMSize);
    memcpy(VDP, m.vdp, 8);
    VDPStatus = m.status, VKey = m.vkey, VR = m.vr, ScrMode = m.mode;
    FGColor = m.fg, BGColor = m.bg, WVAddr = m.wvaddr, RVAddr = m.rvaddr;
    for (int i = 0; i < 5; i++)
        *Bases[i] = m.bases[i], *PIARegs[i] = m.pia[i];
    memcpy(KEYTBL, m.keys, 16);
    sn[0] = m.sound;
    CurLine = m.line, UCount = m.ucount, UPeriod = m.uperiod;
    OldTimer = m.oldTimer, NewTimer = m.newTimer;
    HPeriod = m.hperiod, VPeriod = m.vperiod, CartSize = m.cartSize;
    HeadlessTicks = m.ticks, MachineFrame = m.frame, MachineHeldInt = m.heldInt;
    MachineEnd = RunEndNone;
    ExitNow = 0;
    if (!m.width || !have_picture()) return;
    for (int y = 0; y < m.height; y++)
        memcpy(surface_row(y), &m.picture[static_cast<size_t>(y) * m.width], m.width * 2u);
}

// ---- Bytes ----

// Appends little-endian values to a state.
struct Writer {
    std::string out;
    void u8(uint8_t v) { out.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) {
        u8(v & 0xFF);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void bytes(const void *p, size_t n) { out.append(static_cast<const char *>(p), n); }
};

// Reads little-endian values from a section; a read past its end sets short_.
struct Reader {
    const uint8_t *p;
    size_t left;
    bool short_ = false;
    bool take(size_t n) {
        if (n > left) short_ = true;
        return !short_;
    }
    uint8_t u8() {
        if (!take(1)) return 0;
        left--;
        return *p++;
    }
    // Low byte first: each read is its own statement, as the operands of | have no order.
    uint16_t u16() {
        uint8_t lo = u8();
        return static_cast<uint16_t>(lo | u8() << 8);
    }
    uint32_t u32() {
        uint16_t lo = u16();
        return lo | static_cast<uint32_t>(u16()) << 16;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    void bytes(void *dst, size_t n) {
        if (!take(n)) return;
        memcpy(dst, p, n);
        p += n, left -= n;
    }
};

static uint32_t crc_of(const void *p, size_t n) {
    return static_cast<uint32_t>(crc32(0, static_cast<const Bytef *>(p), static_cast<uInt>(n)));
}
static uint32_t boot_crc() { return crc_of(RAM + BootStart, BootLength); }
static uint32_t cart_crc() { return crc_of(RAM + CartStart, CartLength); }

// ---- Sections ----
// Each section writes its part of the record and reads it back with the checks that keep a
// loaded machine inside the values the machine itself can reach; "" when they pass.

static void put_cpu(Writer &w, const MachineCopy &m) {
    w.u8(m.A), w.u8(m.P), w.u8(m.X), w.u8(m.Y), w.u8(m.S), w.u16(m.PC);
    w.i32(m.LoopPeriod), w.i32(m.CyclesLeft);
    w.u32(static_cast<uint32_t>(m.instructions));
    w.u32(static_cast<uint32_t>(m.instructions >> 32));
}
static std::string get_cpu(Reader &r, MachineCopy &m) {
    m.A = r.u8(), m.P = r.u8(), m.X = r.u8(), m.Y = r.u8(), m.S = r.u8(), m.PC = r.u16();
    m.LoopPeriod = r.i32(), m.CyclesLeft = r.i32();
    uint32_t low = r.u32();
    m.instructions = low | static_cast<uint64_t>(r.u32()) << 32;
    return "";
}

static void put_memory(Writer &w, const MachineCopy &m) {
    w.bytes(m.ram, sizeof m.ram);
    w.bytes(m.vram, sizeof m.vram);
}
static std::string get_memory(Reader &r, MachineCopy &m) {
    r.bytes(m.ram, sizeof m.ram);
    r.bytes(m.vram, sizeof m.vram);
    return "";
}

static void put_vdp(Writer &w, const MachineCopy &m) {
    w.bytes(m.vdp, 8);
    for (uint8_t v : {m.status, m.vkey, m.vr, m.mode, m.fg, m.bg})
        w.u8(v);
    w.u16(m.wvaddr), w.u16(m.rvaddr);
    for (uint32_t b : m.bases)
        w.u32(b);
}
static std::string get_vdp(Reader &r, MachineCopy &m) {
    r.bytes(m.vdp, 8);
    for (uint8_t *v : {&m.status, &m.vkey, &m.vr, &m.mode, &m.fg, &m.bg})
        *v = r.u8();
    m.wvaddr = r.u16(), m.rvaddr = r.u16();
    for (uint32_t &b : m.bases)
        b = r.u32();
    if (m.mode > 3 || m.vkey > 1 || m.fg > 15 || m.bg > 15) return "a VDP mode, latch or colour";
    if (m.wvaddr > VRAMMask || m.rvaddr > VRAMMask) return "a VDP address counter";
    for (uint32_t b : m.bases)
        if (b > 0xFFu * 0x800u) return "a VDP table base";
    return "";
}

static void put_pia(Writer &w, const MachineCopy &m) {
    w.bytes(m.pia, 5);
    w.bytes(m.keys, 16);
}
static std::string get_pia(Reader &r, MachineCopy &m) {
    r.bytes(m.pia, 5);
    r.bytes(m.keys, 16);
    return "";
}

// The chip's record word by word, in its declared order.
static int32_t *sound_words(SN76496State &s) { return &s.OutputRate; }
constexpr int SoundWords = sizeof(SN76496State) / 4;
static_assert(SoundWords == 45, "the sound chip's record is 45 words");

static void put_sound(Writer &w, const MachineCopy &m) {
    SN76496State s = m.sound;
    for (int i = 0; i < SoundWords; i++)
        w.i32(sound_words(s)[i]);
}
// The chip's settings (rate, tick, amplitudes) must be this program's; the counters must be
// ones the chip can reach, so that no sample loop runs away.
static std::string get_sound(Reader &r, MachineCopy &m) {
    for (int i = 0; i < SoundWords; i++)
        sound_words(m.sound)[i] = r.i32();
    const SN76496State &s = m.sound, &now = sn[0];
    if (s.OutputRate != now.OutputRate || s.TickLength != now.TickLength ||
        memcmp(s.AmpTable, now.AmpTable, sizeof s.AmpTable) != 0)
        return "sound chip settings";
    if (s.LatchedReg < 0 || s.LatchedReg > 7) return "the sound chip's latched register";
    for (int i = 0; i < 8; i++)
        if (s.Regs[i] < 0 || s.Regs[i] > 0x3FF) return "a sound chip register";
    for (int i = 0; i < 4; i++) {
        if (s.HalfPeriod[i] < s.TickLength || s.Countdown[i] < 1) return "a sound chip counter";
        if (s.Amp[i] < 0 || s.Amp[i] > 0x7FFF || s.OutBit[i] < 0 || s.OutBit[i] > 1)
            return "a sound chip channel";
    }
    return "";
}

static void put_scheduler(Writer &w, const MachineCopy &m) {
    w.u8(m.line), w.u8(m.ucount), w.u8(m.uperiod);
    w.u32(m.oldTimer), w.u32(m.newTimer);
    w.i32(m.hperiod), w.i32(m.vperiod), w.i32(m.cartSize);
    w.u32(m.ticks), w.u32(m.frame), w.u8(m.heldInt);
}
// The periods as the load keeps them (a frame of at least 256 lines' cycles), and a budget no
// longer than the period it belongs to.
static std::string get_scheduler(Reader &r, MachineCopy &m) {
    m.line = r.u8(), m.ucount = r.u8(), m.uperiod = r.u8();
    m.oldTimer = r.u32(), m.newTimer = r.u32();
    m.hperiod = r.i32(), m.vperiod = r.i32(), m.cartSize = r.i32();
    m.ticks = r.u32(), m.frame = r.u32(), m.heldInt = r.u8();
    if (m.line >= StepsPerFrame || m.uperiod == 0 || m.ucount >= m.uperiod)
        return "the scheduler's line or frame count";
    if (m.hperiod < 1 || m.hperiod > 0x10000 || m.vperiod < m.hperiod * 256 ||
        m.vperiod > 0x1000000)
        return "the scheduler's periods";
    if (m.LoopPeriod < 1 || m.LoopPeriod > m.vperiod || m.CyclesLeft > m.LoopPeriod ||
        m.CyclesLeft < -64)
        return "the CPU's cycle budget";
    if (m.heldInt != IntNone && m.heldInt != IntIrq && m.heldInt != IntNmi)
        return "the held interrupt";
    if (m.cartSize < 0 || m.cartSize > 0x4000) return "the cartridge size";
    return "";
}

// The picture as its size and the zlib-compressed pixels.
static void put_picture(Writer &w, const MachineCopy &m) {
    w.u16(m.width), w.u16(m.height);
    uLongf size = compressBound(static_cast<uLong>(m.picture.size() * 2));
    std::vector<Bytef> packed(size);
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef *>(m.picture.data()),
                  static_cast<uLong>(m.picture.size() * 2), Z_BEST_SPEED) != Z_OK)
        size = 0; // cannot happen with compressBound's room; an empty picture then fails its load
    w.u32(static_cast<uint32_t>(size));
    w.bytes(packed.data(), size);
}
static std::string get_picture(Reader &r, MachineCopy &m) {
    m.width = r.u16(), m.height = r.u16();
    uint32_t size = r.u32();
    if (r.short_ || size != r.left) return "the picture's size";
    bool surface = have_picture();
    if (m.width == 0 && m.height == 0) return "";
    if (surface && (m.width != sdl_screen->w || m.height != sdl_screen->h))
        return "the picture's size";
    m.picture.resize(static_cast<size_t>(m.width) * m.height);
    uLongf got = static_cast<uLongf>(m.picture.size() * 2);
    if (uncompress(reinterpret_cast<Bytef *>(m.picture.data()), &got, r.p, size) != Z_OK ||
        got != m.picture.size() * 2)
        return "the picture";
    r.left = 0;
    return "";
}

// The sections in their order in the state; a fixed size, or 0 for one that varies.
struct Section {
    char tag[5];
    uint32_t size;
    void (*put)(Writer &, const MachineCopy &);
    std::string (*get)(Reader &, MachineCopy &);
};
constexpr Section Sections[] = {
    {"CPU ", 15 + 8, put_cpu, get_cpu},
    {"MEM ", WorkRamLength + VRAMSize, put_memory, get_memory},
    {"VDP ", 8 + 6 + 4 + 20, put_vdp, get_vdp},
    {"PIA ", 5 + 16, put_pia, get_pia},
    {"SND ", SoundWords * 4, put_sound, get_sound},
    {"SCHD", 3 + 8 + 12 + 9, put_scheduler, get_scheduler},
    {"PICT", 0, put_picture, get_picture},
};
constexpr uint32_t SectionCount = sizeof Sections / sizeof Sections[0];

// ---- Saving ----

std::string StateSave() {
    if (!RAM || !VRAM) return "";
    MachineCopy m;
    capture(&m);
    Writer w;
    w.bytes(Magic, sizeof Magic);
    w.u32(StateVersion), w.u32(0), w.u32(boot_crc()), w.u32(cart_crc()), w.u32(SectionCount);
    for (const Section &s : Sections) {
        Writer body;
        s.put(body, m);
        w.bytes(s.tag, 4);
        w.u32(static_cast<uint32_t>(body.out.size()));
        w.out += body.out;
    }
    uint32_t total = static_cast<uint32_t>(w.out.size() + CrcSize);
    for (int i = 0; i < 4; i++)
        w.out[12 + i] = static_cast<char>(total >> (8 * i));
    w.u32(crc_of(w.out.data(), w.out.size()));
    return w.out;
}

// ---- Loading ----

static int refuse(std::string *error, int why, const std::string &text) {
    *error = text;
    return why;
}

static std::string hex32(uint32_t v) {
    char text[12];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The header's checks, in the order that names the real fault: what the file is, whether it is
// whole, whether it is intact, then whether this program and this machine can take it.
static int check_header(const std::string &state, std::string *error) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(state.data());
    size_t n = state.size();
    if (memcmp(p, Magic, n < sizeof Magic ? n : sizeof Magic) != 0)
        return refuse(error, StateNotAState, "not a save state");
    if (n < HeaderSize + CrcSize)
        return refuse(error, StateTruncated, "truncated: " + std::to_string(n) + " bytes");
    Reader r{p + 8, HeaderSize - 8};
    uint32_t version = r.u32(), size = r.u32(), boot = r.u32(), cart = r.u32();
    if (n < size)
        return refuse(error, StateTruncated,
                      "truncated: " + std::to_string(n) + " of " + std::to_string(size) + " bytes");
    if (n > size)
        return refuse(error, StateCorrupt,
                      "corrupt: " + std::to_string(n - size) + " bytes after its end");
    Reader tail{p + n - CrcSize, CrcSize};
    if (tail.u32() != crc_of(p, n - CrcSize))
        return refuse(error, StateCorrupt, "corrupt: its CRC-32 does not match its contents");
    if (version != StateVersion)
        return refuse(error, StateOtherVersion,
                      "version " + std::to_string(version) + ", this program reads " +
                          std::to_string(StateVersion));
    if (boot != boot_crc() || cart != cart_crc())
        return refuse(error, StateOtherRoms,
                      "made with other ROMs (boot ROM CRC " + hex32(boot) + ", cartridge CRC " +
                          hex32(cart) + "; loaded: " + hex32(boot_crc()) + ", " +
                          hex32(cart_crc()) + ")");
    return StateLoaded;
}

// Reads every section into m; StateLoaded, or StateCorrupt with what was wrong.
static int read_sections(const std::string &state, MachineCopy *m, std::string *error) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(state.data());
    Reader r{p + HeaderSize - 4, state.size() - HeaderSize - CrcSize + 4};
    if (r.u32() != SectionCount)
        return refuse(error, StateCorrupt,
                      "corrupt: not " + std::to_string(SectionCount) + " sections");
    for (const Section &s : Sections) {
        std::string tag(s.tag, 4);
        char got[4] = {};
        r.bytes(got, 4);
        uint32_t size = r.u32();
        if (r.short_ || memcmp(got, s.tag, 4) != 0)
            return refuse(error, StateCorrupt, "corrupt: section '" + tag + "' missing");
        if ((s.size && size != s.size) || !r.take(size))
            return refuse(error, StateCorrupt, "corrupt: section '" + tag + "' has a wrong size");
        Reader body{r.p, size};
        r.p += size, r.left -= size;
        std::string what = s.get(body, *m);
        if (what.empty() && (body.short_ || body.left)) what = "its size";
        if (!what.empty())
            return refuse(error, StateCorrupt, "corrupt: section '" + tag + "': " + what);
    }
    if (r.left) return refuse(error, StateCorrupt, "corrupt: bytes after the last section");
    return StateLoaded;
}

int StateLoad(const std::string &state, std::string *error) {
    if (!RAM || !VRAM) return refuse(error, StateNoMachine, "no machine is loaded");
    int result = check_header(state, error);
    if (result != StateLoaded) return result;
    MachineCopy m;
    result = read_sections(state, &m, error);
    if (result != StateLoaded) return result;
    apply(m);
    error->clear();
    return StateLoaded;
}

// ---- Files ----

// The mode a new file gets from the process's file-creation mask.
static mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool StateWriteFile(const char *path, std::string *error) {
    std::string state = StateSave();
    if (state.empty()) {
        *error = std::string("cannot write ") + path + ": no machine is loaded";
        return false;
    }
    std::string tmp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(&tmp[0]);
    if (fd < 0) {
        *error = std::string("cannot write ") + path + ": " + strerror(errno);
        return false;
    }
    FILE *f = fdopen(fd, "wb");
    bool ok = f && fchmod(fd, new_file_mode()) == 0 &&
              fwrite(state.data(), 1, state.size(), f) == state.size() && fflush(f) == 0 &&
              fsync(fd) == 0;
    int err = errno;
    if (f ? fclose(f) != 0 : close(fd) != 0) ok = false;
    if (ok && rename(tmp.c_str(), path) != 0) ok = false, err = errno;
    if (ok) return true;
    unlink(tmp.c_str());
    *error = std::string("cannot write ") + path + ": " + strerror(err);
    return false;
}

int StateReadFile(const char *path, std::string *error) {
    struct stat st;
    if (stat(path, &st) != 0)
        return refuse(error, StateCannotRead,
                      std::string("cannot read ") + path + ": " + strerror(errno));
    if (S_ISDIR(st.st_mode))
        return refuse(error, StateCannotRead,
                      std::string("cannot read ") + path + ": it is a directory");
    FILE *f = fopen(path, "rb");
    if (!f)
        return refuse(error, StateCannotRead,
                      std::string("cannot read ") + path + ": " + strerror(errno));
    std::string state;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && state.size() <= MaxStateSize)
        state.append(buf, n);
    bool failed = ferror(f);
    int err = errno;
    fclose(f);
    if (failed)
        return refuse(error, StateCannotRead,
                      std::string("cannot read ") + path + ": " + strerror(err));
    if (state.size() > MaxStateSize)
        return refuse(error, StateNotAState, "not a save state: larger than any state");
    return StateLoad(state, error);
}
