#include "tool_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

// The option library quotes names with typographic quotes; the programs' messages use plain ones.
static std::string plain_quotes(std::string text) {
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
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
        text.erase(0, 2);
    else if (text.rfind("$", 0) == 0)
        text.erase(0, 1);
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return -1;
    return static_cast<int32_t>(strtoul(text.c_str(), nullptr, 16));
}

std::string default_boot_rom() {
    const std::string name = "ZENBOOT.ROM";
    if (access(name.c_str(), F_OK) == 0) return name;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return name;
    std::string dir(exe, static_cast<size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    std::string installed = dir + KESTRIX_BIN_TO_ROMS + "/" + name;
    return access(installed.c_str(), R_OK) == 0 ? installed : name;
}
