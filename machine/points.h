// The exact points of a run: the two moments at which the whole machine is defined by what it
// has run since power-on, so that a save state, a replay, time travel or a debugger that stops
// there finds the same machine every time. Every feature that stops, saves, compares or goes
// back builds on these two, and on no moment of its own.
//
// Power-on is the end of MachineLoad (machine/machine.h): frame 0, instruction 0.
//
// 1. The frame point N: the end of frame N's vertical-blank step. Frames are numbered from 1;
//    frame N ends at the N-th vertical-blank step since power-on, after that step has paced,
//    polled input, made the frame's audio, called the host's frame hook, presented the picture,
//    set the VDP's frame flag and checked the sprites, and before the frame interrupt it asks
//    for is taken (MachineHeldInt holds it; the next run takes it first). MachineRunFrames
//    returns here (MachineEnd == RunEndFrames, MachineFrame == N); a save state made here and
//    loaded anywhere goes on as the run that never stopped.
//
// 2. The instruction point K: the boundary before instruction K, counting the instructions the
//    CPU has started since power-on from 0 (Instructions6502 == K: K instructions are done and
//    the one at CPU.PC is the next). Interrupts and resets are not instructions. Every run
//    counts, whichever instance of the core's loop runs it (the plain one included, at no cost
//    of its own: the add that charges an instruction's cycles also counts it), so K is defined
//    for every run, with or without breakpoints, a trace or a script. A state saved at an
//    instruction point (from a breakpoint's or step callback, or after InspectRunToInstruction)
//    holds K and goes on exactly from it. Anything that runs the machine other than
//    instruction by instruction (an idle loop skipped, a fast-forward) must leave
//    Instructions6502, the cycle budget and every other global as running would have.
//
// The two meet: the frame point N lies between two instructions, with Instructions6502 == K;
// running on from it to the instruction point K takes the interrupt the blank step held back
// first, as the core does before any instruction. InspectRunToInstruction (debug/monitor.h)
// runs to an instruction point; a breakpoint stopped there is not called again for it when the
// run goes on.
#pragma once
#include <cstdint>

#include "M6502.h"
#include "machine.h"

// The frame point the machine is at or past: frames completed since power-on.
inline uint32_t MachinePointFrame() { return MachineFrame; }
// The instruction point the machine is at between runs and in every callback of a run.
inline uint64_t MachinePointInstruction() { return Instructions6502; }
