// The PIA through the memory map: each control register's bit 2 chooses between the data-
// direction register and the port, port B's output goes to the sound chip only, and the four
// registers repeat through 0x1000-0x1FFF.
#include <cstring>

#include "machine_harness.h"
#include "sn76496.h"
#include "zenbo.h"

namespace {

// A write through the memory map and the PIA state it must leave.
struct PiaStep {
    uint16_t addr;
    uint8_t value;
    uint8_t aio, addr_, actl, bddr, bctl; // PIAAIO, PIAADDR, PIAACTL, PIABDDR, PIABCTL after it
    int soundAtt0; // channel 0 attenuation register after it; -1 = as initialised
    const char *what;
};

// From power-on, in order.
constexpr PiaStep kSteps[] = {
    {0x1000, 0x0F, 0x00, 0x0F, 0x00, 0x00, 0x00, -1, "port A at power-on: its DDR"},
    {0x1002, 0x9A, 0x00, 0x0F, 0x00, 0x9A, 0x00, -1, "port B at power-on: its DDR, no sound"},
    {0x1001, 0xFB, 0x00, 0x0F, 0xFB, 0x9A, 0x00, -1, "control A without bit 2"},
    {0x1000, 0x0E, 0x00, 0x0E, 0xFB, 0x9A, 0x00, -1, "port A write still goes to the DDR"},
    {0x1001, 0x04, 0x00, 0x0E, 0x04, 0x9A, 0x00, -1, "control A bit 2"},
    {0x1000, 0x0D, 0x0D, 0x0E, 0x04, 0x9A, 0x00, -1, "port A write selects rows"},
    {0x1003, 0x04, 0x0D, 0x0E, 0x04, 0x9A, 0x04, -1, "control B bit 2"},
    {0x1002, 0x93, 0x0D, 0x0E, 0x04, 0x9A, 0x04, 3, "port B write goes to the sound chip only"},
    {0x1FFE, 0x95, 0x0D, 0x0E, 0x04, 0x9A, 0x04, 5, "port B at the end of the range"},
    {0x1234, 0x0B, 0x0B, 0x0E, 0x04, 0x9A, 0x04, 5, "port A repeated at 0x1234"},
    {0x1F07, 0x00, 0x0B, 0x0E, 0x04, 0x9A, 0x00, 5, "control B repeated at 0x1F07"},
    {0x1006, 0x97, 0x0B, 0x0E, 0x04, 0x97, 0x00, 5, "port B back to its DDR"},
};

TEST(Pia, ControlBit2RoutesPortWrites) {
    MachineSession m;
    ASSERT_TRUE(MachineStartRom("machine_irq"));
    const int32_t att0 = sn[0].Regs[1]; // as the chip's initialisation left it
    for (const PiaStep &s : kSteps) {
        SCOPED_TRACE(s.what);
        SN76496State before;
        memcpy(&before, &sn[0], sizeof before);
        Wr6502(s.addr, s.value);
        EXPECT_EQ(PIAAIO, s.aio);
        EXPECT_EQ(PIAADDR, s.addr_);
        EXPECT_EQ(PIAACTL, s.actl);
        EXPECT_EQ(PIABDDR, s.bddr);
        EXPECT_EQ(PIABCTL, s.bctl);
        EXPECT_EQ(sn[0].Regs[1], s.soundAtt0 >= 0 ? s.soundAtt0 : att0);
        bool toChip = (s.addr & 3) == 2 && (PIABCTL & 4);
        if (!toChip) {
            EXPECT_EQ(memcmp(&before, &sn[0], sizeof before), 0) << "the sound chip changed";
        }
        EXPECT_EQ(Peek(s.addr), 0xFF) << "nothing is stored in the image";
    }
}

// Port B input follows the select pattern in port A's low four bits, whatever the control and
// data-direction registers hold.
TEST(Pia, PortBInputIgnoresTheDirectionRegisters) {
    MachineSession m;
    ASSERT_TRUE(MachineStartRom("machine_irq"));
    KEYTBL[13] = 0xEE;
    Wr6502(0x1001, 0x04);
    Wr6502(0x1000, 0xFD); // row 13, upper bits set
    Wr6502(0x1003, 0x00);
    Wr6502(0x1002, 0x00); // port B DDR: all inputs
    EXPECT_EQ(Rd6502(0x1002), 0xEE);
    Wr6502(0x1002, 0xFF); // all outputs: still the row
    EXPECT_EQ(Rd6502(0x1002), 0xEE);
    Wr6502(0x1001, 0x00);
    Wr6502(0x1000, 0x00); // a DDR write leaves the select pattern alone
    EXPECT_EQ(Rd6502(0x1FFE), 0xEE);
}

} // namespace
