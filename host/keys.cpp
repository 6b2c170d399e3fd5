// The host keyboard on the console's key matrix, and the keys that act on the emulator.
#include <SDL.h>

#include "M6502.h"
#include "keys.h"
#include "machine.h"
#include "sdlhost.h"
#include "zenbo.h"

// One host key of the console: its SDL key symbol and the console's key (machine/keys.h).
struct HostKey {
    int sym;
    ZenboKeyId key;
};

// Every console key of the keyboard, and the left controller and the right one's fire buttons;
// the right controller's directions have no host key.
// clang-format off
constexpr HostKey KeyMap[] = {
    {SDLK_u, KeyU},                 {SDLK_f, KeyF},
    {SDLK_y, KeyY},                 {SDLK_g, KeyG},
    {SDLK_RETURN, KeyReturn},       {SDLK_BACKSPACE, KeyBackspace},
    {SDLK_p, KeyP},                 {SDLK_a, KeyA},
    {SDLK_o, KeyO},                 {SDLK_s, KeyS},
    {SDLK_i, KeyI},                 {SDLK_d, KeyD},
    {SDLK_7, Key7},                 {SDLK_b, KeyB},
    {SDLK_COLON, KeyColon},         {SDLK_z, KeyZ},
    {SDLK_0, Key0},                 {SDLK_x, KeyX},
    {SDLK_9, Key9},                 {SDLK_c, KeyC},
    {SDLK_8, Key8},                 {SDLK_v, KeyV},
    {SDLK_l, KeyL},                 {SDLK_w, KeyW},
    {SDLK_k, KeyK},                 {SDLK_e, KeyE},
    {SDLK_j, KeyJ},                 {SDLK_r, KeyR},
    {SDLK_h, KeyH},                 {SDLK_t, KeyT},
    {SDLK_SEMICOLON, KeySemicolon}, {SDLK_q, KeyQ},
    {SDLK_COMMA, KeyComma},         {SDLK_4, Key4},
    {SDLK_m, KeyM},                 {SDLK_5, Key5},
    {SDLK_SLASH, KeySlash},         {SDLK_2, Key2},
    {SDLK_n, KeyN},                 {SDLK_6, Key6},
    {SDLK_PERIOD, KeyPeriod},       {SDLK_3, Key3},
    {SDLK_LCTRL, KeyRightFireB},    {SDLK_LSHIFT, KeyLeftFireL},
    {SDLK_DOWN, KeyLeftDown},
    {SDLK_RIGHT, KeyLeftRight},
    {SDLK_UP, KeyLeftUp},
    {SDLK_LEFT, KeyLeftLeft},
    {SDLK_1, Key1},                 {SDLK_SPACE, KeySpace},
    {SDLK_RSHIFT, KeyLeftFireR},    {SDLK_TAB, KeyRightFireA},
};
// clang-format on
static_assert(sizeof KeyMap / sizeof KeyMap[0] == 52,
              "22 keys each on rows 7 and 13, 6 on row 14, 2 on row 11");

static const HostKey *find_key(int sym) {
    for (const HostKey &k : KeyMap)
        if (k.sym == sym) return &k;
    return nullptr;
}

ZenboKeyId sdl_console_key(int sym) {
    const HostKey *k = find_key(sym);
    return k ? k->key : ZenboKeyCount;
}

void sdl_key_down(int sym) {
    if (const HostKey *k = find_key(sym)) {
        ZenboKey(k->key, true);
        return;
    }
    switch (sym) {
    case SDLK_ESCAPE: // the CPU only: memory, VDP, PIA and sound keep state
        Reset6502(&CPU);
        if (MachineKeyHook) MachineKeyHook(MachineKeyReset);
        break;
    case SDLK_F1: CPU.TraceOn = !CPU.TraceOn; break;
    case SDLK_F2: LogSnd = !LogSnd; break;
    case SDLK_F12: ExitNow = 1; break;
    default: break;
    }
}

void sdl_key_up(int sym) {
    if (const HostKey *k = find_key(sym)) ZenboKey(k->key, false);
}
