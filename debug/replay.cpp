// Replay files: a Replay as bytes, and bytes checked whole before they become a Replay.
#include "replay.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "machine.h"
#include "state.h"

// Turns a Replay into one flat little-endian byte string and back. Writing appends the fields in a
// fixed order, patches in the total size, and ends with a CRC-32 over everything before it.
// Reading takes two passes: check_whole judges the file as a whole, then read_parts walks the
// fields with a Reader that remembers running short. The result is built in a local Replay, so the
// caller's copy changes only on success. The file functions add the save-state module's byte
// reading and writing.
constexpr char Magic[8] = {'K', 'X', 'R', 'E', 'P', 'L', 'A', 'Y'};
// 50 bytes in all. The smallest replay adds the two 4-byte counts of inputs and checksums and the
// CRC: 50 + 8 + 4 = 62.
constexpr size_t HeaderSize = 8 + 4 * 4 + 4 + 4 + 2 + 4 + 8 + 4; // to the start state's size
constexpr size_t InputSize = 12, CheckSize = 8, CrcSize = 4;
constexpr size_t MaxReplaySize = 256u << 20; // far above a day of inputs; a bigger file is none

static uint32_t crc_of(const void *p, size_t n) {
    return static_cast<uint32_t>(crc32(0, static_cast<const Bytef *>(p), static_cast<uInt>(n)));
}

// ---- Writing ----

static void put(std::string &out, uint64_t v, int bytes) {
    // Shifting, not copying memory, makes the order low byte first on any host.
    for (int i = 0; i < bytes; i++)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

std::string ReplayBytes(const Replay &r) {
    std::string out(Magic, sizeof Magic);
    put(out, ReplayVersion, 4);
    put(out, 0, 4); // the size, set below
    put(out, r.bootCrc, 4), put(out, r.cartCrc, 4);
    put(out, static_cast<uint32_t>(r.hperiod), 4), put(out, static_cast<uint32_t>(r.vperiod), 4);
    put(out, r.uperiod, 1), put(out, r.flags, 1), put(out, r.endFrame, 4), put(out, r.endCount, 8);
    put(out, r.startState.size(), 4);
    out += r.startState;
    put(out, r.inputs.size(), 4);
    for (const ReplayInput &in : r.inputs) {
        put(out, in.count, 8);
        // The closing zero byte pads the entry to InputSize: 8 + 4 = 12.
        put(out, in.row, 1), put(out, in.value, 1), put(out, in.flags, 1), put(out, 0, 1);
    }
    put(out, r.checks.size(), 4);
    for (const ReplayCheck &c : r.checks)
        put(out, c.frame, 4), put(out, c.crc, 4);
    // The total counts the CRC that is still to be appended. It has to go into bytes 12 to 15
    // before the CRC is taken, as the CRC covers the size field too.
    uint32_t total = static_cast<uint32_t>(out.size() + CrcSize);
    for (int i = 0; i < 4; i++)
        out[12 + i] = static_cast<char>(total >> (8 * i));
    put(out, crc_of(out.data(), out.size()), 4);
    return out;
}

// ---- Reading ----

// Little-endian values from the bytes; a read past the end sets short_.
struct Reader {
    const uint8_t *p;
    size_t left;
    bool short_ = false;
    uint64_t get(int bytes) {
        // Dropping what is left makes the later reads fail as well, so a caller may read several
        // fields and test short_ once.
        if (static_cast<size_t>(bytes) > left) {
            short_ = true;
            left = 0;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++)
            v |= static_cast<uint64_t>(p[i]) << (8 * i);
        p += bytes, left -= static_cast<size_t>(bytes);
        return v;
    }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    // A count of items of the given size that the bytes left can hold; otherwise short.
    uint32_t count(size_t itemSize) {
        uint32_t n = u32();
        // Dividing cannot overflow as n * itemSize might: with 30 bytes left and 12-byte items, 30
        // / 12 = 2, so a count of 3 is refused. This also keeps a resize by the count in
        // proportion to the file.
        if (n > left / itemSize) short_ = true;
        return short_ ? 0 : n;
    }
};

// The header's checks, in the order that names the real fault, as a save state's are made.
static int check_whole(const std::string &bytes, std::string *error) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    size_t n = bytes.size();
    // Only the bytes present are compared, so a file cut off inside the magic word, or an empty
    // one, is reported as truncated below.
    if (memcmp(p, Magic, n < sizeof Magic ? n : sizeof Magic) != 0)
        return StateRefuse(error, ReplayNotAReplay, "not a replay file");
    if (n < HeaderSize + 8 + CrcSize)
        return StateRefuse(error, ReplayTruncated, "truncated: " + std::to_string(n) + " bytes");
    Reader r{p + 8, 8};
    uint32_t version = r.u32(), size = r.u32();
    if (n < size)
        return StateRefuse(error, ReplayTruncated,
                           "truncated: " + std::to_string(n) + " of " + std::to_string(size) +
                               " bytes");
    if (n > size)
        return StateRefuse(error, ReplayCorrupt,
                           "corrupt: " + std::to_string(n - size) + " bytes after its end");
    // Checked before the version, so that a damaged version field is called corrupt and not
    // another version.
    Reader tail{p + n - CrcSize, CrcSize};
    if (tail.u32() != crc_of(p, n - CrcSize))
        return StateRefuse(error, ReplayCorrupt, "corrupt: its CRC-32 does not match its contents");
    if (version != ReplayVersion)
        return StateRefuse(error, ReplayOtherVersion,
                           "version " + std::to_string(version) + ", this program reads " +
                               std::to_string(ReplayVersion));
    return ReplayOk;
}

