// The SN76496 sound chip: register writes from the CPU thread, sample generation for the audio
// thread. Every channel is a counter on a fixed-point time line (0x10000 = one output sample);
// each output sample is the exact share of its time that each channel's output bit was 1,
// scaled by the channel's amplitude.
#include "sn76496.h"

#include <cstring>
#include <mutex>

SN76496State sn[1];

// The CPU thread writes registers while the audio thread generates a block of samples from the
// same record. This lock makes each write and each whole block one step with respect to the
// other, so a write always lands between two blocks.
static std::mutex sn_lock;

constexpr int32_t SAMPLE_TIME = 0x10000;  // one output sample on the time line
constexpr int32_t NOISE_START = 0x0F35;   // the noise register after every noise-control write
constexpr int32_t TAPS_WHITE = 0x12000;   // feedback mask for white noise (control bit 2 set)
constexpr int32_t TAPS_PERIODIC = 0x8000; // feedback mask for periodic noise: a 15-bit rotation
constexpr int REG_NOISE = 6;              // noise control: bits 1-0 rate, bit 2 white
constexpr int NOISE_RATE_TONE2 = 3;       // noise rate code that follows tone channel 2
constexpr int NOISE_CH = 3;

// Rule for a new tone period on channel ch: the half period follows the register at once, but
// the running countdown is left alone, so the change is heard from the channel's next flip.
static void set_tone_period(SN76496State &R, int ch) {
    R.HalfPeriod[ch] = R.TickLength * R.Regs[2 * ch];
    // A period of 0 counts as 1 on this chip.
    if (R.HalfPeriod[ch] == 0) R.HalfPeriod[ch] = R.TickLength;
    if (ch == 2 && (R.Regs[REG_NOISE] & 3) == NOISE_RATE_TONE2)
        R.HalfPeriod[NOISE_CH] = 2 * R.HalfPeriod[2];
}

// A write of the noise control register picks the noise kind and rate and restarts the shift
// register, even when the value written is the one already there.
static void set_noise_control(SN76496State &R) {
    R.NoiseTaps = (R.Regs[REG_NOISE] & 4) ? TAPS_WHITE : TAPS_PERIODIC;
    const int rate = R.Regs[REG_NOISE] & 3;
    if (rate == NOISE_RATE_TONE2)
        R.HalfPeriod[NOISE_CH] = 2 * R.HalfPeriod[2];
    else
        R.HalfPeriod[NOISE_CH] = R.TickLength << (5 + rate); // 32, 64 or 128 ticks
    R.NoiseShift = NOISE_START;
    R.OutBit[NOISE_CH] = 1;
}

// The input clock each chip was last set to: not part of its record, as it is the console's.
static int Clock[1];

// One chip tick (16 input clocks) on the time line of an output rate: 1/65536 of a sample.
static int32_t tick_length(int rate, int clock) {
    return static_cast<int32_t>(rate * 65536.0 * 16.0 / clock);
}

void SN76496_set_clock(int chip, int clock) {
    SN76496State &R = sn[chip];
    Clock[chip] = clock;
    R.TickLength = tick_length(R.OutputRate, clock);
}

int32_t SN76496TickAt(int chip, int rate) {
    return Clock[chip] ? tick_length(rate, Clock[chip]) : 0;
}

void SN76496_set_gain(int chip, uint8_t gain) {
    SN76496State &R = sn[chip];
    double v = 10922.0; // a third of the sample range: three loud tones just fit
    for (int i = 0; i < gain; i++)
        v *= 1.023292992; // 0.2 dB per gain unit
    for (int k = 0; k < 15; k++) {
        R.AmpTable[k] = v > 10922.0 ? 10922 : static_cast<int32_t>(v);
        v /= 1.258925412; // 2 dB per attenuation step, from the unclamped value
    }
    R.AmpTable[15] = 0;
}

