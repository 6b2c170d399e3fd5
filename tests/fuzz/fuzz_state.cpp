// The save-state reader on states from outside. An input whose first byte is odd is taken as
// it is; one whose first byte is even has the rest made into a state that passes the outer
// checks (its size, the loaded ROMs' CRC-32s and the whole-state CRC-32 set right), so that the
// checks of every section and the machine running on from what they let through are reached
// too. A state that loads must save again as a state that loads back to the same bytes, and the
// machine it made is run for two frames.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_machine.h"
#include "machine.h"
#include "state.h"
#include "zenbo.h"

static void put32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

static uint32_t crc_of(const void *p, size_t n) {
    return static_cast<uint32_t>(crc32(0, static_cast<const Bytef *>(p), static_cast<uInt>(n)));
}

// The header's size and ROM CRCs and the trailing CRC of a state as this machine would check
// them (header: magic, version, size, boot ROM CRC, cartridge CRC, section count).
static std::string sealed(std::string s) {
    if (s.size() < 32) return s;
    put32(s, 12, static_cast<uint32_t>(s.size()));
    put32(s, 16, crc_of(RAM + 0xF800, 0x800));
    put32(s, 20, crc_of(RAM + 0x4000, 0x8000));
    put32(s, s.size() - 4, crc_of(s.data(), s.size() - 4));
    return s;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzQuiet();
    if (!FuzzMachineStart(FuzzTestRom("machine_irq"))) {
        fprintf(stderr, "fuzz_state: the machine does not load\n");
        exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string state(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (!(data[0] & 1)) state = sealed(state);
    std::string error;
    if (StateLoad(state, &error) != StateLoaded) {
        if (error.empty()) abort(); // every refusal says which
        return 0;
    }
    std::string again = StateSave();
    if (StateLoad(again, &error) != StateLoaded || StateSave() != again) abort();
    MachineRunFrames(2);
    return 0;
}
