// kestrix-headless: the host key names that --press, --release and kx.press take.
#include <SDL.h>

#include <cctype>
#include <string>

#include "headless_run.h"

// Host key names for --press and --release, with their SDL 1.2 key symbols. Single letters and
// digits are not listed: they name the key of that character, whose symbol is its ASCII code.
struct KeyName {
    const char *name;
    int sym;
};
constexpr KeyName KeyNames[] = {
    {"return", SDLK_RETURN},
    {"backspace", SDLK_BACKSPACE},
    {"tab", SDLK_TAB},
    {"space", SDLK_SPACE},
    {"escape", SDLK_ESCAPE},
    {"colon", SDLK_COLON},
    {"semicolon", SDLK_SEMICOLON},
    {"comma", SDLK_COMMA},
    {"period", SDLK_PERIOD},
    {"slash", SDLK_SLASH},
    {"minus", SDLK_MINUS},
    {"equals", SDLK_EQUALS},
    {"up", SDLK_UP},
    {"down", SDLK_DOWN},
    {"left", SDLK_LEFT},
    {"right", SDLK_RIGHT},
    {"lshift", SDLK_LSHIFT},
    {"rshift", SDLK_RSHIFT},
    {"lctrl", SDLK_LCTRL},
    {"rctrl", SDLK_RCTRL},
    {"lalt", SDLK_LALT},
    {"ralt", SDLK_RALT},
    {"f1", SDLK_F1},
    {"f2", SDLK_F2},
    {"f3", SDLK_F3},
    {"f4", SDLK_F4},
    {"f5", SDLK_F5},
    {"f6", SDLK_F6},
    {"f7", SDLK_F7},
    {"f8", SDLK_F8},
    {"f9", SDLK_F9},
    {"f10", SDLK_F10},
    {"f11", SDLK_F11},
    {"f12", SDLK_F12},
};
static_assert(SDLK_a == 'a' && SDLK_z == 'z' && SDLK_0 == '0' && SDLK_9 == '9',
              "SDL 1.2 gives letter and digit keys their ASCII codes");

int KeySym(const std::string &text) {
    std::string name = text;
    for (char &c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (name.size() == 1 &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9')))
        return name[0];
    for (const KeyName &k : KeyNames)
        if (name == k.name) return k.sym;
    return 0;
}

std::string KeyNameList() {
    std::string list = "a-z, 0-9";
    for (const KeyName &k : KeyNames)
        list += std::string(", ") + k.name;
    return list;
}
