// The lint: what a cartridge does that this machine forgives and the console might not. The
// machine is simpler than the hardware in places (it does not enforce the video chip's access
// timing, drops a fifth sprite on a line without a flag, loses a frame interrupt that finds I
// set); the lint says when a cartridge relies on that. Built over the monitor's opcode, exec
// map, boundary and interrupt callbacks and watchpoints on the VDP ports and the read-only
// ranges (debug/monitor.h), called only where a finding may be (see lint.cpp), so the plain loop
// pays nothing while it is off.
//
// The kinds, each reported once per (kind, PC):
//   vram-timing        two video-memory data accesses closer than the chip allows, while the
//                      visible lines are drawn with the display on (LintSpacing, by mode)
//   irq-lost           the frame interrupt was asked for while I was set, and is lost
//   pair-half-written  a vertical blank found a control byte waiting for its second, so no
//                      frame interrupt was asked for (PC: the write of that first byte)
//   fifth-sprite       more than four sprites on a line: the later ones are not shown (PC: the
//                      latest write into the sprite attribute table)
//   rom-write          a write into the cartridge, the boot ROM or the unmapped range above
//   bad-opcode         an opcode that is no 6502 instruction ran
//   exec-io            the PC in the PIA or VDP ports, or where nothing is mapped
//   stack-wrap         S wrapped on a push or a pull
//   image              the image has no entry words, a size the console mirrors oddly, or bytes
//                      beyond 32 KB, which are not read (checked at LintStart)
#pragma once
#include <cstdint>
#include <string>

enum LintKind : uint8_t {
    LintVramTiming,
    LintIrqLost,
    LintPairHalfWritten,
    LintFifthSprite,
    LintRomWrite,
    LintBadOpcode,
    LintExecIo,
    LintStackWrap,
    LintImage,
    LintKindCount,
};
extern const char *const LintKindName[LintKindCount]; // index = LintKind: "vram-timing", ...

// The least time between two data-port accesses while the chip draws the visible lines, in
// tenths of a microsecond; index = ScrMode. The chip maker's published worst case of 8 us in
// graphics I, graphics II and multicolour, and the 3.4 us measured in text mode. A frame's
// 20 ms are VPeriod cycles, so the spacing in cycles is these times VPeriod / 200000.
constexpr uint16_t LintSpacing[4] = {34, 80, 80, 80};

struct LintWarning {
    LintKind kind;
    uint16_t pc;
    uint32_t frame; // the frame in progress, from 1 (frame N ends at the N-th vertical blank)
    uint8_t line;   // the raster step: 0..191 a visible line, 192 the vertical blank
    std::string what;
};

// Whether the console lays a cartridge image of size bytes out whole: repeated to fill the
// $8000 window (4 and 8 KB), the window itself (16 KB), and a second part repeated to fill
// $4000-$7FFF (2, 4 and 8 KB) or filling it (16 KB). Any other size leaves part of a window
// reading $FF, and a larger one is read only to 32 KB.
bool LintImageWhole(long long size);

// Called for each new warning, as it happens (inside the run).
using LintFn = void (*)(const LintWarning &w, void *user);

// Starts the lint from the next instruction on (again: the warnings seen are forgotten), after
// the image checks of the cartridge file cartPath (its size; its entry words as loaded). Those
// are reported at once.
void LintStart(const char *cartPath);
// Ends the lint, first checking the vertical blank a run that ended there has not shown it.
void LintStop();
bool LintOn();
int LintAddCallback(LintFn fn, void *user); // handle from 1
void LintRemoveCallback(int handle);
uint32_t LintCount(); // warnings reported since LintStart

// "lint: KIND at $PPPP (LABEL+OFFSET), frame F line L: what"; the name is LabelNear's, and the
// part in brackets is left out where there is none.
std::string LintFormat(const LintWarning &w);
