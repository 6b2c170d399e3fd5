// The replay reader's bounds: a replay holds the timing settings and frames a run can have, as
// a save state does; one that holds others is refused as corrupt, saying which part.
#include "replay.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A replay of the default timing from power-on, ending at frame 100.
Replay plain() {
    Replay r;
    r.hperiod = 128, r.vperiod = 40000, r.uperiod = 1, r.endFrame = 100, r.endCount = 5000;
    r.checks = {{50, 0x1234}, {100, 0x5678}};
    return r;
}

struct BoundCase {
    const char *what;
    void (*change)(Replay &);
    const char *message; // "" for a replay that is read
};
const BoundCase kBounds[] = {
    {"the default timing", [](Replay &) {}, ""},
    {"kestrix's shortest line", [](Replay &r) { r.hperiod = 30, r.vperiod = 30 * 256; }, ""},
    {"kestrix's longest frame", [](Replay &r) { r.hperiod = 3000, r.vperiod = 999 * 3000; }, ""},
    {"one frame in 20 drawn", [](Replay &r) { r.uperiod = 20; }, ""},
    {"a line of 1 cycle", [](Replay &r) { r.hperiod = 1, r.vperiod = 40000; },
     "corrupt: the timing settings"},
    {"a line past -hperiod's 3000", [](Replay &r) { r.hperiod = 3001, r.vperiod = 3001 * 256; },
     "corrupt: the timing settings"},
    {"a frame past 999 lines of 3000", [](Replay &r) { r.vperiod = 999 * 3000 + 1; },
     "corrupt: the timing settings"},
    {"one frame in 21 drawn", [](Replay &r) { r.uperiod = 21; }, "corrupt: the timing settings"},
    {"an end past the last frame a run reaches", [](Replay &r) { r.endFrame = 0xFFFFFF00u; },
     "corrupt: the end frame"},
    {"a checksum past the last frame",
     [](Replay &r) {
         r.checks.push_back({0xFFFFFF00u, 0});
     },
     "corrupt: a checksum's frame"},
};

TEST(ReplayBounds, WhatNoRunHasIsRefusedSayingWhich) {
    for (const BoundCase &c : kBounds) {
        SCOPED_TRACE(c.what);
        Replay r = plain(), got;
        c.change(r);
        std::string error;
        int result = ReplayParse(ReplayBytes(r), &got, &error);
        EXPECT_EQ(result, *c.message ? ReplayCorrupt : ReplayOk) << error;
        EXPECT_EQ(error, c.message);
    }
}

} // namespace
