// Save states: the whole running machine as one block of bytes, to be written to a file and
// loaded again later, in the same process or another, so that the run goes on exactly as it
// would have. Everything that decides what the machine does next is in it: every global that
// machine/state.inc lists as saved (the CPU registers, cycle budget and instruction count, the
// work RAM, the video memory, the VDP, the PIA and the key matrix, the sound chip, the
// scheduler, the timing settings, the frame count and held interrupt), the host's clock and the
// picture on the surface (a state saved in the middle of a frame holds the lines drawn so far, so
// that its screenshots come out the same). The boot ROM and cartridge are not in it: their
// CRC-32s are, and a state loads only into a machine that has the same images in its address
// space.
//
// Not in it: what belongs to the session rather than the machine (the list's SESSION lines):
// the debugger's trap and trace switch, the run's frame limit and stop address, the settings
// Verbose and LogSnd, and a host's key script and hooks. A state is exact at the exact points of
// machine/points.h: saved between runs (after a run stopped at a frame limit or a stop address)
// or before an instruction from a callback. It reaches the host only through host/zenbosdl.h
// (the clock and the surface), and reads and writes the sound chip under the chip's lock, so
// any host may save and load, one with a running audio thread too.
//
// The format, little-endian throughout:
//     "KXSTATE\x1A"  magic (8 bytes)
//     u32 version (StateVersion), u32 size of the whole state, u32 boot ROM CRC-32 (the image
//     at F800-FFFF), u32 cartridge CRC-32 (the images at 4000-BFFF), u32 number of sections
//     sections, each a 4-byte tag, a u32 size and that many bytes, in the list's order: "CPU ",
//       "MEM ", "VDP ", "PIA ", "SND ", "SCHD", "PICT"; their contents are the list's lines
//       (docs/save-state-format.txt, which StateFormat() writes, gives each value's offset)
//     u32 CRC-32 of everything before it
// All CRCs are zlib's crc32. A section of another size, a value outside the list's bounds, or a
// picture that does not unpack to its size refuses the state as corrupt.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t StateVersion = 1;

// Why a state was refused; 0 when it was loaded.
enum StateResult : int {
    StateLoaded,
    StateNoMachine, // no machine is loaded (its memories are allocated by the load)
    StateNotAState, // it does not begin with the magic word
    StateTruncated, // shorter than its header says, or than any state
    StateCorrupt,   // its CRC-32 does not match, or a section is malformed
    StateOtherVersion,
    StateOtherRoms, // made with another boot ROM or cartridge
    StateCannotRead,
};

// The machine as a state; empty when no machine is loaded. Without the picture (withPicture
// false) the PICT section is 0 x 0 and loading the state leaves the surface as it is: the
// history's keyframes are kept so, as the picture is made again by running on.
std::string StateSave(bool withPicture = true);
// Loads a state; StateLoaded, or else the machine is unchanged and *error says which refusal
// ("truncated ...", "corrupt ...", "version N, this program reads M", "made with other ROMs
// (...)", "not a save state", "no machine is loaded").
int StateLoad(const std::string &state, std::string *error);
// Writes StateSave() to path through a temporary file in the same folder and a rename, so that
// the file is never seen half written; false with *error ("cannot write PATH: why").
bool StateWriteFile(const char *path, std::string *error);
// StateLoad of a file's contents, or StateCannotRead with "cannot read PATH: why".
int StateReadFile(const char *path, std::string *error);

// The CRC-32s a state holds of the loaded boot ROM and cartridge (0 when no machine is loaded).
uint32_t StateBootCrc();
uint32_t StateCartCrc();
// The file writer and reader behind the two above, for the other files of the machine's
// tools: bytes written through a temporary file in the same folder and a rename (false with
// "cannot write PATH: why"), and a whole file read, at most max + 1 bytes of it so that a caller
// can tell a larger one (false with "cannot read PATH: why").
bool StateWriteBytes(const char *path, const std::string &bytes, std::string *error);
bool StateReadBytes(const char *path, size_t max, std::string *bytes, std::string *error);
// The refusals of the files that carry a machine (states, replays): text into *error, why
// returned; and a CRC-32 as they name it, eight upper-case hexadecimal digits.
int StateRefuse(std::string *error, int why, const std::string &text);
std::string StateHex32(uint32_t v);
// The sections' contents as machine/state.inc lays them out: each value's offset, type, global
// and the values a state may hold (docs/save-state-format.txt is this text).
std::string StateFormat();
