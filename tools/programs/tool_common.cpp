/*
 * Turns bad-argument text into a message and exit status, parses hexadecimal addresses, and picks
 * a boot ROM path; the functions keep no state between calls.
 */
#include "tool_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "hexnum.h"

// The option library quotes names with typographic quotes; the programs' messages use plain ones.
static std::string plain_quotes(std::string text) {
    // Each quote is several bytes in UTF-8, hence strlen(q); the search ends because the plain
    // quote put in never matches.
    for (const char *q : {"\u2018", "\u2019"})
        for (size_t at; (at = text.find(q)) != std::string::npos;)
            text.replace(at, strlen(q), "'");
    return text;
}

int usage_error(const std::string &text) {
    fprintf(stderr, "%s: %s (see --help)\n", Prog, plain_quotes(text).c_str());
    return StatusUsage;
}

int32_t read_address(std::string text) {
    uint64_t v;
    return ReadHex(text.data(), text.size(), HexRulesTool, &v) ? static_cast<int32_t>(v) : -1;
}

std::string default_boot_rom() {
    const std::string name = "ZENBOOT.ROM";
    // Existence is enough here, so an unreadable local file still wins over the installed one.
    if (access(name.c_str(), F_OK) == 0) return name;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return name;
    // readlink adds no terminating null, so the length comes from n.
    std::string dir(exe, static_cast<size_t>(n));
    // Keeps the last slash: /usr/bin/kestrix-dasm becomes /usr/bin/.
    dir.erase(dir.rfind('/') + 1);
    std::string installed = dir + KESTRIX_BIN_TO_ROMS + "/" + name;
    return access(installed.c_str(), R_OK) == 0 ? installed : name;
}
