// What the companion programs share on their command lines: the exit statuses, the message for a
// bad argument, and the hexadecimal address that --org and --trap take. Each program defines
// Prog, the name its messages begin with.
#pragma once
#include <cstdint>
#include <string>

constexpr int StatusOk = 0;
constexpr int StatusFailed = 1;
constexpr int StatusUsage = 2;
constexpr int StatusGoOn = -1; // the arguments are accepted: go on with the program's work

extern const char *const Prog;

// Prints "PROG: text (see --help)" on standard error, with plain quotes; returns StatusUsage.
int usage_error(const std::string &text);

// A 16-bit address in hexadecimal, optionally after "$" or "0x"; -1 when it is not one.
int32_t read_address(std::string text);

// The boot ROM to use when none is named: ZENBOOT.ROM in the current folder when there is one
// there, else the installed one (share/kestrix beside the program's bin folder) when the
// program runs from an installed tree and it is there, else ZENBOOT.ROM all the same.
std::string default_boot_rom();
