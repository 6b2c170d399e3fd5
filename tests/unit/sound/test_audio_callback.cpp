// The audio output: the callback called directly, as SDL's audio thread would, with no device;
// and the opening of the device through SDL's disk driver and through a driver that fails.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdlhost.h"
#include "sn76496.h"

namespace {

// Start-up state of the audio output, with the chip playing channel 0 loud at period 3 on
// one-sample ticks (high for 3 samples, low for 3) and channel 1 quietly at another pitch.
void start_playing() {
    memset(playbuf, 0, sizeof playbuf);
    snd_read = 0;
    memset(&sn[0], 0, sizeof sn[0]);
    SN76496Init(0, 352800, 0, 22050);
    for (int b : {0x83, 0x90, 0xA7, 0xB6})
        SN76496Write(0, b);
}

std::vector<uint8_t> pull(int len) {
    std::vector<uint8_t> out(len);
    _sdl_snd_callback(nullptr, out.data(), len);
    return out;
}

int sample_at(const std::vector<uint8_t> &bytes, int k) {
    return bytes[2 * k] | bytes[2 * k + 1] << 8;
}

TEST(AudioCallback, FirstBlockIsSilence) {
    start_playing();
    const std::vector<uint8_t> first = pull(1024);
    for (uint8_t b : first)
        ASSERT_EQ(b, 0);
    const std::vector<uint8_t> second = pull(1024);
    EXPECT_EQ(sample_at(second, 0), 0); // the chip's first sample: both channels low
    EXPECT_EQ(sample_at(second, 1), (10922 + 2743) >> 1); // then both high
}

TEST(AudioCallback, BlockIsGeneratedWhenUsedUp) {
    start_playing();
    pull(512);
    EXPECT_EQ(snd_read, 512);
    pull(512);
    EXPECT_EQ(snd_read, 1024);
    const int32_t count = sn[0].Countdown[0];
    pull(512); // a new block of 512 samples
    EXPECT_EQ(snd_read, 512);
    EXPECT_NE(sn[0].Countdown[0], count);
}

TEST(AudioCallback, SplitRequestsContinueWhereTheyStopped) {
    start_playing();
    const std::vector<uint8_t> whole = pull(4096);
    start_playing();
    std::vector<uint8_t> pieces;
    // Odd lengths end inside a sample, others inside or exactly at the end of a block.
    for (int len : {333, 1, 700, 1024, 990, 1, 1, 1046}) {
        const std::vector<uint8_t> part = pull(len);
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    ASSERT_EQ(pieces.size(), whole.size());
    EXPECT_EQ(pieces, whole);
}

TEST(AudioCallback, EachSampleIsHalvedAsAWhole) {
    memset(playbuf, 0, sizeof playbuf);
    const uint8_t block[] = {0xFF, 0x7F, 0x80, 0x01, 0x01, 0x00, 0x00, 0x01};
    memcpy(playbuf, block, sizeof block);
    snd_read = 0;
    const std::vector<uint8_t> got = pull(sizeof block);
    EXPECT_EQ(sample_at(got, 0), 0x3FFF);
    EXPECT_EQ(sample_at(got, 1), 0x00C0);
    EXPECT_EQ(sample_at(got, 2), 0x0000);
    EXPECT_EQ(sample_at(got, 3), 0x0080); // the low bit of the high byte moves down
}

TEST(AudioCallback, LoudestChipSampleArrivesHalved) {
    // Three loud tones held high give 32766 from the chip.
    start_playing();
    for (int b : {0x8F, 0x3F, 0xAF, 0x3F, 0xCF, 0x3F, 0x90, 0xB0, 0xD0})
        SN76496Write(0, b);
    pull(1024);
    const std::vector<uint8_t> got = pull(8);
    EXPECT_EQ(sample_at(got, 1), 32766 >> 1);
}

// sound_init with a given SDL audio driver; returns what it printed on stdout and stderr.
struct InitOutput {
    std::string out, err;
};

InitOutput open_with_driver(const char *driver) {
    memset(&sn[0], 0, sizeof sn[0]);
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    SDL_Init(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    sound_init();
    InitOutput got;
    got.out = testing::internal::GetCapturedStdout();
    got.err = testing::internal::GetCapturedStderr();
    SDL_CloseAudio();
    SDL_Quit();
    return got;
}

TEST(SoundInit, OpensTheDeviceAndStartsTheChipAtTheGrantedRate) {
    const InitOutput got = open_with_driver("disk");
    EXPECT_EQ(got.out, "sdl audio opened\nstart sdl audio\n");
    EXPECT_EQ(got.err.find("sdl:"), std::string::npos) << got.err;
    EXPECT_EQ(sn[0].OutputRate, 22050);
    EXPECT_EQ(sn[0].TickLength, 6519);
}

TEST(SoundInit, WithoutADeviceTheChipIsLeftAlone) {
    const InitOutput got = open_with_driver("no-such-driver");
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err.rfind("sdl: Couldn't open audio: ", 0), 0u) << got.err;
    EXPECT_EQ(got.err.substr(got.err.size() - 2), "!\n");
    EXPECT_EQ(sn[0].TickLength, 0);
    EXPECT_EQ(sn[0].Regs[1], 0);
}

} // namespace
