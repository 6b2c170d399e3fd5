// Save states: the machine copied into one record, the record written as sections, and a state
// read back into a record that is checked whole before any of the machine's globals is written.
// The record, the sections' contents and the checks are made of the list in machine/state.inc.
#include "state.h"

#include <SDL.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "machine.h"
#include "outfile.h"
#include "sn76496.h"
#include "zenbo.h"
#include "zenbosdl.h"

constexpr char Magic[8] = {'K', 'X', 'S', 'T', 'A', 'T', 'E', 0x1A};
constexpr size_t HeaderSize = 8 + 5 * 4;
constexpr size_t CrcSize = 4;
constexpr size_t MaxStateSize = 16u << 20; // far above any state; a bigger file is none

// The address-space ranges that each ROM CRC covers: the boot ROM, and the cartridge with the
// mirrors the load made of it.
constexpr uint32_t BootStart = 0xF800, BootLength = 0x0800;
constexpr uint32_t CartStart = 0x4000, CartLength = 0x8000;

// ---- The machine as a record (machine/state.inc) ----

// Everything a state holds, in the machine's own types: one member a line of the list.
struct Any {}; // a bound that every value meets
struct MachineCopy {
#define SAVED(section, id, global, start, low, high, what) std::remove_cv_t<decltype(global)> id;
#define MEMORY(section, id, memory, bytes) uint8_t id[bytes];
#define HOSTVALUE(section, id, type, get, set) type id;
#include "state.inc"
    uint16_t width, height;        // the picture's size; 0 x 0 when there is no surface
    std::vector<uint16_t> picture; // width * height pixels, row by row
};

// A scalar or an array as its elements.
template <class T> T *elements(T &v) { return &v; }
template <class T, size_t N> T *elements(T (&a)[N]) { return a; }
template <class T> constexpr size_t count_of(const T &) { return 1; }
template <class T, size_t N> constexpr size_t count_of(const T (&)[N]) { return N; }

template <class T> static void copy_value(T &to, const T &from) { to = from; }
template <class T, size_t N> static void copy_value(T (&to)[N], const T (&from)[N]) {
    std::copy(from, from + N, to);
}

// The sections, numbered in their order.
enum SectionId : uint8_t {
#define SECTION(tag, what) Section_##tag,
#include "state.inc"
    SectionCount_
};
constexpr uint32_t SectionCount = SectionCount_;

static SDL_Surface *surface() { return sdl_state_surface(); }

static uint16_t *surface_row(int y) {
    SDL_Surface *s = surface();
    return reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(s->pixels) +
                                        static_cast<size_t>(y) * s->pitch);
}

// Only a 16-bit surface is kept; the hosts draw into nothing else.
static bool have_picture() { return surface() && surface()->format->BytesPerPixel == 2; }

static void capture_picture(MachineCopy *m, bool withPicture) {
    m->width = m->height = 0;
    m->picture.clear();
    if (!withPicture || !have_picture()) return;
    m->width = static_cast<uint16_t>(surface()->w), m->height = static_cast<uint16_t>(surface()->h);
    m->picture.resize(static_cast<size_t>(m->width) * m->height);
    for (int y = 0; y < m->height; y++)
        memcpy(&m->picture[static_cast<size_t>(y) * m->width], surface_row(y), m->width * 2u);
}

static void apply_picture(const MachineCopy &m) {
    if (!m.width || !have_picture()) return;
    for (int y = 0; y < m.height; y++)
        memcpy(surface_row(y), &m.picture[static_cast<size_t>(y) * m.width], m.width * 2u);
}

// The sound chip is read and written under its lock, as the audio thread may be running.
struct SoundHeld {
    SoundHeld() { SN76496Lock(); }
    ~SoundHeld() { SN76496Unlock(); }
};

static void capture(MachineCopy *m, bool withPicture) {
    SoundHeld held;
#define SAVED(section, id, global, start, low, high, what) copy_value(m->id, global);
#define MEMORY(section, id, memory, bytes) memcpy(m->id, memory, bytes);
#define HOSTVALUE(section, id, type, get, set) m->id = get;
#define PICTURE(section) capture_picture(m, withPicture);
#include "state.inc"
}

