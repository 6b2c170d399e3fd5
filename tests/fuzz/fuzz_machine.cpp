// The fuzz targets' machine: the life cycle of machine/machine.h on the headless host.
#include "fuzz_machine.h"

#include <cstdio>

#include "headless.h"
#include "machine.h"
#include "sdlhost.h"
#include "zenbo.h"
#include "zenbosdl.h"

std::string FuzzBootRom() { return std::string(KESTRIX_BUILD_DIR) + "/roms/ZENBOOT.ROM"; }
std::string FuzzTestRom(const std::string &name) {
    return std::string(KESTRIX_BUILD_DIR) + "/tests/roms/" + name + ".bin";
}

void FuzzQuiet() {
    if (!freopen("/dev/null", "w", stdout)) perror("/dev/null");
}

bool FuzzMachineStart(const std::string &cart) {
    static bool host_up;
    static std::string boot = FuzzBootRom();
    FuzzMachineStop();
    MachineDefaults();
    HeadlessReset();
    Verbose = 0;
    UPeriod = 1;
    BootName = boot.c_str();
    if (!host_up && !InitMachine()) return false;
    host_up = true;
    return MachineLoad(cart.c_str()).code == LoadOk;
}

void FuzzMachineStop() { MachineFree(); }
