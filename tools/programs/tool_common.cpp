#include "tool_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