int SN76496Init(int chip, int clock, int gain, int rate) {
    std::lock_guard<std::mutex> hold(sn_lock);
    SN76496State &R = sn[chip];
    R.OutputRate = rate;
    SN76496_set_clock(chip, clock);
    for (int i = 0; i < 4; i++) {
        R.Amp[i] = 0;
        R.Regs[2 * i] = 0;
        R.Regs[2 * i + 1] = 15;
        R.OutBit[i] = 0;
        R.Countdown[i] = R.HalfPeriod[i] = R.TickLength;
    }
    R.LatchedReg = 0;
    R.NoiseShift = NOISE_START;
    R.OutBit[NOISE_CH] = 1;
    SN76496_set_gain(chip, static_cast<uint8_t>(gain & 0xFF));
    return 0;
}

// A latch byte (%1rrrdddd) names register r and sets its low 4 bits at once.
static void write_latch(SN76496State &R, int data) {
    const int r = (data >> 4) & 7;
    R.LatchedReg = r;
    R.Regs[r] = (R.Regs[r] & 0x3F0) | (data & 0x0F);
    if (r == REG_NOISE)
        set_noise_control(R);
    else if (r & 1)
        R.Amp[r / 2] = R.AmpTable[data & 0x0F];
    else
        set_tone_period(R, r / 2);
}

// A data byte (%0?dddddd) gives the upper 6 bits of a latched tone period; after an attenuation
// or noise-control latch the chip ignores it.
static void write_data(SN76496State &R, int data) {
    const int r = R.LatchedReg;
    if (r != 0 && r != 2 && r != 4) return;
    R.Regs[r] = (R.Regs[r] & 0x0F) | ((data & 0x3F) << 4);
    set_tone_period(R, r / 2);
}

void SN76496Lock() { sn_lock.lock(); }
void SN76496Unlock() { sn_lock.unlock(); }

void SN76496Write(int chip, int data) {
    std::lock_guard<std::mutex> hold(sn_lock);
    if (data & 0x80)
        write_latch(sn[chip], data);
    else
        write_data(sn[chip], data);
}

// Advances tone channel i by one sample; returns the time its output bit was 1 in it.
static int32_t tone_sample(SN76496State &R, int i) {
    int32_t acc = 0;
    if (R.OutBit[i]) acc += R.Countdown[i];
    R.Countdown[i] -= SAMPLE_TIME;
    while (R.Countdown[i] <= 0) {
        R.Countdown[i] += R.HalfPeriod[i];
        if (R.Countdown[i] > 0) {
            R.OutBit[i] ^= 1;
            if (R.OutBit[i]) acc += R.HalfPeriod[i];
            break;
        }
        // Two flips inside one sample: back to the same level, 1 for one half period.
        R.Countdown[i] += R.HalfPeriod[i];
        acc += R.HalfPeriod[i];
    }
    if (R.OutBit[i]) acc -= R.Countdown[i];
    return acc;
}

static void noise_shift(SN76496State &R) {
    uint32_t s = static_cast<uint32_t>(R.NoiseShift);
    if (s & 1) s ^= static_cast<uint32_t>(R.NoiseTaps);
    s >>= 1;
    R.NoiseShift = static_cast<int32_t>(s);
    R.OutBit[NOISE_CH] = static_cast<int32_t>(s & 1);
}

// Advances the noise channel by one sample; it may shift several times within it.
static int32_t noise_sample(SN76496State &R) {
    int32_t acc = 0;
    int32_t &count = R.Countdown[NOISE_CH];
    for (int32_t left = SAMPLE_TIME; left > 0;) {
        const int32_t step = count < left ? count : left;
        if (R.OutBit[NOISE_CH]) acc += count;
        count -= step;
        if (count <= 0) {
            noise_shift(R);
            count += R.HalfPeriod[NOISE_CH];
            if (R.OutBit[NOISE_CH]) acc += R.HalfPeriod[NOISE_CH];
        }
        if (R.OutBit[NOISE_CH]) acc -= count;
        left -= step;
    }
    return acc;
}

