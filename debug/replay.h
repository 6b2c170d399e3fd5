// Replay files: what a run needs to be played again exactly, in another process: the ROMs it ran
// (their CRC-32s), its timing settings, the state it began from when it did not begin at
// power-on, every input event at the instruction where it reached the machine, and a checksum
// of the machine every ReplayCheckFrames frames, so that a playback that goes another way says
// where. The history (debug/history.h) records a run into a Replay and plays one back; this
// module turns a Replay into bytes and checks bytes from outside before they become one.
//
// The format, version 1, little-endian throughout:
//     "KXREPLAY"  magic (8 bytes)
//     u32 version (ReplayVersion), u32 size of the whole file
//     u32 boot ROM CRC-32 (the image at F800-FFFF), u32 cartridge CRC-32 (the images at
//     4000-BFFF), as a save state has them
//     i32 HPeriod, i32 VPeriod, u8 UPeriod, u8 flags (bit 0: the run sampled the sound chip at
//     every frame, as a headless run does; bit 1: it ended at a frame end), u32 the frame the
//     run ended at (the frames it completed), u64 the instruction count where it ended
//     u32 n, n bytes: the save state the run began from (0: it began at power-on)
//     u32 n, n inputs of 12 bytes: u64 instruction count, u8 key matrix row (0-15) or 16 for the
//     reset key (a CPU reset), u8 the row's new value (0 for the reset key), u8 flags (bit 0: it
//     came before the end of the frame at that count, so that it is put back in the blank step), u8
//     0; in the order they came, counts never decreasing u32 n, n checksums of 8 bytes: u32 frame,
//     u32 the CRC-32 of the machine's save state without its picture at that frame's end; frames
//     increasing u32 CRC-32 of everything before it
// All CRCs are zlib's crc32.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t ReplayVersion = 1;
constexpr uint32_t ReplayCheckFrames = 50;  // frames between two checksums
constexpr uint8_t REPLAY_AUDIO = 0x01;      // the flags' bits: the sound chip was sampled,
constexpr uint8_t REPLAY_FRAME_END = 0x02;  // and the run ended at a frame end
constexpr uint8_t REPLAY_BEFORE_END = 0x01; // an input's flag bit

struct ReplayInput {
    uint64_t count;
    uint8_t row, value, flags;
};

struct ReplayCheck {
    uint32_t frame, crc;
};

struct Replay {
    uint32_t bootCrc = 0, cartCrc = 0;
    int32_t hperiod = 0, vperiod = 0;
    uint8_t uperiod = 1, flags = 0;
    uint32_t endFrame = 0;
    uint64_t endCount = 0;
    std::string startState; // empty: from power-on
    std::vector<ReplayInput> inputs;
    std::vector<ReplayCheck> checks;
};

// Why a replay file was refused; 0 when it was read.
enum ReplayResult : int {
    ReplayOk,
    ReplayNotAReplay, // it does not begin with the magic word
    ReplayTruncated,  // shorter than its header says, or than any replay
    ReplayCorrupt,    // its CRC-32 does not match, or a part is malformed
    ReplayOtherVersion,
    ReplayOtherRoms, // made with another boot ROM or cartridge (ReplayCheckRoms)
    ReplayCannotRead,
};

std::string ReplayBytes(const Replay &r);
// Reads a replay; ReplayOk, or the refusal with *error saying which ("not a replay file",
// "truncated: ...", "corrupt: ...", "version N, this program reads 1").
int ReplayParse(const std::string &bytes, Replay *out, std::string *error);
// ReplayOtherRoms with *error ("made with other ROMs (...)") unless the loaded machine has the
// ROMs the replay was made with.
int ReplayCheckRoms(const Replay &r, std::string *error);
// Writes through a temporary file in the same folder and a rename; false with *error
// ("cannot write PATH: why").
bool ReplayWriteFile(const char *path, const Replay &r, std::string *error);
// Reads and parses a file; ReplayCannotRead with "cannot read PATH: why", or a refusal.
int ReplayReadFile(const char *path, Replay *out, std::string *error);
