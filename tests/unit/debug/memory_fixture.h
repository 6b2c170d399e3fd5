// A bare memory for the debugger's tests: the CPU address space and the video memory, allocated
// here instead of by the machine's start, with the VDP's port state cleared. Rd6502 is the
// machine's own, so reads of the I/O ranges reach the PIA and the VDP as they do in a run.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "zenbo.h"

class MemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RAM = ram_.data();
        VRAM = vram_.data();
        RVAddr = WVAddr = 0;
        VKey = 1;
        VDPStatus = 0;
    }
    void TearDown() override { RAM = VRAM = nullptr; }

    // Stores bytes from addr on, wrapping at the end of the address space.
    static void poke(uint16_t addr, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            RAM[addr++] = b;
    }

  private:
    std::vector<uint8_t> ram_ = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> vram_ = std::vector<uint8_t>(VRAMSize, 0);
};