// A channel that is silent for the whole call (amplitude 0) adds nothing to any sample, so the
// sample loop leaves it out and its counter is moved here as the loop would move it: one that
// would run out within the call is pushed past its end, so it makes no flip (and the noise
// register no shift) and comes back to where it stood; a later one is counted down by the
// call's span. Returns the silent channels as bits 0-3.
static unsigned skip_silent(SN76496State &R, int length) {
    const int64_t span = static_cast<int64_t>(length) * SAMPLE_TIME;
    unsigned silent = 0;
    for (int i = 0; i < 4; i++) {
        if (R.Amp[i] != 0) continue;
        silent |= 1u << i;
        if (R.Countdown[i] > span) R.Countdown[i] = static_cast<int32_t>(R.Countdown[i] - span);
    }
    return silent;
}

// Tone channel i moved on by span without its samples: the flips the sample loop makes, at once.
// Every flip adds a half period to the countdown, until it is above 0 again; so the count ends
// as the one value in (0, half period] that the loop reaches, and the level has flipped as many
// times as half periods were added (two flips inside a sample add two and keep the level).
static void tone_advance(SN76496State &R, int i, int64_t span) {
    const int64_t count = R.Countdown[i] - span;
    if (count > 0) {
        R.Countdown[i] = static_cast<int32_t>(count);
        return;
    }
    const int64_t half = R.HalfPeriod[i], flips = -count / half + 1;
    R.Countdown[i] = static_cast<int32_t>(count + flips * half);
    if (flips & 1) R.OutBit[i] ^= 1;
}

// The noise channel moved on by span without its samples: a shift each time the countdown runs
// out, the first after the countdown and then every half period, as the sample loop makes them.
static void noise_advance(SN76496State &R, int64_t span) {
    int32_t &count = R.Countdown[NOISE_CH];
    if (count > span) {
        count = static_cast<int32_t>(count - span);
        return;
    }
    const int64_t half = R.HalfPeriod[NOISE_CH], after = span - count;
    for (int64_t shifts = after / half + 1; shifts > 0; shifts--)
        noise_shift(R);
    count = static_cast<int32_t>(half - after % half);
}

void SN76496Advance(int chip, int length) {
    std::lock_guard<std::mutex> hold(sn_lock);
    SN76496State &R = sn[chip];
    if (length <= 0) return;
    const unsigned silent = skip_silent(R, length);
    const int64_t span = static_cast<int64_t>(length) * SAMPLE_TIME;
    for (int i = 0; i < 3; i++)
        if (!(silent & (1u << i))) tone_advance(R, i, span);
    if (!(silent & (1u << NOISE_CH))) noise_advance(R, span);
}

void SN76496Update(int chip, int16_t *buffer, int length) {
    std::lock_guard<std::mutex> hold(sn_lock);
    SN76496State &R = sn[chip];
    if (length <= 0) return;
    const unsigned silent = skip_silent(R, length);
    if (silent == 0xF) { // a silent chip: every sample is 0
        memset(buffer, 0, static_cast<size_t>(length) * sizeof *buffer);
        return;
    }
    for (int n = 0; n < length; n++) {
        uint32_t sum = 0;
        for (int i = 0; i < 3; i++)
            if (!(silent & (1u << i)))
                sum += static_cast<uint32_t>(tone_sample(R, i)) * static_cast<uint32_t>(R.Amp[i]);
        if (!(silent & (1u << NOISE_CH)))
            sum += static_cast<uint32_t>(noise_sample(R)) * static_cast<uint32_t>(R.Amp[NOISE_CH]);
        // Three loud channels fit (32766); the noise on top of them must be clipped.
        if (sum > 0x7FFF0000u) sum = 0x7FFF0000u;
        buffer[n] = static_cast<int16_t>(sum >> 16);
    }
}
