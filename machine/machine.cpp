// The machine's life cycle: start values, loading the boot ROM and the cartridge into the
// address-space image with the mirroring of short cartridges, power-on, and the run calls.
#include "machine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "M6502.h"
#include "sn76496.h"
#include "zenbo.h"
#include "zenbosdl.h"

// ---- Run control ----
uint32_t MachineFrame;
uint32_t MachineFrameLimit;
int32_t MachineStopPC;
uint8_t MachineEnd;
uint8_t MachineHeldInt;
void (*MachineBlankHook)(uint8_t code);
void (*MachineKeyHook)(uint8_t row);
uint8_t MachineReplaying;

// ---- Start values (machine/state.inc) ----

// A global to its start value: a scalar, an array's every element, or an array of as many.
template <class T, class S> static void set_start(T &v, const S &start) {
    v = static_cast<T>(start);
}
template <class T, size_t N, class S> static void set_start(T (&a)[N], const S &start) {
    for (T &e : a)
        e = static_cast<T>(start);
}
template <class T, size_t N> static void set_start(T (&a)[N], const T (&start)[N]) {
    for (size_t i = 0; i < N; i++)
        a[i] = start[i];
}

void MachineDefaults() {
#define SAVED(section, id, global, start, low, high, what) set_start(global, start);
#define SESSION(global, start, load) set_start(global, start);
#include "state.inc"
}

// ---- Printed lines ----

void (*MachinePrintSink)(const char *text);

void MachinePrint(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (MachinePrintSink)
        MachinePrintSink(text);
    else
        fputs(text, stdout);
}

// ---- Loading ----

static void vprint(const char *text) {
    if (Verbose) MachinePrint("%s", text);
}

FILE *MachineOpenFile(const char *name, int *err) {
    struct stat st;
    if (stat(name, &st) != 0) {
        *err = errno;
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        *err = EISDIR;
        return nullptr;
    }
    FILE *f = fopen(name, "rb");
    *err = f ? 0 : errno;
    return f;
}

// Copies len bytes from src to dst within the address-space image.
static void mirror(uint16_t src, uint16_t dst, size_t len) { memcpy(RAM + dst, RAM + src, len); }

// The line kestrix prints for a cartridge image's size; null for the sizes it says nothing of.
static const char *size_line(int32_t count, bool high) {
    switch (count) {
    case 2048: return high ? "   extra 2K\n" : nullptr;
    case 4096: return high ? "   extra 4K\n" : "   4K cartridge\n";
    case 8192: return high ? "   extra 8K\n" : "   8K cartridge\n";
    case 16384: return high ? nullptr : "   16K (or more) cartridge\n";
    default: return nullptr;
    }
}

// Mirroring of the first 16 KB read into 0x8000-0xBFFF; returns 1 when a second read follows.
static int mirror_low(int32_t count) {
    switch (count) {
    case 4096:
        mirror(0x8000, 0x9000, 0x1000);
        mirror(0x8000, 0xA000, 0x2000);
        return 0;
    case 8192: mirror(0x8000, 0xA000, 0x2000); return 0;
    case 16384: return 1;
    default: return 0;
    }
}

// Mirroring of the second read into 0x4000-0x7FFF.
static void mirror_high(int32_t count) {
    switch (count) {
    case 2048:
        mirror(0x4000, 0x4800, 0x0800);
        mirror(0x4000, 0x5000, 0x1000);
        mirror(0x4000, 0x6000, 0x2000);
        break;
    case 4096:
        mirror(0x4000, 0x5000, 0x1000);
        mirror(0x4000, 0x6000, 0x2000);
        break;
    case 8192: mirror(0x4000, 0x6000, 0x2000); break;
    default: break;
    }
}

// Places a cartridge image of n bytes as two reads of up to 16 KB each would: the first at
// 0x8000, a second only after a full first one, at 0x4000, each mirrored by its size. CartSize
// is the count of the latest read. With say, kestrix's size lines are printed.
static void place_cart(const uint8_t *image, size_t n, bool say) {
    const int32_t low = static_cast<int32_t>(n < 0x4000 ? n : 0x4000);
    if (low) memcpy(RAM + 0x8000, image, low);
    CartSize = low;
    if (say && size_line(low, false)) MachinePrint("%s", size_line(low, false));
    if (!mirror_low(low)) return;
    const size_t rest = n - 0x4000;
    const int32_t high = static_cast<int32_t>(rest < 0x4000 ? rest : 0x4000);
    memcpy(RAM + 0x4000, image + 0x4000, high);
    CartSize = high;
    if (say && size_line(high, true)) MachinePrint("%s", size_line(high, true));
    mirror_high(high);
}

