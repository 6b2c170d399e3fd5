// Save states beside a running audio thread: the window host with its real audio output (SDL's
// audio thread pulling the sound chip's samples through the callback) runs the demo and saves
// and loads states between runs, while the shot's sound plays. Built in the ThreadSanitizer build
// too, where tests/e2e/test_audio.py runs it: a state reads and writes the chip under its lock,
// so no data race may be found. Exit status 0 when every state loaded and the run went on.
//
// Usage: kestrix-state-audio BOOTROM CART (SDL_VIDEODRIVER=dummy, SDL_AUDIODRIVER=disk)
#include <cstdio>
#include <string>

#include "machine.h"
#include "sdlhost.h"
#include "state.h"
#include "zenbo.h"
#include "zenbosdl.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: kestrix-state-audio BOOTROM CART\n");
        return 2;
    }
    MachineSettings s;
    s.boot = argv[1];
    s.verbose = 0;
    s.uperiod = 1;
    if (MachineBringUp(s, argv[2]).code != LoadOk) {
        fprintf(stderr, "kestrix-state-audio: the machine did not start\n");
        return 1;
    }
    // The sprite page, Space held: the shot's tone and noise play on the audio thread.
    MachineRunFrames(60);
    sdl_key_down('6');
    MachineRunFrames(4);
    sdl_key_up('6');
    MachineRunFrames(4);
    int failed = 0;
    for (int round = 0; round < 8; round++) {
        sdl_key_down(' ');
        MachineRunFrames(3);
        const std::string state = StateSave();
        MachineRunFrames(3);
        sdl_key_up(' ');
        std::string error;
        if (StateLoad(state, &error) != StateLoaded) {
            fprintf(stderr, "kestrix-state-audio: round %d: %s\n", round, error.c_str());
            failed = 1;
        }
        MachineRunFrames(2);
    }
    sdl_quit();
    MachineFree();
    printf("%u frames\n", MachineFrame);
    return failed;
}
