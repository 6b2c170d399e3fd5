// The console's keys: the keyboard's 44 keys on the matrix rows 7 and 13, the space bar, the
// two controllers' directions and fire buttons, each a KEYTBL row and the bits it holds low,
// with a name. Every host maps its own codes onto this list (the window and headless hosts' SDL
// key symbols in host/keys.cpp, the browser's key codes through those, the libretro core's
// RetroPad buttons); the matrix itself is written only by ZenboKey.
#pragma once
#include <cstdint>

// KEY(id, name, row, bits): one console key; the list's order is the enum's.
enum ZenboKeyId : uint8_t {
#define KEY(id, name, row, bits) id,
#include "keys.inc"
#undef KEY
    ZenboKeyCount
};

struct ZenboKeyInfo {
    const char *name; // lower case, as the key is labelled ("u", "return", "left_fire_r")
    uint8_t row;      // KEYTBL row: 7, 11, 13 or 14
    uint8_t bits;     // the bits it holds low while down
};
extern const ZenboKeyInfo ZenboKeys[ZenboKeyCount]; // index = ZenboKeyId

// The key down (its bits low) or up (its bits high) in KEYTBL, then MachineKeyHook of its row.
void ZenboKey(ZenboKeyId key, bool down);
// The key of a name in ZenboKeys; ZenboKeyCount when there is none.
ZenboKeyId ZenboKeyByName(const char *name);