static MachineLoadResult failed(MachineLoadCode code, const char *file, int err, int32_t got) {
    return {code, file, err, got};
}

static MachineLoadResult load_boot() {
    vprint("OK\nLoading ROMs:\n  Opening ");
    if (Verbose) MachinePrint("%s...", BootName);
    int err;
    FILE *f = MachineOpenFile(BootName, &err);
    if (!f) {
        vprint("NOT FOUND\n");
        return failed(LoadBootMissing, BootName, err, 0);
    }
    size_t got = fread(RAM + 0xF800, 1, 0x800, f);
    fclose(f);
    if (got < 0x800) {
        vprint("SHORT FILE\n");
        return failed(LoadBootShort, BootName, 0, static_cast<int32_t>(got));
    }
    return failed(LoadOk, nullptr, 0, 0);
}

static MachineLoadResult load_cart(const char *cartName) {
    if (Verbose) MachinePrint("OK\n  Opening %s...", cartName);
    int err;
    FILE *f = MachineOpenFile(cartName, &err);
    if (!f) {
        vprint("NOT FOUND\n");
        return failed(LoadCartMissing, cartName, err, 0);
    }
    static uint8_t image[0x8000]; // what the console maps; a longer file's rest is not read
    const size_t n = fread(image, 1, sizeof image, f);
    fclose(f);
    place_cart(image, n, true);
    return failed(LoadOk, nullptr, 0, 0);
}

// One of the two memories, filled with 0xFF. A memory still allocated from an earlier load is
// used again, so that its address stays what a host has handed out (the libretro core's memory
// regions) and a load without MachineFree between loses nothing.
static uint8_t *alloc_memory(uint8_t *have, size_t size) {
    uint8_t *p = have ? have : static_cast<uint8_t *>(malloc(size));
    if (!p) {
        vprint("FAILED\n");
        return nullptr;
    }
    memset(p, 0xFF, size);
    return p;
}

static bool little_endian_host() {
    const uint32_t one = 1;
    uint8_t first;
    memcpy(&first, &one, 1);
    return first == 1;
}

// Everything up to the loaded ROMs: the host check, the timing settings, the memories.
static MachineLoadResult load_memories() {
    if (!little_endian_host()) {
        MachinePrint("********** This machine is high-endian. **********\n");
        MachinePrint("Take #define LSB_FIRST out and compile Vortane again.\n");
        return failed(LoadBigEndian, nullptr, 0, 0);
    }
    if (VPeriod / HPeriod < 256) VPeriod = HPeriod * 256; // a frame holds at least 256 lines
    CPU.LoopPeriod = HPeriod;
    CPU.ReportBadOps = Verbose & 4;
    ExitNow = 0;

    vprint("Allocating 64kB for CPU address space...");
    if (!(RAM = alloc_memory(RAM, 0x10000))) return failed(LoadNoMemory, nullptr, ENOMEM, 0);
    vprint("OK\nAllocating 16kB for VDP address space...");
    if (!(VRAM = alloc_memory(VRAM, VRAMSize))) return failed(LoadNoMemory, nullptr, ENOMEM, 0);
    return failed(LoadOk, nullptr, 0, 0);
}

void PowerOnZenbo() {
    memcpy(VDP, VDPInit, sizeof VDP);
    VKey = 1;
    VDPStatus = STATUS_POWER_ON;
    BGColor = FGColor = 0;
    ScrMode = 0;
    CurLine = 0;
    ChrGen = ColTab = ChrTab = SprGen = SprTab = 0;
}

// The power-on state and the CPU's reset once both ROMs are in place.
static void power_on() {
    vprint("Initializing CPU and System Hardware:\n");
    if (Verbose) MachinePrint("  VBlank = %d cycles\n  HBlank = %d cycles\n", VPeriod, HPeriod);
    PowerOnZenbo();
    sdl_picture_changed(); // a fresh machine draws every line
    Reset6502(&CPU);
    OldTimer = sdl_getticks(); // the first frame's 20 ms start here
}

