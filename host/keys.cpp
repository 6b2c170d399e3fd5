// The host keyboard on the console's key matrix, and the keys that act on the emulator.
#include <SDL.h>

#include "M6502.h"
#include "machine.h"
#include "sdlhost.h"
#include "zenbo.h"

// One matrix key: its SDL key symbol, its KEYTBL row and the bits it holds low.
struct MatrixKey {
    int sym;
    uint8_t row;
    uint8_t bits;
};

// Every key of the matrix; rows 7 and 13 hold 21 keys on bit pairs and a fire button on bit 7,
// row 14 is the left controller, row 11 the space bar and a right controller fire button.
// clang-format off
constexpr MatrixKey KeyMap[] = {
    {SDLK_u, 7, 0x03},         {SDLK_f, 13, 0x03},
    {SDLK_y, 7, 0x05},         {SDLK_g, 13, 0x05},
    {SDLK_RETURN, 7, 0x09},    {SDLK_BACKSPACE, 13, 0x09},
    {SDLK_p, 7, 0x11},         {SDLK_a, 13, 0x11},
    {SDLK_o, 7, 0x21},         {SDLK_s, 13, 0x21},
    {SDLK_i, 7, 0x41},         {SDLK_d, 13, 0x41},
    {SDLK_7, 7, 0x06},         {SDLK_b, 13, 0x06},
    {SDLK_COLON, 7, 0x0A},     {SDLK_z, 13, 0x0A},
    {SDLK_0, 7, 0x12},         {SDLK_x, 13, 0x12},
    {SDLK_9, 7, 0x22},         {SDLK_c, 13, 0x22},
    {SDLK_8, 7, 0x42},         {SDLK_v, 13, 0x42},
    {SDLK_l, 7, 0x0C},         {SDLK_w, 13, 0x0C},
    {SDLK_k, 7, 0x14},         {SDLK_e, 13, 0x14},
    {SDLK_j, 7, 0x24},         {SDLK_r, 13, 0x24},
    {SDLK_h, 7, 0x44},         {SDLK_t, 13, 0x44},
    {SDLK_SEMICOLON, 7, 0x18}, {SDLK_q, 13, 0x18},
    {SDLK_COMMA, 7, 0x28},     {SDLK_4, 13, 0x28},
    {SDLK_m, 7, 0x48},         {SDLK_5, 13, 0x48},
    {SDLK_SLASH, 7, 0x30},     {SDLK_2, 13, 0x30},
    {SDLK_n, 7, 0x50},         {SDLK_6, 13, 0x50},
    {SDLK_PERIOD, 7, 0x60},    {SDLK_3, 13, 0x60},
    {SDLK_LCTRL, 7, 0x80},     {SDLK_LSHIFT, 13, 0x80},
    {SDLK_DOWN, 14, 0x02},
    {SDLK_RIGHT, 14, 0x04},
    {SDLK_UP, 14, 0x08},
    {SDLK_LEFT, 14, 0x20},
    {SDLK_1, 14, 0x0C},        {SDLK_SPACE, 11, 0x0C},
    {SDLK_RSHIFT, 14, 0x80},   {SDLK_TAB, 11, 0x80},
};
// clang-format on
static_assert(sizeof KeyMap / sizeof KeyMap[0] == 52,
              "22 keys each on rows 7 and 13, 6 on row 14, 2 on row 11");

static const MatrixKey *find_key(int sym) {
    for (const MatrixKey &k : KeyMap)
        if (k.sym == sym) return &k;
    return nullptr;
}

void sdl_key_down(int sym) {
    if (const MatrixKey *k = find_key(sym)) {
        KEYTBL[k->row] &= static_cast<uint8_t>(~k->bits);
        if (MachineKeyHook) MachineKeyHook(k->row);
        return;
    }
    switch (sym) {
    case SDLK_ESCAPE: Reset6502(&CPU); break; // the CPU only: memory, VDP, PIA and sound keep state
    case SDLK_F1: CPU.TraceOn = !CPU.TraceOn; break;
    case SDLK_F2: LogSnd = !LogSnd; break;
    case SDLK_F12: ExitNow = 1; break;
    default: break;
    }
}

void sdl_key_up(int sym) {
    if (const MatrixKey *k = find_key(sym)) {
        KEYTBL[k->row] |= k->bits;
        if (MachineKeyHook) MachineKeyHook(k->row);
    }
}