// The parts after the header: each within the bytes, inputs in order and on a matrix row,
// checksums in frame order, and nothing left over.
static std::string read_parts(Reader &r, Replay *out) {
    out->bootCrc = r.u32(), out->cartCrc = r.u32();
    // The cast back to signed restores a negative period, which the range check below then
    // refuses.
    out->hperiod = static_cast<int32_t>(r.u32()), out->vperiod = static_cast<int32_t>(r.u32());
    out->uperiod = static_cast<uint8_t>(r.get(1)), out->flags = static_cast<uint8_t>(r.get(1));
    out->endFrame = r.u32();
    out->endCount = r.get(8);
    // The settings a run can have (machine/machine.h), as a state holds them.
    if (out->hperiod < MachineHPeriodMin || out->hperiod > MachineHPeriodMax ||
        out->vperiod < out->hperiod * 256 || out->vperiod > MachineVPeriodMax ||
        out->uperiod == 0 || out->uperiod > MachineUPeriodMax ||
        (out->flags & ~(REPLAY_AUDIO | REPLAY_FRAME_END)))
        return "the timing settings";
    if (out->endFrame > MachineFrameMax) return "the end frame";
    uint32_t stateSize = r.count(1);
    if (r.short_) return "the start state's size";
    out->startState.assign(reinterpret_cast<const char *>(r.p), stateSize);
    r.p += stateSize, r.left -= stateSize;
    uint32_t inputs = r.count(InputSize);
    if (r.short_) return "the number of inputs";
    out->inputs.resize(inputs);
    uint64_t last = 0;
    for (ReplayInput &in : out->inputs) {
        in.count = r.get(8);
        in.row = static_cast<uint8_t>(r.get(1)), in.value = static_cast<uint8_t>(r.get(1));
        in.flags = static_cast<uint8_t>(r.get(1));
        uint8_t zero = static_cast<uint8_t>(r.get(1));
        // Equal counts pass, since several inputs can arrive at one instruction; only a step back
        // is refused.
        if (in.count < last || in.row > 16 || (in.row == 16 && in.value) ||
            (in.flags & ~REPLAY_BEFORE_END) || zero)
            return "an input";
        last = in.count;
    }
    uint32_t checks = r.count(CheckSize);
    if (r.short_) return "the number of checksums";
    out->checks.resize(checks);
    uint32_t frame = 0;
    for (ReplayCheck &c : out->checks) {
        c.frame = r.u32(), c.crc = r.u32();
        // The first checksum has no predecessor, so it alone may be at frame 0.
        if ((c.frame <= frame && &c != &out->checks.front()) || c.frame > MachineFrameMax)
            return "a checksum's frame";
        frame = c.frame;
    }
    // The file's CRC is still among the bytes left, and count() takes it for room. If 8 bytes
    // remain and one checksum is claimed, the count passes but leaves 0 instead of 4, and is
    // refused here.
    if (r.short_ || r.left != CrcSize) return "its parts' sizes";
    return "";
}

int ReplayParse(const std::string &bytes, Replay *out, std::string *error) {
    int result = check_whole(bytes, error);
    if (result != ReplayOk) return result;
    // Starts at the ROM CRCs, past the magic word, version and size that check_whole has dealt
    // with.
    Reader r{reinterpret_cast<const uint8_t *>(bytes.data()) + 16, bytes.size() - 16};
    Replay got;
    std::string what = read_parts(r, &got);
    if (!what.empty()) return StateRefuse(error, ReplayCorrupt, "corrupt: " + what);
    *out = std::move(got);
    error->clear();
    return ReplayOk;
}

int ReplayCheckRoms(const Replay &r, std::string *error) {
    // Both are 0 while no machine memory exists.
    uint32_t boot = StateBootCrc(), cart = StateCartCrc();
    if (r.bootCrc == boot && r.cartCrc == cart) return ReplayOk;
    return StateRefuse(error, ReplayOtherRoms,
                       "made with other ROMs (boot ROM CRC " + StateHex32(r.bootCrc) +
                           ", cartridge CRC " + StateHex32(r.cartCrc) +
                           "; loaded: " + StateHex32(boot) + ", " + StateHex32(cart) + ")");
}

// ---- Files ----

bool ReplayWriteFile(const char *path, const Replay &r, std::string *error) {
    return StateWriteBytes(path, ReplayBytes(r), error);
}

int ReplayReadFile(const char *path, Replay *out, std::string *error) {
    std::string bytes;
    if (!StateReadBytes(path, MaxReplaySize, &bytes, error)) return ReplayCannotRead;
    // StateReadBytes stops soon after passing the limit and still succeeds, so an oversized file
    // shows up here by its length.
    if (bytes.size() > MaxReplaySize)
        return StateRefuse(error, ReplayNotAReplay, "not a replay file: larger than any replay");
    return ReplayParse(bytes, out, error);
}
