// The built-in debugger's command input on text from outside: Debug6502 reads its commands
// from the input in place of standard input (a memory stream is not a terminal, so every line
// is a command, as from a pipe) and answers on standard output, which is thrown away. The
// machine is the build's boot ROM with a test cartridge, stopped after a frame.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Debug.h"
#include "M6502.h"
#include "fuzz_machine.h"
#include "machine.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzQuiet();
    // The debugger answers on standard output itself.
    if (!freopen("/dev/null", "w", stdout)) perror("/dev/null");
    if (!FuzzMachineStart(FuzzTestRom("debug_session"))) {
        fprintf(stderr, "fuzz_debugger: the machine does not load\n");
        exit(1);
    }
    MachineRunFrames(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!in && size) return 0;
    if (!in) in = fopen("/dev/null", "r");
    FILE *saved = stdin;
    stdin = in;
    M6502 before = CPU;
    Debug6502(&CPU);
    stdin = saved;
    fclose(in);
    CPU = before; // each input meets the same stop
    return 0;
}
