// The fuzz targets' machine: the life cycle of machine/machine.h on the headless host.
#include "fuzz_machine.h"

#include <cstdio>

#include "machine.h"

// Locates ROMs in the build folder and starts and stops the machine; a start first frees the
// previous one, so starts may follow each other without a stop.
std::string FuzzBootRom() { return std::string(KESTRIX_BUILD_DIR) + "/roms/ZENBOOT.ROM"; }
std::string FuzzTestRom(const std::string &name) {
    return std::string(KESTRIX_BUILD_DIR) + "/tests/roms/" + name + ".bin";
}

static void drop(const char *) {}

void FuzzQuiet() { MachinePrintSink = drop; }

bool FuzzMachineStart(const std::string &cart) {
    static bool host_up;
    static std::string boot = FuzzBootRom();
    FuzzMachineStop();
    MachineSettings s;
    s.boot = boot.c_str();
    s.verbose = 0;
    s.uperiod = 1;
    s.startHost = !host_up;
    MachineLoadResult r = MachineBringUp(s, cart.c_str());
    // Without a host, host_up stays false and the next start asks again; other load failures keep
    // the host.
    if (r.code == LoadNoHost) return false;
    host_up = true;
    return r.code == LoadOk;
}

void FuzzMachineStop() { MachineFree(); }
