// What the fuzz targets share: the whole machine on the headless host, started from the build's
// boot ROM, with the machine's and the host's own output thrown away so that a run prints only
// what libFuzzer says. Every call runs on the fuzzer's one thread.
#pragma once
#include <string>

// The build's files: build/roms/ZENBOOT.ROM, build/tests/roms/NAME.bin.
std::string FuzzBootRom();
std::string FuzzTestRom(const std::string &name);

// Drops the machine's printed lines (MachinePrintSink); standard error stays for the sanitizers
// and libFuzzer.
void FuzzQuiet();

// A fresh machine with the cartridge file loaded and reset, as every program starts one; false
// when the load failed. The headless surface is made once and kept.
bool FuzzMachineStart(const std::string &cart);
// Takes the machine down again (its memories); harmless when none is loaded.
void FuzzMachineStop();
