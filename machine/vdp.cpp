#include "zenbo.h"
#include "zenbosdl.h"
uint8_t VDP[8];
const uint8_t VDPInit[8] = {0x00, 0x10, 0, 0, 0, 0, 0, 0};
uint8_t VDPStatus = 0x9F;
uint16_t WVAddr, RVAddr;
uint8_t VKey = 1, VR, ScrMode;
uint32_t ChrTab, ColTab, ChrGen, SprTab, SprGen;
uint8_t FGColor, BGColor;
const ScrModeEntry SCR[4] = {
    {RefreshLine0, 0x7F, 0x00, 0x3F, 0x00},
    {RefreshLine1, 0x0F, 0xFF, 0x07, 0x7F},
    {RefreshLine2, 0x7F, 0x80, 0x3C, 0xFF},
    {RefreshLine3, 0x7F, 0x00, 0x3F, 0xFF},
};
void VDPCtrlOut(uint8_t) {}
void VDPDataOut(uint8_t) {}
uint8_t VDPStatusIn() { return 0; }
uint8_t VDPDataIn() { return 0; }
void VDPOut(uint8_t, uint8_t) {}
void CheckSprites() {}