// The work RAM is written with its mirrors as they were stored; the session's globals that a
// load sets again (the run's end and ExitNow) start afresh, so that a run ended for good goes
// on again.
static void apply(const MachineCopy &m) {
    SoundHeld held;
#define SAVED(section, id, global, start, low, high, what) copy_value(global, m.id);
#define MEMORY(section, id, memory, bytes) memcpy(memory, m.id, bytes);
#define HOSTVALUE(section, id, type, get, set)                                                     \
    {                                                                                              \
        type v = m.id;                                                                             \
        set;                                                                                       \
    }
#define PICTURE(section) apply_picture(m);
#define SESSION(global, start, load)                                                               \
    if (load) global = start;
#include "state.inc"
    sdl_picture_changed(); // the loaded machine draws every line (over its picture, if it has one)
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
    void bytes(const void *p, size_t n) { out.append(static_cast<const char *>(p), n); }
    // A scalar or an array, element by element, each in its own width.
    template <class V> void value(const V &v) {
        const auto *e = elements(const_cast<V &>(v));
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(e)>>;
        for (size_t i = 0; i < count_of(v); i++) {
            auto u = static_cast<std::make_unsigned_t<T>>(e[i]);
            for (size_t b = 0; b < sizeof(T); b++)
                u8(static_cast<uint8_t>(static_cast<uint64_t>(u) >> (8 * b)));
        }
    }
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
    void bytes(void *dst, size_t n) {
        if (!take(n)) return;
        memcpy(dst, p, n);
        p += n, left -= n;
    }
    template <class V> void value(V &v) {
        auto *e = elements(v);
        using T = std::remove_pointer_t<decltype(e)>;
        for (size_t i = 0; i < count_of(v); i++) {
            uint64_t u = 0;
            for (size_t b = 0; b < sizeof(T); b++)
                u |= static_cast<uint64_t>(u8()) << (8 * b);
            e[i] = static_cast<T>(static_cast<std::make_unsigned_t<T>>(u));
        }
    }
};

static uint32_t crc_of(const void *p, size_t n) {
    return static_cast<uint32_t>(crc32(0, static_cast<const Bytef *>(p), static_cast<uInt>(n)));
}
static uint32_t boot_crc() { return crc_of(RAM + BootStart, BootLength); }
static uint32_t cart_crc() { return crc_of(RAM + CartStart, CartLength); }

// ---- Sections ----

// The picture as its size and the zlib-compressed pixels.
static void put_picture(Writer &w, const MachineCopy &m) {
    w.u16(m.width), w.u16(m.height);
    if (m.picture.empty()) { // no picture: nothing packed, and no packer set up to pack nothing
        w.u32(0);
        return;
    }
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
    if (m.width == 0 && m.height == 0) { // no picture: its packed bytes hold nothing to check
        r.left = 0;
        return "";
    }
    if (have_picture() && (m.width != surface()->w || m.height != surface()->h))
        return "the picture's size";
    m.picture.resize(static_cast<size_t>(m.width) * m.height);
    uLongf got = static_cast<uLongf>(m.picture.size() * 2);
    if (uncompress(reinterpret_cast<Bytef *>(m.picture.data()), &got, r.p, size) != Z_OK ||
        got != m.picture.size() * 2)
        return "the picture";
    r.left = 0;
    return "";
}