MachineLoadResult MachineLoad(const char *cartName) {
    MachineLoadResult r = load_memories();
    if (r.code == LoadOk) r = load_boot();
    if (r.code == LoadOk) r = load_cart(cartName);
    if (r.code == LoadOk) power_on();
    return r;
}

MachineLoadResult MachineLoadImages(const uint8_t *boot, size_t bootSize, const uint8_t *cart,
                                    size_t cartSize) {
    MachineLoadResult r = load_memories();
    if (r.code != LoadOk) return r;
    if (bootSize < 0x800) return failed(LoadBootShort, nullptr, 0, static_cast<int32_t>(bootSize));
    memcpy(RAM + 0xF800, boot, 0x800);
    place_cart(cart, cartSize < 0x8000 ? cartSize : 0x8000, false);
    power_on();
    return r;
}

std::string MachineLoadMessage(const MachineLoadResult &r) {
    // An image handed over in memory (MachineLoadImages) has no file name.
    std::string file = r.file ? r.file : "";
    std::string what = r.code == LoadCartMissing ? "cartridge '" + file + "'"
                       : r.file                  ? "boot ROM '" + file + "'"
                                                 : "the boot ROM image";
    switch (r.code) {
    case LoadOk: return "loaded";
    case LoadNoHost: return "the host could not make its screen surface";
    case LoadBigEndian:
        return "this host stores integers most significant byte first; the machine needs the "
               "least significant first";
    case LoadNoMemory: return "not enough memory for the machine's 64 KB and 16 KB";
    case LoadBootShort:
        return what + " is shorter than 2048 bytes (" + std::to_string(r.got) + " bytes)";
    case LoadBootMissing:
    case LoadCartMissing:
        if (r.err == ENOENT || r.err == 0) return what + " not found";
        if (r.err == EISDIR) return what + " is a directory, not a file";
        return what + " cannot be read: " + strerror(r.err);
    }
    return "unknown load failure";
}

// ---- One start ----

// Steps 1 to 4; false when the host could not start.
static bool bring_up_host(const MachineSettings &s) {
    MachineDefaults();
    sdl_reset();
    Verbose = s.verbose;
    HPeriod = s.hperiod;
    VPeriod = s.vperiod;
    UPeriod = s.uperiod;
    BootName = s.boot;
    CPU.TrapAddr = s.trapAddr;
    return !s.startHost || InitMachine();
}

MachineLoadResult MachineBringUp(const MachineSettings &s, const char *cartName) {
    if (!bring_up_host(s)) return failed(LoadNoHost, nullptr, 0, 0);
    return MachineLoad(cartName);
}

MachineLoadResult MachineBringUpImages(const MachineSettings &s, const uint8_t *boot,
                                       size_t bootSize, const uint8_t *cart, size_t cartSize) {
    if (!bring_up_host(s)) return failed(LoadNoHost, nullptr, 0, 0);
    return MachineLoadImages(boot, bootSize, cart, cartSize);
}

// ---- Running ----

uint16_t MachineRun() {
    if (ExitNow) return CPU.PC;
    VDPChanged(); // whatever changed the machine since the last run, the picture is not kept
    MachineEnd = RunEndNone;
    uint8_t held = MachineHeldInt;
    MachineHeldInt = IntNone;
    if (held != IntNone) Int6502(&CPU, held);
    const uint16_t pc = Run6502(&CPU);
    sdl_release_screen();
    return pc;
}

uint32_t MachineRunFrames(uint32_t n) {
    uint32_t start = MachineFrame;
    if (n == 0 || start >= MachineFrameMax) return 0;
    MachineFrameLimit = n > MachineFrameMax - start ? MachineFrameMax : start + n;
    MachineRun();
    MachineFrameLimit = 0;
    return MachineFrame - start;
}

// ---- Start as kestrix runs it, and teardown ----

MachineLoadResult MachineLoadAndRun(const char *cartName) {
    MachineLoadResult r = MachineLoad(cartName);
    if (r.code != LoadOk) return r;
    vprint("RUNNING ROM CODE...\n");
    uint16_t pc = MachineRun();
    if (Verbose) MachinePrint("EXITED at PC = %04Xh.\n", pc);
    return r;
}

int StartZenbo(const char *cartName) { return MachineLoadAndRun(cartName).code == LoadOk; }

void MachineFree() {
    free(RAM);
    free(VRAM);
    RAM = VRAM = nullptr;
}

void TrashZenbo() { MachineFree(); }
