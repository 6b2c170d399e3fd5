// Audio output: opens the host's audio device, gives the sound chip the granted rate and lets
// SDL's audio thread pull the chip's samples through the callback, 512 at a time.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "machine.h"
#include "sdlhost.h"
#include "sn76496.h"

constexpr int CHIP_CLOCK = 3546666; // the sound chip's input clock in Hz
constexpr int BLOCK_SAMPLES = 512;  // samples generated per call of the chip
constexpr int BLOCK_BYTES = 2 * BLOCK_SAMPLES;

uint8_t playbuf[BLOCK_BYTES];
int snd_read;

static SDL_AudioSpec spec; // what the device granted
static int16_t chipbuf[BLOCK_SAMPLES];

// sdl12-compat, the SDL 1.2 that runs over SDL 2, numbers its versions from 1.2.50 on (the
// classic library ended at 1.2.15). It grants whatever was asked and converts inside: 1.2.60
// opens SDL 2's device at 44100 Hz stereo and resamples the mono stream into it, so a square
// wave's edges ring a little above its level there.
static bool sdl_over_sdl2() {
    const SDL_version *v = SDL_Linked_Version();
    return v->major == 1 && v->minor == 2 && v->patch >= 50;
}

// The device took a sample format other than the one the callback writes. Opened again with
// no granted format, SDL converts the callback's samples to the device's format itself, and
// the stream keeps the asked rate. Returns 0 when the device cannot be opened so.
static int reopen_converted(SDL_AudioSpec *wanted) {
    const unsigned device_format = spec.format;
    SDL_CloseAudio();
    if (SDL_OpenAudio(wanted, nullptr) < 0) {
        fprintf(stderr, "sdl: Couldn't open audio: %s!\n", SDL_GetError());
        return 0;
    }
    spec = *wanted;
    fprintf(stderr, "sdl audio converted by SDL from format %04X to the device's %04X\n",
            static_cast<unsigned>(spec.format), device_format);
    return 1;
}

int sound_init() {
    SDL_AudioSpec wanted;
    memset(&wanted, 0, sizeof wanted);
    wanted.freq = 22050;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 1;
    wanted.samples = 256;
    wanted.callback = _sdl_snd_callback;
    wanted.userdata = nullptr;
    if (SDL_OpenAudio(&wanted, &spec) < 0) {
        fprintf(stderr, "sdl: Couldn't open audio: %s!\n", SDL_GetError());
        return 0;
    }
    MachinePrint("sdl audio opened\n");
    if (spec.channels != 1) {
        fprintf(stderr, "sdl: Couldn't get mono audio format!\n");
        SDL_CloseAudio();
    } else if (spec.format != AUDIO_S16LSB) {
        if (!reopen_converted(&wanted)) return 0;
    } else if (sdl_over_sdl2()) {
        const SDL_version *v = SDL_Linked_Version();
        fprintf(stderr, "sdl audio converted by SDL %d.%d.%d over SDL 2 to the device's format\n",
                v->major, v->minor, v->patch);
    }
    // The chip runs at the granted rate, so pitches stay right whatever the device chose.
    SN76496Init(0, CHIP_CLOCK, 0, spec.freq);
    MachinePrint("start sdl audio\n");
    SDL_PauseAudio(0);
    return 0;
}

void sound_reset() {
    if (spec.freq) SN76496Init(0, CHIP_CLOCK, 0, spec.freq);
}

// Refills playbuf with the chip's next block, each sample stored low byte first.
static void next_block() {
    SN76496Update(0, chipbuf, BLOCK_SAMPLES);
    for (int k = 0; k < BLOCK_SAMPLES; k++) {
        const uint16_t v = static_cast<uint16_t>(chipbuf[k]);
        playbuf[2 * k] = static_cast<uint8_t>(v & 0xFF);
        playbuf[2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
    snd_read = 0;
}

// Runs on SDL's audio thread. Delivers playbuf byte by byte, each 16-bit sample at half its
// value: the chip's samples are 0..32767, and halving leaves headroom in the signed device
// format. snd_read survives between calls, so a request may end inside a block, or inside a
// sample, and the next one goes on from there.
void _sdl_snd_callback(void *userdata, uint8_t *stream, int len) {
    (void)userdata;
    for (int i = 0; i < len; i++) {
        if (snd_read >= BLOCK_BYTES) next_block();
        const int k = snd_read & ~1;
        const unsigned v = (playbuf[k] | (playbuf[k + 1] << 8)) >> 1;
        stream[i] = static_cast<uint8_t>((snd_read & 1) ? v >> 8 : v & 0xFF);
        snd_read++;
    }
}
