#include "sn76496.h"
SN76496State sn[1];
int SN76496Init(int, int, int, int) { return 0; }
void SN76496Write(int, int) {}
void SN76496Update(int, int16_t *, int) {}
void SN76496_set_clock(int, int) {}
void SN76496_set_gain(int, uint8_t) {}
