// What the benchmarks that run the whole machine on the headless host share: start-up steps
// with the machine's lines silenced, power-on with the project's boot ROM and a cartridge, and
// runs that go on from where the last one stopped.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "M6502.h"
#include "headless.h"
#include "machine.h"
#include "sdlhost.h"
#include "zenbo.h"

// Runs a start-up step with standard output silenced: the palette and cartridge size lines
// would be printed again for every run the benchmark library makes.
template <typename Step> int quietly(Step step) {
    fflush(stdout);
    int saved = dup(STDOUT_FILENO), null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    int result = step();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
    return result;
}

// Power-on of the whole machine with the project's boot ROM and the cartridge file, one frame
// of every uperiod drawn. False when a ROM is missing.
inline bool power_on(const char *cartridge, uint8_t uperiod) {
    MachineDefaults();
    HeadlessReset();
    Verbose = 0;
    UPeriod = uperiod;
    BootName = KESTRIX_BUILD_DIR "/roms/ZENBOOT.ROM";
    return quietly([] { return InitMachine(); }) &&
           quietly([cartridge] { return MachineLoad(cartridge).code == LoadOk ? 1 : 0; });
}

// Runs the machine until the end of the given frame, going on from where the last run stopped.
inline void run_to_frame(uint32_t frame) { MachineRunFrames(frame - MachineFrame); }
