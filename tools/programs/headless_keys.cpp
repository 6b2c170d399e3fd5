// kestrix-headless: the key names that --press, --release and kx.press take.
//
// A name is first one of the console's own keys, as the machine's key list names them
// (machine/keys.inc: "u", "return", "left_up", "right_fire_a", ...); the right controller's
// directions have no other name. The window's host key names are taken too, as command lines
// and scripts written before the console's names use them: the host key of a console key stands
// for that key, as it does in the window (up is left_up, tab right_fire_a), and the others act
// on the emulator as in the window (escape, f1, f2, f12) or do nothing.
#include <SDL.h>

#include <cctype>
#include <string>

#include "headless.h"
#include "headless_run.h"
#include "keys.h"
#include "sdlhost.h"

// Host key names that are no console key's name, with their SDL 1.2 key symbols; the letters,
// digits and the keyboard's other keys are the console's own names.
struct HostKeyName {
    const char *name;
    int sym;
};
constexpr HostKeyName HostKeyNames[] = {
    {"tab", SDLK_TAB},       {"escape", SDLK_ESCAPE}, {"minus", SDLK_MINUS},
    {"equals", SDLK_EQUALS}, {"up", SDLK_UP},         {"down", SDLK_DOWN},
    {"left", SDLK_LEFT},     {"right", SDLK_RIGHT},   {"lshift", SDLK_LSHIFT},
    {"rshift", SDLK_RSHIFT}, {"lctrl", SDLK_LCTRL},   {"rctrl", SDLK_RCTRL},
    {"lalt", SDLK_LALT},     {"ralt", SDLK_RALT},     {"f1", SDLK_F1},
    {"f2", SDLK_F2},         {"f3", SDLK_F3},         {"f4", SDLK_F4},
    {"f5", SDLK_F5},         {"f6", SDLK_F6},         {"f7", SDLK_F7},
    {"f8", SDLK_F8},         {"f9", SDLK_F9},         {"f10", SDLK_F10},
    {"f11", SDLK_F11},       {"f12", SDLK_F12},
};

bool KeyByName(const std::string &text, NamedKey *out) {
    std::string name = text;
    for (char &c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const ZenboKeyId key = ZenboKeyByName(name.c_str());
    if (key != ZenboKeyCount) {
        *out = {key, 0};
        return true;
    }
    for (const HostKeyName &k : HostKeyNames)
        if (name == k.name) {
            *out = {sdl_console_key(k.sym), k.sym};
            return true;
        }
    return false;
}

std::string UnknownKeyMessage(const std::string &shown) {
    return "unknown key name '" + shown +
           "'; the names are listed by kestrix-headless --help and in the user guide's 'Key "
           "names'";
}

bool QueueKey(uint32_t frame, const NamedKey &k, bool down) {
    return k.key != ZenboKeyCount ? HeadlessConsoleKey(frame, k.key, down)
                                  : HeadlessKey(frame, k.sym, down);
}

void PressKey(const NamedKey &k, bool down) {
    if (k.key != ZenboKeyCount)
        ZenboKey(k.key, down);
    else if (down)
        sdl_key_down(k.sym);
    else
        sdl_key_up(k.sym);
}

// What a host key does that stands for no console key.
static const char *host_action(int sym) {
    switch (sym) {
    case SDLK_ESCAPE: return "resets the CPU";
    case SDLK_F1: return "the debugger key: ends the run before the next instruction";
    case SDLK_F2: return "turns the sound chip's log on or off";
    case SDLK_F12: return "ends the run at that vertical blank";
    default: return nullptr;
    }
}

// Words joined by ", " into lines of at most 90 characters, each line after the first indented.
static void wrap(std::string *out, std::string *line, const std::string &word) {
    if (line->size() + word.size() + 2 > 90) {
        *out += *line + ",\n";
        *line = "  " + word;
    } else {
        *line += (line->empty() || *line == "  " ? "" : ", ") + word;
    }
}

std::string KeyNamesHelp() {
    std::string out = "Key names, in any case. The console's keys:\n", line = "  ";
    for (const ZenboKeyInfo &k : ZenboKeys)
        wrap(&out, &line, k.name);
    out += line + ".\nThe window's keys, as in the window:\n";
    line = "  ";
    std::string none;
    for (const HostKeyName &k : HostKeyNames) {
        const ZenboKeyId key = sdl_console_key(k.sym);
        if (key != ZenboKeyCount)
            wrap(&out, &line, std::string(k.name) + " (" + ZenboKeys[key].name + ")");
        else if (const char *what = host_action(k.sym))
            wrap(&out, &line, std::string(k.name) + " (" + what + ")");
        else
            none += (none.empty() ? "" : ", ") + std::string(k.name);
    }
    out += line + ".\n  These do nothing: " + none + ".\n";
    return out;
}
