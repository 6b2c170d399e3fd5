// kestrix-headless: runs a boot ROM and a cartridge on the machine with the headless host, for
// scripts and tests. Every frame is drawn (UPeriod 1); the run is repeatable byte for byte.
//
// Standard output carries only what the machine itself prints ("set_palette", the cartridge size
// line, and the progress lines with --verbose) and the --stats line; the runner's own messages go
// to standard error. The exit statuses are listed in headless_run.h.
//
// The program by job: headless_options.cpp reads the command line, headless_keys.cpp names the
// host keys, headless_driver.cpp runs the machine and gives the verdict, headless_wav.cpp writes
// --audio, headless_trace.cpp --trace and headless_lua.cpp --script.
#include "headless_options.h"

const char *const Prog = "kestrix-headless";

int main(int argc, char **argv) {
    RunOptions opt;
    int status = ParseArgs(argc, argv, &opt);
    if (status != StatusGoOn) return status;
    return RunWithOptions(&opt);
}
