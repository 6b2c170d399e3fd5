// A cartridge image from outside, loaded from a file as every program loads one and run for a
// few frames: whatever its code does to the ports, the VDP, the PIA and the sound chip, the
// machine must neither crash nor read or write outside its memories. A debugger stop (a trap
// at FFFF that the code runs into) is passed over, as in kestrix-headless.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "M6502.h"
#include "fuzz_machine.h"
#include "headless.h"
#include "machine.h"

// The boot ROM clears video memory for about four frames before it starts the cartridge.
constexpr uint32_t Frames = 8;

static std::string CartFile;

// This program's debugger stop: no one is there to answer, so the run goes on untraced.
uint8_t Debug6502(M6502 *R) {
    R->TraceOn = 0;
    return 1;
}

// A sink for the sound, so that the sound chip runs as in a real run.
static void take_audio(uint32_t, const int16_t *, int) {}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzQuiet();
    CartFile = "/tmp/kestrix-fuzz-cart-" + std::to_string(getpid()) + ".bin";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x8000) return 0; // the most a cartridge slot maps
    FILE *f = fopen(CartFile.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    if (FuzzMachineStart(CartFile)) {
        HeadlessOnAudio = take_audio;
        MachineRunFrames(Frames);
    }
    FuzzMachineStop();
    unlink(CartFile.c_str());
    return 0;
}
