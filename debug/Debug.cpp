#include "Debug.h"
const char *const mn[56] = {};
const uint8_t ad[256][2] = {};
int DAsm(char *text, uint16_t) { text[0] = 0; return 1; }
uint8_t Debug6502(M6502 *) { return 1; }
