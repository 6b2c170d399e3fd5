#include "M6502.h"
M6502 CPU;
void Reset6502(M6502 *R) { (void)R; }
void Int6502(M6502 *R, uint8_t code) { (void)R; (void)code; }
uint16_t Run6502(M6502 *R) { return R->PC; }
