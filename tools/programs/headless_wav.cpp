// kestrix-headless --audio: the run's sound as a 16-bit mono PCM WAV file.
#include <cstdio>
#include <string>

#include "headless.h"
#include "headless_run.h"

FILE *Wav;
static uint32_t WavSamples;

static void put_le(FILE *f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        fputc((v >> (8 * i)) & 0xFF, f);
}

void WavHeader(FILE *f, uint32_t samples) {
    uint32_t data = samples * 2;
    fputs("RIFF", f);
    put_le(f, 36 + data, 4);
    fputs("WAVEfmt ", f);
    put_le(f, 16, 4); // format block size
    put_le(f, 1, 2);  // PCM
    put_le(f, 1, 2);  // one channel
    put_le(f, HeadlessSampleRate, 4);
    put_le(f, HeadlessSampleRate * 2, 4); // bytes per second
    put_le(f, 2, 2);                      // bytes per sample frame
    put_le(f, 16, 2);                     // bits per sample
    fputs("data", f);
    put_le(f, data, 4);
}

void WavWrite(uint32_t, const int16_t *samples, int count) {
    if (!Wav) return;
    for (int i = 0; i < count; i++)
        put_le(Wav, static_cast<uint16_t>(samples[i]), 2);
    WavSamples += count;
}

int WavFinish(const std::string &file) {
    fseek(Wav, 0, SEEK_SET);
    WavHeader(Wav, WavSamples);
    int ok = !ferror(Wav);
    if (fclose(Wav) != 0 || !ok) {
        fprintf(stderr, "%s: cannot write '%s'\n", Prog, file.c_str());
        return 0;
    }
    return 1;
}
