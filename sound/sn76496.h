// The SN76496: three square-wave tone channels and one noise channel, each with a 4-bit
// attenuation. The CPU thread writes bytes with SN76496Write (through the PIA's port B); the
// audio thread pulls samples with SN76496Update, 512 at a time. Samples are 0..32767, the
// time-weighted average of the channels' output bits over each sample, on a time line whose
// unit is 1/65536 of an output sample. The two threads share the record; a lock inside this
// module makes every write and every block of samples atomic with respect to each other.
#pragma once
#include <cstdint>

// The chip's state: 45 signed 32-bit words, in this order.
struct SN76496State {
    int32_t OutputRate;   // output sample rate in Hz
    int32_t TickLength;   // one chip tick (16 input clocks) in 1/65536 of a sample
    int32_t AmpTable[16]; // amplitude for attenuation codes 0..15
    int32_t Regs[8];      // tone periods (0, 2, 4), attenuations (1, 3, 5, 7), noise control (6)
    int32_t LatchedReg;   // register named by the last latch byte
    int32_t Amp[4];       // current amplitude of channels 0..3
    int32_t NoiseShift;   // noise shift register (handled as unsigned)
    int32_t NoiseTaps;    // feedback mask: 0x12000 white, 0x8000 periodic
    int32_t HalfPeriod[4];
    int32_t Countdown[4];
    int32_t OutBit[4];
};

extern SN76496State sn[1]; // only chip 0 exists

int SN76496Init(int chip, int clock, int gain, int rate);
void SN76496Write(int chip, int data);
void SN76496Update(int chip, int16_t *buffer, int length);
// The chip moved on by length samples exactly as SN76496Update moves it, without making them:
// for a host that keeps no sound, so that its chip is the one a host that keeps it has.
void SN76496Advance(int chip, int length);
void SN76496_set_clock(int chip, int clock);
// The TickLength the chip's clock gives at another output rate (0 before the clock is set): what a
// record made at that rate holds, for a save state made by a host at another rate.
int32_t SN76496TickAt(int chip, int rate);
void SN76496_set_gain(int chip, uint8_t gain);
// The chip's lock, held around a read or a write of the whole record by another thread than the
// audio one (save states): no block of samples is made meanwhile.
void SN76496Lock();
void SN76496Unlock();
