// The kit of the frame-driven hosts: virtual clock, key queue, per-frame audio.
#include "framekit.h"

#include "machine.h"
#include "sdlhost.h"
#include "sn76496.h"
#include "zenbo.h"
#include "zenbosdl.h"

// ---- Clock ----

static uint32_t Ticks;
uint32_t sdl_getticks() { return Ticks += FrameMs; }
uint32_t sdl_state_ticks() { return Ticks; }
void sdl_set_state_ticks(uint32_t ms) { Ticks = ms; }

// ---- Keys ----

// An event of a host key (sym), or of a console key (key, when it is not ZenboKeyCount).
struct KitKey {
    uint32_t frame;
    int sym;
    ZenboKeyId key;
    bool down;
};
// The waiting events in the order they are taken, a ring from Head.
static KitKey Queue[KitKeyQueueSize];
static int Head, Count;

static bool queue_key(const KitKey &k) {
    if (Count == KitKeyQueueSize) return false;
    int i = Count++;
    for (; i > 0 && Queue[(Head + i - 1) % KitKeyQueueSize].frame > k.frame; i--)
        Queue[(Head + i) % KitKeyQueueSize] = Queue[(Head + i - 1) % KitKeyQueueSize];
    Queue[(Head + i) % KitKeyQueueSize] = k;
    return true;
}

bool KitKeyAt(uint32_t frame, int sym, bool down) {
    return queue_key({frame, sym, ZenboKeyCount, down});
}

bool KitConsoleKeyAt(uint32_t frame, ZenboKeyId key, bool down) {
    return queue_key({frame, 0, key, down});
}

void KitKeysClear() { Head = Count = 0; }

static void poll_key() {
    if (!Count || Queue[Head].frame > MachineFrame) return;
    const KitKey k = Queue[Head];
    Head = (Head + 1) % KitKeyQueueSize;
    Count--;
    if (k.key != ZenboKeyCount)
        ZenboKey(k.key, k.down);
    else if (k.down)
        sdl_key_down(k.sym);
    else
        sdl_key_up(k.sym);
}

// ---- Audio ----

int16_t KitSamples[KitMaxRate / 50 + 1];
int KitSampleCount;
static int Rate;

static void make_audio(bool samples) {
    const uint64_t frame = MachineFrame, rate = static_cast<uint64_t>(Rate);
    KitSampleCount = static_cast<int>(rate * (frame + 1) / 50 - rate * frame / 50);
    if (samples)
        SN76496Update(0, KitSamples, KitSampleCount);
    else
        SN76496Advance(0, KitSampleCount);
}

// ---- The kit ----

void KitReset(int rate) {
    Rate = rate < 1 ? 1 : rate > KitMaxRate ? KitMaxRate : rate;
    SN76496Init(0, KitSoundClock, 0, Rate);
    Ticks = 0;
    KitKeysClear();
    KitSampleCount = 0;
}

void KitFrame(bool samples) {
    if (!MachineReplaying) poll_key();
    make_audio(samples);
}
