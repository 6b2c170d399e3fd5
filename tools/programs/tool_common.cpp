#include "tool_common.h"

#include <cstdio>
#include <cstdlib>

int usage_error(const std::string &text) {
    fprintf(stderr, "%s: %s (see --help)\n", Prog, text.c_str());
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
