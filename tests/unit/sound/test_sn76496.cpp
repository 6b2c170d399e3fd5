// The sound chip on its own: register writes and the exact samples they produce.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "sn76496.h"

namespace {

// Clock and rate pairs chosen so that one chip tick is a round share of an output sample.
struct Timing {
    int rate, clock;
};
constexpr Timing TICK_1 = {22050, 352800};   // one tick = 1 sample (0x10000)
constexpr Timing TICK_5_4 = {5000, 64000};   // one tick = 1.25 samples (0x14000)
constexpr Timing TICK_1_4 = {1000, 64000};   // one tick = 0.25 sample (0x4000)
constexpr Timing CONSOLE = {22050, 3546666}; // the console's chip at the usual device rate

constexpr int LOUD = 10922; // amplitude of attenuation code 0

// The chip as it comes out of power-on and SN76496Init: the record starts zero-filled.
void power_on(Timing t) {
    memset(&sn[0], 0, sizeof sn[0]);
    SN76496Init(0, t.clock, 0, t.rate);
}

void write_bytes(std::initializer_list<int> bytes) {
    for (int b : bytes)
        SN76496Write(0, b);
}

std::vector<int16_t> run(int n) {
    std::vector<int16_t> out(n);
    SN76496Update(0, out.data(), n);
    return out;
}

// The sample stream of a square wave given as a list of 0/1 levels, one per sample.
std::vector<int16_t> levels(std::initializer_list<int> bits, int amp) {
    std::vector<int16_t> out;
    for (int b : bits)
        out.push_back(static_cast<int16_t>(b * amp));
    return out;
}

TEST(SN76496Tables, ClockAndGainOfTheConsole) {
    power_on(CONSOLE);
    EXPECT_EQ(sn[0].OutputRate, 22050);
    EXPECT_EQ(sn[0].TickLength, 6519);
    constexpr int32_t expected[16] = {10922, 8675, 6891, 5473, 4348, 3453, 2743, 2179,
                                      1731,  1374, 1092, 867,  689,  547,  434,  0};
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(sn[0].AmpTable[k], expected[k]) << "code " << k;
}

TEST(SN76496Tables, GainRaisesLevelsUpToTheChannelLimit) {
    // Gain 5 is 1 dB louder: code 0 would exceed a channel's share and is clamped, the rest
    // follow from the unclamped value.
    constexpr int32_t expected[16] = {10922, 9734, 7732, 6141, 4878, 3875, 3078, 2445,
                                      1942,  1542, 1225, 973,  773,  614,  487,  0};
    for (int gain : {5, 0x105}) { // only the low 8 bits of the gain count
        memset(&sn[0], 0, sizeof sn[0]);
        SN76496Init(0, CONSOLE.clock, gain, CONSOLE.rate);
        for (int k = 0; k < 16; k++)
            EXPECT_EQ(sn[0].AmpTable[k], expected[k]) << "gain " << gain << " code " << k;
    }
}

TEST(SN76496Init, StartsSilentWithEveryChannelOff) {
    power_on(CONSOLE);
    const int32_t regs[8] = {0, 15, 0, 15, 0, 15, 0, 15};
    for (int r = 0; r < 8; r++)
        EXPECT_EQ(sn[0].Regs[r], regs[r]);
    EXPECT_EQ(sn[0].NoiseShift, 0x0F35);
    EXPECT_EQ(sn[0].OutBit[3], 1);
    for (int16_t s : run(512))
        ASSERT_EQ(s, 0);
    // Periods alone make no sound while the attenuations stay at 15.
    write_bytes({0x81, 0xA1, 0xC1, 0xE4});
    for (int16_t s : run(512))
        ASSERT_EQ(s, 0);
}

struct ToneCase {
    Timing timing;
    std::initializer_list<int> writes;
    std::vector<int16_t> expected;
    const char *what;
};

const ToneCase kTones[] = {
    {TICK_5_4,
     {0x83, 0x00, 0x90},
     {0, 8191, LOUD, LOUD, LOUD, 0, 0, 0, 2730, LOUD, LOUD, LOUD, 5461, 0, 0, 0, 8191, LOUD},
     "period 3 on 1.25-sample ticks: edge samples weighted by the time spent high"},
    {TICK_1, {0x81, 0x00, 0x90}, levels({0, 1, 0, 1, 0, 1, 0, 1}, LOUD), "period 1"},
    {TICK_1, {0x80, 0x00, 0x90}, levels({0, 1, 0, 1, 0, 1, 0, 1}, LOUD), "period 0 sounds as 1"},
    {TICK_1_4,
     {0x81, 0x90},
     levels({1, 1, 1, 1, 1, 1}, 5461),
     "four flips inside each sample average to half"},
    {TICK_1, {0x82, 0x95}, levels({0, 1, 1, 0, 0, 1, 1, 0, 0}, 3453), "attenuation 5"},
    {TICK_1, {0xA2, 0xB5}, levels({0, 1, 1, 0, 0, 1, 1, 0, 0}, 3453), "channel 1"},
    {TICK_1, {0xC2, 0xD5}, levels({0, 1, 1, 0, 0, 1, 1, 0, 0}, 3453), "channel 2"},
    // Three tones held high sum to 32766; noise playing the bits of 0x0F35 (no noise control
    // written yet, one shift per sample) adds a fourth loud channel, clipped at 32767.
    {TICK_1,
     {0x8F, 0x3F, 0xAF, 0x3F, 0xCF, 0x3F, 0x90, 0xB0, 0xD0, 0xF0},
     {LOUD, 32766, 32767, 32766, 32767, 32767},
     "all channels loud"},
};

TEST(SN76496Update, TonesGiveTimeWeightedSquareWaves) {
    for (const ToneCase &c : kTones) {
        power_on(c.timing);
        write_bytes(c.writes);
        EXPECT_EQ(run(static_cast<int>(c.expected.size())), c.expected) << c.what;
    }
}

TEST(SN76496Update, NewPeriodWaitsForTheNextFlip) {
    power_on(TICK_1);
    write_bytes({0x84, 0x90}); // period 4: low for 1 sample (the start count), then high for 4
    EXPECT_EQ(run(3), levels({0, 1, 1}, LOUD));
    write_bytes({0x81}); // period 1 from the flip at sample 5 on
    EXPECT_EQ(run(6), levels({1, 1, 0, 1, 0, 1}, LOUD));
}

TEST(SN76496Update, LengthZeroOrLessChangesNothing) {
    power_on(TICK_1);
    write_bytes({0x84, 0x90, 0xE4}); // channel 0 sounding, the others silent
    run(3);
    const SN76496State before = sn[0];
    int16_t buffer[4] = {-1, -1, -1, -1};
    for (int length : {0, -1, -512}) {
        SN76496Update(0, buffer, length);
        EXPECT_EQ(memcmp(&before, &sn[0], sizeof before), 0) << "length " << length;
    }
    for (int16_t s : buffer)
        EXPECT_EQ(s, -1);
}

TEST(SN76496Update, SilentChannelsDoNotAdvance) {
    power_on(TICK_1);
    write_bytes({0x81, 0xE4}); // tone 0 and white noise, both at attenuation 15
    const SN76496State before = sn[0];
    run(100);
    EXPECT_EQ(sn[0].OutBit[0], before.OutBit[0]);
    EXPECT_EQ(sn[0].NoiseShift, before.NoiseShift);
    // Pushed ahead by the call's length, then counted down by it: the phase stands still.
    EXPECT_EQ(sn[0].Countdown[0], before.Countdown[0]);
    EXPECT_EQ(sn[0].Countdown[3], before.Countdown[3]);
}

struct WriteCase {
    std::initializer_list<int> writes;
    int reg;
    int32_t value;
    const char *what;
};

const WriteCase kMerges[] = {
    {{0x8A}, 0, 0x00A, "latch sets the low 4 bits"},
    {{0x8A, 0x15}, 0, 0x15A, "data byte sets the upper 6 bits"},
    {{0x8A, 0x15, 0x83}, 0, 0x153, "a later latch keeps the upper 6 bits"},
    {{0x8A, 0x7F}, 0, 0x3FA, "bit 6 of a data byte is not part of the period"},
    {{0x05}, 0, 0x050, "a data byte before any latch goes to channel 0"},
    {{0xA7, 0x21}, 2, 0x217, "channel 1"},
    {{0xC1, 0x02}, 4, 0x021, "channel 2"},
};

TEST(SN76496Write, LatchAndDataBytesMerge) {
    for (const WriteCase &c : kMerges) {
        power_on(CONSOLE);
        write_bytes(c.writes);
        EXPECT_EQ(sn[0].Regs[c.reg], c.value) << c.what;
        EXPECT_EQ(sn[0].HalfPeriod[c.reg / 2], c.value * 6519) << c.what;
    }
}

TEST(SN76496Write, DataBytesAfterAttenuationOrNoiseLatchAreIgnored) {
    for (int latch : {0x93, 0xB0, 0xD7, 0xE5, 0xFF}) {
        power_on(CONSOLE);
        write_bytes({0x8A, 0x15, latch});
        const SN76496State before = sn[0];
        write_bytes({0x3F, 0x00});
        EXPECT_EQ(memcmp(&before, &sn[0], sizeof before), 0) << std::hex << "latch " << latch;
    }
}

TEST(SN76496Write, AttenuationSelectsAmplitude) {
    power_on(CONSOLE);
    write_bytes({0x90, 0xB5, 0xDE, 0xF3});
    EXPECT_EQ(sn[0].Amp[0], 10922);
    EXPECT_EQ(sn[0].Amp[1], 3453);
    EXPECT_EQ(sn[0].Amp[2], 434);
    EXPECT_EQ(sn[0].Amp[3], 5473);
}

TEST(SN76496Noise, EveryControlWriteRestartsTheRegister) {
    power_on(TICK_1);
    write_bytes({0xE4, 0xF0});
    run(200); // several shifts
    ASSERT_NE(sn[0].NoiseShift, 0x0F35);
    const int32_t countdown = sn[0].Countdown[3];
    write_bytes({0xE4}); // the same value again
    EXPECT_EQ(sn[0].NoiseShift, 0x0F35);
    EXPECT_EQ(sn[0].OutBit[3], 1);
    EXPECT_EQ(sn[0].Countdown[3], countdown);
}

TEST(SN76496Noise, RateSelectsPeriod) {
    constexpr int T = 6519;
    const struct {
        int control;
        int32_t half, taps;
    } cases[] = {
        {0xE0, T << 5, 0x8000},  {0xE1, T << 6, 0x8000},     {0xE2, T << 7, 0x8000},
        {0xE4, T << 5, 0x12000}, {0xE7, 2 * 3 * T, 0x12000},
    };
    for (const auto &c : cases) {
        power_on(CONSOLE);
        write_bytes({0xC3, c.control});
        EXPECT_EQ(sn[0].HalfPeriod[3], c.half) << std::hex << c.control;
        EXPECT_EQ(sn[0].NoiseTaps, c.taps) << std::hex << c.control;
    }
}

TEST(SN76496Noise, RateThreeFollowsChannelTwo) {
    constexpr int T = 6519;
    power_on(CONSOLE);
    write_bytes({0xE3});
    EXPECT_EQ(sn[0].HalfPeriod[3], 2 * T); // channel 2 still at its start half period
    write_bytes({0xC5});
    EXPECT_EQ(sn[0].HalfPeriod[3], 2 * 5 * T);
    write_bytes({0x01});
    EXPECT_EQ(sn[0].HalfPeriod[3], 2 * 0x15 * T);
    write_bytes({0x80, 0x3F, 0xA0, 0x3F}); // other channels leave it alone
    EXPECT_EQ(sn[0].HalfPeriod[3], 2 * 0x15 * T);
}

struct NoiseCase {
    std::initializer_list<int> writes;
    int samples_per_bit;
    std::vector<int> bits; // output bits after each shift
    const char *what;
};

const NoiseCase kNoise[] = {
    {{0xE4, 0xF0}, 32, {0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1}, "white noise"},
    {{0xE0, 0xF0},
     32,
     {0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1},
     "periodic noise repeats 0x0F35 every 15 shifts"},
    {{0xF0},
     1,
     {0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
     "no control written: the bits of 0x0F35 shift out, then silence"},
};

TEST(SN76496Noise, Sequences) {
    for (const NoiseCase &c : kNoise) {
        power_on(TICK_1); // the first shift comes after one sample, the start count
        write_bytes(c.writes);
        std::vector<int16_t> expected = {LOUD};
        for (int b : c.bits)
            expected.insert(expected.end(), c.samples_per_bit, b * LOUD);
        EXPECT_EQ(run(static_cast<int>(expected.size())), expected) << c.what;
    }
}

// ---- Every channel counted, silent or not ----
// The chip as a straightforward model: every channel advanced sample by sample, a silent one
// pushed ahead by the call's span first when it would run out within the call (so that it stands
// still), as the chip's rule for silence says. The chip leaves silent channels out of its sample
// loop; the two must agree to the bit, in the samples and in the whole record.

int32_t model_tone(SN76496State &R, int i) {
    int32_t acc = R.OutBit[i] ? R.Countdown[i] : 0;
    R.Countdown[i] -= 0x10000;
    while (R.Countdown[i] <= 0) {
        R.Countdown[i] += R.HalfPeriod[i];
        if (R.Countdown[i] > 0) {
            R.OutBit[i] ^= 1;
            if (R.OutBit[i]) acc += R.HalfPeriod[i];
            break;
        }
        R.Countdown[i] += R.HalfPeriod[i];
        acc += R.HalfPeriod[i];
    }
    if (R.OutBit[i]) acc -= R.Countdown[i];
    return acc;
}

int32_t model_noise(SN76496State &R) {
    int32_t acc = 0;
    int32_t &count = R.Countdown[3];
    for (int32_t left = 0x10000; left > 0;) {
        const int32_t step = count < left ? count : left;
        if (R.OutBit[3]) acc += count;
        count -= step;
        if (count <= 0) {
            uint32_t s = static_cast<uint32_t>(R.NoiseShift);
            if (s & 1) s ^= static_cast<uint32_t>(R.NoiseTaps);
            s >>= 1;
            R.NoiseShift = static_cast<int32_t>(s);
            R.OutBit[3] = static_cast<int32_t>(s & 1);
            count += R.HalfPeriod[3];
            if (R.OutBit[3]) acc += R.HalfPeriod[3];
        }
        if (R.OutBit[3]) acc -= count;
        left -= step;
    }
    return acc;
}

std::vector<int16_t> model_run(SN76496State &R, int n) {
    const int64_t span = static_cast<int64_t>(n) * 0x10000;
    for (int i = 0; i < 4; i++)
        if (R.Amp[i] == 0 && R.Countdown[i] <= span)
            R.Countdown[i] = static_cast<int32_t>(R.Countdown[i] + span);
    std::vector<int16_t> out;
    for (int k = 0; k < n; k++) {
        uint32_t sum = 0;
        for (int i = 0; i < 3; i++)
            sum += static_cast<uint32_t>(model_tone(R, i)) * static_cast<uint32_t>(R.Amp[i]);
        sum += static_cast<uint32_t>(model_noise(R)) * static_cast<uint32_t>(R.Amp[3]);
        if (sum > 0x7FFF0000u) sum = 0x7FFF0000u;
        out.push_back(static_cast<int16_t>(sum >> 16));
    }
    return out;
}

// The random tests' numbers: a linear congruential generator, so that a failure repeats; next(n)
// is a number below n.
struct Random {
    uint32_t seed;
    uint32_t operator()(uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    }
};

// Random writes between calls of random lengths, silence most of the time as in a game, every
// channel switched on and off, the noise restarted, at three timings.
TEST(SN76496Update, LeavingSilentChannelsOutChangesNoBit) {
    Random next{12345u};
    for (Timing t : {TICK_1_4, TICK_5_4, CONSOLE}) {
        power_on(t);
        for (int call = 0; call < 3000; call++) {
            for (uint32_t w = next(3); w > 0; w--) {
                int reg = static_cast<int>(next(8));
                int byte = (reg & 1) ? 0x80 | reg << 4 | (next(3) ? 15 : next(16))
                                     : 0x80 | reg << 4 | static_cast<int>(next(16));
                SN76496Write(0, byte);
                if (!(reg & 1) && reg != 6) SN76496Write(0, static_cast<int>(next(64)));
            }
            // The records agreed after the last call; the writes went to the chip's.
            SN76496State model = sn[0];
            int n = static_cast<int>(next(1200));
            std::vector<int16_t> got = run(n);
            ASSERT_EQ(got, model_run(model, n)) << "call " << call;
            ASSERT_EQ(memcmp(&model, &sn[0], sizeof model), 0) << "call " << call;
        }
    }
}

// SN76496Advance against SN76496Update from the same record: random writes (sounding channels
// often, every noise rate and kind, tone periods down to 0), random lengths, three timings.
TEST(SN76496Advance, MovesTheChipAsMakingTheSamplesDoes) {
    Random next{777u};
    for (Timing t : {TICK_1_4, TICK_5_4, CONSOLE}) {
        power_on(t);
        for (int call = 0; call < 3000; call++) {
            for (uint32_t w = next(3); w > 0; w--) {
                int reg = static_cast<int>(next(8));
                SN76496Write(0, 0x80 | reg << 4 | static_cast<int>(next(16)));
                if (!(reg & 1) && reg != 6)
                    SN76496Write(0, static_cast<int>(next(4) ? next(64) : 0));
            }
            const SN76496State before = sn[0];
            const int n = static_cast<int>(next(1200));
            run(n);
            const SN76496State sampled = sn[0];
            sn[0] = before;
            SN76496Advance(0, n);
            ASSERT_EQ(memcmp(&sampled, &sn[0], sizeof sampled), 0)
                << "call " << call << ", " << n << " samples";
        }
    }
}

} // namespace
