// kestrix-headless --audio: the run's sound as a 16-bit mono PCM WAV file, written through a
// temporary file (debug/outfile.h): the file appears once the run's sound is whole in it.
#include <cstdio>
#include <string>

#include "headless.h"
#include "headless_run.h"
#include "outfile.h"

static OutFile Out;
static bool Open;
static uint32_t WavSamples;

static void put_le(uint32_t v, int bytes) {
    uint8_t b[4];
    for (int i = 0; i < bytes; i++)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    OutFileWrite(&Out, b, bytes);
}

// The 44-byte header of a 16-bit mono PCM WAV file holding the given number of samples.
static void wav_header(uint32_t samples) {
    uint32_t data = samples * 2;
    OutFileWrite(&Out, "RIFF", 4);
    put_le(36 + data, 4);
    OutFileWrite(&Out, "WAVEfmt ", 8);
    put_le(16, 4); // format block size
    put_le(1, 2);  // PCM
    put_le(1, 2);  // one channel
    put_le(HeadlessSampleRate, 4);
    put_le(HeadlessSampleRate * 2, 4); // bytes per second
    put_le(2, 2);                      // bytes per sample frame
    put_le(16, 2);                     // bits per sample
    OutFileWrite(&Out, "data", 4);
    put_le(data, 4);
}

bool WavStart(const std::string &file, std::string *error) {
    WavSamples = 0;
    if (!OutFileOpen(&Out, file, error)) return false;
    Open = true;
    wav_header(0);
    return true;
}

bool WavActive() { return Open; }

// A frame's samples, least significant byte first, in one write.
void WavWrite(uint32_t, const int16_t *samples, int count) {
    if (!Open) return;
    uint8_t bytes[2 * HeadlessSamplesPerFrame];
    for (int done = 0; done < count;) {
        int n = count - done < HeadlessSamplesPerFrame ? count - done : HeadlessSamplesPerFrame;
        for (int i = 0; i < n; i++) {
            uint16_t v = static_cast<uint16_t>(samples[done + i]);
            bytes[2 * i] = static_cast<uint8_t>(v);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        OutFileWrite(&Out, bytes, 2 * n);
        done += n;
    }
    WavSamples += count;
}

bool WavFinish(std::string *error) {
    Open = false;
    if (!Out.err && fseek(Out.f, 0, SEEK_SET) != 0) OutFileFailed(&Out);
    wav_header(WavSamples);
    return OutFileCommit(&Out, error);
}

void WavDiscard() {
    Open = false;
    OutFileDiscard(&Out);
}