static void put_section(Writer &w, SectionId section, const MachineCopy &m) {
#define SAVED(sec, id, global, start, low, high, what)                                             \
    if (section == Section_##sec) w.value(m.id);
#define MEMORY(sec, id, memory, length)                                                            \
    if (section == Section_##sec) w.bytes(m.id, length);
#define HOSTVALUE(sec, id, type, get, set)                                                         \
    if (section == Section_##sec) w.value(m.id);
#define PICTURE(sec)                                                                               \
    if (section == Section_##sec) put_picture(w, m);
#include "state.inc"
}

static std::string get_section(Reader &r, SectionId section, MachineCopy &m) {
#define SAVED(sec, id, global, start, low, high, what)                                             \
    if (section == Section_##sec) r.value(m.id);
#define MEMORY(sec, id, memory, length)                                                            \
    if (section == Section_##sec) r.bytes(m.id, length);
#define HOSTVALUE(sec, id, type, get, set)                                                         \
    if (section == Section_##sec) r.value(m.id);
#define PICTURE(sec)                                                                               \
    if (section == Section_##sec) return get_picture(r, m);
#include "state.inc"
    return "";
}

// Whether every element of a value lies in low..high; i is the element's index, which the
// bounds may use.
static int64_t limit(Any, int64_t any) { return any; }
template <class B> static int64_t limit(const B &b, int64_t) { return static_cast<int64_t>(b); }
template <class V, class L, class H> static bool all_in(const V &v, L low, H high) {
    const auto *e = elements(const_cast<V &>(v));
    for (size_t i = 0; i < count_of(v); i++) {
        const int64_t x = static_cast<int64_t>(e[i]);
        if (x < low(i) || x > high(i)) return false;
    }
    return true;
}
constexpr int64_t AnyLow = INT64_MIN, AnyHigh = INT64_MAX;

// ---- What the sound chip can reach ----
// The bounds that machine/state.inc names for the sound chip's record, from how the chip
// (sound/sn76496.cpp) sets each word at the state's own rate (its tick, r.tickLength); sn[0] is
// the chip as this program's host set it up.

// The output rates hosts run the chip at: the page takes its browser's (8 to 192 kHz), the
// window its sound device's; this program's own rate is always among them.
constexpr int32_t RateMin = 4000, RateMax = 192000;
static int32_t rate_low() { return sn[0].OutputRate < RateMin ? sn[0].OutputRate : RateMin; }
static int32_t rate_high() { return sn[0].OutputRate > RateMax ? sn[0].OutputRate : RateMax; }

// The tick of the state's rate, as the console's clock gives it there (never 0, which no chip
// runs at).
static int32_t tick_at(const MachineCopy &r) {
    const int32_t tick = SN76496TickAt(0, r.outputRate);
    return tick > 0 ? tick : 1;
}

// The tone periods (registers 0, 2 and 4) take 10 bits; the attenuations (1, 3, 5, 7) and the
// noise control (6) the 4 bits of a latch byte.
static int32_t sound_register_max(size_t i) { return (i & 1) || i == 6 ? 15 : 0x3FF; }

// A channel's amplitude is its attenuation's entry of the table.
static int32_t amplitude_of(const MachineCopy &r, size_t i) {
    return sn[0].AmpTable[r.regs[2 * i + 1]];
}

// The noise feedback mask: none before the first noise-control write, then white noise's
// (0x12000) or periodic noise's (0x8000); the bound lets through only those three.
static int32_t noise_taps_max(const MachineCopy &r) {
    return r.noiseTaps == 0x8000 || r.noiseTaps == 0x12000 ? 0x12000 : 0;
}

// A tone's half period follows its register (a period of 0 counts as 1). The noise's is one
// tick from power-on to the first noise-control write, then 32, 64 or 128 ticks, or twice tone
// channel 2's.
static int32_t tone_half_period(const MachineCopy &r, size_t i) {
    return r.tickLength * (r.regs[2 * i] ? r.regs[2 * i] : 1);
}
static int32_t half_period_low(const MachineCopy &r, size_t i) {
    return i < 3 ? tone_half_period(r, i) : r.tickLength;
}
static int32_t half_period_high(const MachineCopy &r, size_t i) {
    if (i < 3) return tone_half_period(r, i);
    int rate = r.regs[6] & 3;
    return rate == 3 ? 2 * r.halfPeriod[2] : r.tickLength << (5 + rate);
}

// Between two blocks of samples a countdown is at most the longest half period (the noise's at
// twice tone 2's longest), or, for a channel silent through a block, pushed on by up to two
// blocks: a host asks for at most 4096 samples at once (the page at its highest rate, 192 kHz,
// for 3840 a frame). Far below the sums that would overflow a sample.
static int32_t countdown_max(int32_t tick) { return 2 * 4096 * 0x10000 + 2 * 1023 * tick; }

// A state saved by a host at another output rate holds the same chip on that rate's time line
// (1/65536 of a sample): its half periods are whole numbers of ticks, which become as many of
// this host's, and each countdown keeps its share of the time (rounded to the time line's unit,
// at least 1 and within the bound at this rate). The rate and tick become this host's. At this
// host's own rate nothing changes, so a state loads exactly as it was saved.
static void sound_to_this_rate(MachineCopy *m) {
    const int64_t from = m->tickLength, to = sn[0].TickLength;
    if (m->outputRate == sn[0].OutputRate && from == to) return;
    for (int i = 0; i < 4; i++) {
        m->halfPeriod[i] = static_cast<int32_t>(to * (m->halfPeriod[i] / from));
        const int64_t c = (m->countdown[i] * to + from / 2) / from;
        const int64_t high = countdown_max(sn[0].TickLength);
        m->countdown[i] = static_cast<int32_t>(c < 1 ? 1 : c > high ? high : c);
    }
    m->outputRate = sn[0].OutputRate;
    m->tickLength = sn[0].TickLength;
}

// The values of a whole record, line by line; "" when each is one the machine can reach, else
// the first that is not, with its section.
static std::string check_values(const MachineCopy &r, SectionId *where) {
#define ANY                                                                                        \
    Any {}
#define SAVED(sec, id, global, start, low, high, what)                                             \
    if (!all_in(                                                                                   \
            r.id,                                                                                  \
            [&](size_t i) {                                                                        \
                (void)i;                                                                           \
                return limit(low, AnyLow);                                                         \
            },                                                                                     \
            [&](size_t i) {                                                                        \
                (void)i;                                                                           \
                return limit(high, AnyHigh);                                                       \
            })) {                                                                                  \
        *where = Section_##sec;                                                                    \
        return what;                                                                               \
    }
#include "state.inc"
#undef ANY
    return "";
}

// Each section's size in format 1, fixed by the list (the picture's varies: 0).
constexpr uint32_t section_size(SectionId section) {
    uint32_t size = 0;
#define SAVED(sec, id, global, start, low, high, what)                                             \
    if (section == Section_##sec) size += sizeof(global);
#define MEMORY(sec, id, memory, length)                                                            \
    if (section == Section_##sec) size += length;
#define HOSTVALUE(sec, id, type, get, set)                                                         \
    if (section == Section_##sec) size += sizeof(type);
#include "state.inc"
    return size;
}
static_assert(section_size(Section_CPU) == 23 && section_size(Section_MEM) == 20480 &&
                  section_size(Section_VDP) == 38 && section_size(Section_PIA) == 21 &&
                  section_size(Section_SND) == 180 && section_size(Section_SCHD) == 32 &&
                  section_size(Section_PICT) == 0,
              "the sections of format 1");

struct Section {
    const char *tag; // its first four characters
    const char *what;
};
constexpr Section Sections[] = {
#define SECTION(tag, what) {#tag "    ", what},
#include "state.inc"
};

static std::string tag_of(SectionId s) { return std::string(Sections[s].tag, 4); }

// ---- The format's description ----

template <class V> static std::string type_name(const V &v) {
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(elements(const_cast<V &>(v)))>>;
    std::string name = (std::is_signed_v<T> ? "i" : "u") + std::to_string(8 * sizeof(T));
    return count_of(v) > 1 ? name + "[" + std::to_string(count_of(v)) + "]" : name;
}

static std::string bounds_text(const char *low, const char *high) {
    const std::string l = low, h = high;
    if (l == "ANY" && h == "ANY") return "any";
    return (l == "ANY" ? "" : l) + " .. " + (h == "ANY" ? "" : h);
}

// One line a value: its offset in the section, its type, the global and what it may hold.
static void describe_line(std::string &out, uint32_t &at, const std::string &type,
                          const std::string &global, uint32_t size, const std::string &bounds) {
    char head[32];
    snprintf(head, sizeof head, "  %5u  %-8s ", at, type.c_str());
    out += head + global + (bounds.empty() ? "" : "  (" + bounds + ")") + "\n";
    at += size;
}

std::string StateFormat() {
    std::string out = "Save state, version " + std::to_string(StateVersion) +
                      ": the sections, as machine/state.inc makes them (the header and the CRC: "
                      "debug/state.h)\n";
    for (uint32_t i = 0; i < SectionCount; i++) {
        const SectionId section = static_cast<SectionId>(i);
        const uint32_t size = section_size(section);
        out += "\n\"" + tag_of(section) + "\" " +
               (size ? std::to_string(size) + " bytes" : std::string("of any size")) + ": " +
               Sections[i].what + "\n";
        uint32_t at = 0;
#define SAVED(sec, id, global, start, low, high, what)                                             \
    if (section == Section_##sec)                                                                  \
        describe_line(out, at, type_name(global), #global, sizeof(global),                         \
                      bounds_text(#low, #high));
#define MEMORY(sec, id, memory, length)                                                            \
    if (section == Section_##sec)                                                                  \
        describe_line(out, at, "u8[" + std::to_string(length) + "]", #memory, length, "");
#define HOSTVALUE(sec, id, type, get, set)                                                         \
    if (section == Section_##sec) describe_line(out, at, type_name(type{}), #get, sizeof(type), "");
#define PICTURE(sec)                                                                               \
    if (section == Section_##sec)                                                                  \
        out += "  u16 width, u16 height, u32 n, n bytes of zlib: the 5-6-5 pixels row by row\n";
#include "state.inc"
    }
    return out;
}

// ---- Saving ----

std::string StateSave(bool withPicture) {
    if (!RAM || !VRAM) return "";
    MachineCopy m;
    capture(&m, withPicture);
    Writer w;
    w.out.reserve(sizeof(MachineCopy) + m.picture.size()); // a state is about as big as its record
    w.bytes(Magic, sizeof Magic);
    w.u32(StateVersion), w.u32(0), w.u32(boot_crc()), w.u32(cart_crc()), w.u32(SectionCount);
    for (uint32_t i = 0; i < SectionCount; i++) {
        Writer body;
        put_section(body, static_cast<SectionId>(i), m);
        w.bytes(Sections[i].tag, 4);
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

int StateRefuse(std::string *error, int why, const std::string &text) {
    *error = text;
    return why;
}

std::string StateHex32(uint32_t v) {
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
        return StateRefuse(error, StateNotAState, "not a save state");
    if (n < HeaderSize + CrcSize)
        return StateRefuse(error, StateTruncated, "truncated: " + std::to_string(n) + " bytes");
    Reader r{p + 8, HeaderSize - 8};
    uint32_t version = r.u32(), size = r.u32(), boot = r.u32(), cart = r.u32();
    if (n < size)
        return StateRefuse(error, StateTruncated,
                           "truncated: " + std::to_string(n) + " of " + std::to_string(size) +
                               " bytes");
    if (n > size)
        return StateRefuse(error, StateCorrupt,
                           "corrupt: " + std::to_string(n - size) + " bytes after its end");
    Reader tail{p + n - CrcSize, CrcSize};
    if (tail.u32() != crc_of(p, n - CrcSize))
        return StateRefuse(error, StateCorrupt, "corrupt: its CRC-32 does not match its contents");
    if (version != StateVersion)
        return StateRefuse(error, StateOtherVersion,
                           "version " + std::to_string(version) + ", this program reads " +
                               std::to_string(StateVersion));
    if (boot != boot_crc() || cart != cart_crc())
        return StateRefuse(error, StateOtherRoms,
                           "made with other ROMs (boot ROM CRC " + StateHex32(boot) +
                               ", cartridge CRC " + StateHex32(cart) + "; loaded: " +
                               StateHex32(boot_crc()) + ", " + StateHex32(cart_crc()) + ")");
    return StateLoaded;
}

// Reads every section into m; StateLoaded, or StateCorrupt with what was wrong.
static int read_sections(const std::string &state, MachineCopy *m, std::string *error) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(state.data());
    Reader r{p + HeaderSize - 4, state.size() - HeaderSize - CrcSize + 4};
    if (r.u32() != SectionCount)
        return StateRefuse(error, StateCorrupt,
                           "corrupt: not " + std::to_string(SectionCount) + " sections");
    for (uint32_t i = 0; i < SectionCount; i++) {
        const SectionId id = static_cast<SectionId>(i);
        const std::string tag = tag_of(id);
        char got[4] = {};
        r.bytes(got, 4);
        uint32_t size = r.u32();
        if (r.short_ || memcmp(got, tag.data(), 4) != 0)
            return StateRefuse(error, StateCorrupt, "corrupt: section '" + tag + "' missing");
        const uint32_t fixed = section_size(id);
        if ((fixed && size != fixed) || !r.take(size))
            return StateRefuse(error, StateCorrupt,
                               "corrupt: section '" + tag + "' has a wrong size");
        Reader body{r.p, size};
        r.p += size, r.left -= size;
        std::string what = get_section(body, id, *m);
        if (what.empty() && (body.short_ || body.left)) what = "its size";
        if (!what.empty())
            return StateRefuse(error, StateCorrupt, "corrupt: section '" + tag + "': " + what);
    }
    if (r.left) return StateRefuse(error, StateCorrupt, "corrupt: bytes after the last section");
    SectionId where = Section_CPU;
    std::string what = check_values(*m, &where);
    if (!what.empty())
        return StateRefuse(error, StateCorrupt,
                           "corrupt: section '" + tag_of(where) + "': " + what);
    return StateLoaded;
}

int StateLoad(const std::string &state, std::string *error) {
    if (!RAM || !VRAM) return StateRefuse(error, StateNoMachine, "no machine is loaded");
    int result = check_header(state, error);
    if (result != StateLoaded) return result;
    MachineCopy m;
    result = read_sections(state, &m, error);
    if (result != StateLoaded) return result;
    sound_to_this_rate(&m);
    apply(m);
    error->clear();
    return StateLoaded;
}

// ---- Files ----

// Through a temporary file and a rename (debug/outfile.h), so that the file is never seen half
// written; the message names the file as the state's messages do.
bool StateWriteBytes(const char *path, const std::string &bytes, std::string *error) {
    OutFile out;
    std::string ignored;
    if (OutFileOpen(&out, path, &ignored)) {
        OutFileWrite(&out, bytes.data(), bytes.size());
        if (OutFileCommit(&out, &ignored)) return true;
    }
    *error = std::string("cannot write ") + path + ": " + strerror(out.err);
    return false;
}

bool StateWriteFile(const char *path, std::string *error) {
    std::string state = StateSave();
    if (state.empty()) {
        *error = std::string("cannot write ") + path + ": no machine is loaded";
        return false;
    }
    return StateWriteBytes(path, state, error);
}

bool StateReadBytes(const char *path, size_t max, std::string *bytes, std::string *error) {
    bytes->clear();
    int open_err;
    FILE *f = MachineOpenFile(path, &open_err);
    if (!f) {
        *error = std::string("cannot read ") + path + ": " +
                 (open_err == EISDIR ? "it is a directory" : strerror(open_err));
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && bytes->size() <= max)
        bytes->append(buf, n);
    bool failed = ferror(f);
    int err = errno;
    fclose(f);
    if (failed) {
        *error = std::string("cannot read ") + path + ": " + strerror(err);
        return false;
    }
    return true;
}

int StateReadFile(const char *path, std::string *error) {
    std::string state;
    if (!StateReadBytes(path, MaxStateSize, &state, error)) return StateCannotRead;
    if (state.size() > MaxStateSize)
        return StateRefuse(error, StateNotAState, "not a save state: larger than any state");
    return StateLoad(state, error);
}

uint32_t StateBootCrc() { return RAM ? boot_crc() : 0; }
uint32_t StateCartCrc() { return RAM ? cart_crc() : 0; }
