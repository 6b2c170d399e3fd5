// The replay-file reader on files from outside. An input whose first byte is odd is taken as it
// is; one whose first byte is even has the rest made into a replay that passes the outer checks
// (its size, the whole file's CRC-32 and the loaded ROMs' CRC-32s set right), so that the checks
// of every part, and a playback of what they let through, are reached too. A replay that reads
// must write back to the same bytes, and one the machine takes is played for two frames.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_machine.h"
#include "history.h"
#include "machine.h"
#include "replay.h"
#include "state.h"

static void put32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// Header: magic, version, size, boot ROM CRC, cartridge CRC, then the rest.
static std::string sealed(std::string s) {
    if (s.size() < 28) return s;
    put32(s, 12, static_cast<uint32_t>(s.size()));
    put32(s, 16, StateBootCrc());
    put32(s, 20, StateCartCrc());
    put32(s, s.size() - 4,
          static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(s.data()),
                                      static_cast<uInt>(s.size() - 4))));
    return s;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzQuiet();
    if (!FuzzMachineStart(FuzzTestRom("machine_irq"))) {
        fprintf(stderr, "fuzz_replay: the machine does not load\n");
        exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (!(data[0] & 1)) bytes = sealed(bytes);
    Replay r;
    std::string error;
    if (ReplayParse(bytes, &r, &error) != ReplayOk) {
        if (error.empty()) abort(); // every refusal says which
        return 0;
    }
    if (ReplayBytes(r) != bytes) abort();
    if (!HistoryPlay(r, &error)) return 0;
    MachineRunFrames(2);
    return 0;
}
