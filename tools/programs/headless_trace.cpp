// kestrix-headless --trace: a line for each instruction before it runs, from a callback the
// inspection layer calls before every instruction:
//
//     # frame line  cycle  PC    bytes     instruction          A  X  Y  P  S
//           6  192     21  8073  85 80     sta  ticked          01 00 00 25 FB
//
// The frame is the one in progress (frame N ends at the N-th vertical blank), the line the
// scheduler's raster step (192: the vertical blank), the cycle the CPU cycles since the frame
// began. Operand addresses that have a label show it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "headless_run.h"
#include "labels.h"
#include "machine.h"
#include "monitor.h"
#include "outfile.h"
#include "zenbo.h"

static TraceOptions Opt;
static OutFile File;   // the trace's file, written through a temporary one
static FILE *Out;      // File.f while a trace is open, else null
static int StepHandle; // the every-instruction callback while tracing, else 0
static int StartPoint; // the breakpoint that starts a trace --trace-from ADDR, else 0
static uint64_t Lines;

static void trace_line(M6502 *R, void *);

// Starts writing lines from the next instruction on.
static void start_lines() {
    if (!StepHandle && Out) StepHandle = InspectAddStep(trace_line, nullptr);
}

static void stop_lines() {
    if (StepHandle) InspectRemoveStep(StepHandle);
    StepHandle = 0;
}

// The breakpoint at --trace-from's address: its instruction is the trace's first line.
static void start_at_address(uint16_t, uint8_t, uint16_t, void *) {
    InspectRemove(StartPoint);
    StartPoint = 0;
    start_lines();
    trace_line(&CPU, nullptr);
}

static void trace_line(M6502 *R, void *) {
    uint64_t limit = Opt.count ? Opt.count : TraceLimit;
    if (File.err) return;
    if (Lines == limit) {
        stop_lines();
        if (!Opt.count)
            fprintf(stderr,
                    "%s: the trace stopped after %llu lines; --trace-from and --trace-count bound "
                    "it\n",
                    Prog, static_cast<unsigned long long>(TraceLimit));
        return;
    }
    int len;
    std::string text = LabelsDisasm(R->PC, &len);
    char bytes[12];
    int at = 0;
    for (int i = 0; i < len; i++)
        at += snprintf(bytes + at, sizeof bytes - at, i ? " %02X" : "%02X",
                       RAM[static_cast<uint16_t>(R->PC + i)]);
    errno = 0;
    if (fprintf(Out, "%7u %4u %6d  %04X  %-9s %-20s %02X %02X %02X %02X %02X\n", MachineFrame + 1,
                CurLine, InspectFrameCycle(), R->PC, bytes, text.c_str(), R->A, R->X, R->Y, R->P,
                R->S) < 0) {
        // The file cannot take more (a full disk): the trace ends here, and its end says why.
        OutFileFailed(&File);
        stop_lines();
        return;
    }
    Lines++;
}

bool TraceStart(const TraceOptions &opt, std::string *error) {
    Opt = opt;
    Lines = 0;
    if (!OutFileOpen(&File, opt.file, error)) return false;
    Out = File.f;
    fprintf(Out, "# frame line  cycle  PC    bytes     instruction          A  X  Y  P  S\n");
    if (opt.fromAddr >= 0)
        StartPoint = InspectAdd(InspectExec, static_cast<uint16_t>(opt.fromAddr),
                                static_cast<uint16_t>(opt.fromAddr), start_at_address, nullptr);
    else if (opt.fromFrame <= MachineFrame + 1) {
        start_lines();
        // Between runs, after a stop that the step callbacks of the instruction at the PC have
        // seen: the next run starts with that instruction without calling them again, so its
        // line is written now.
        if (InspectStoppedBefore) trace_line(&CPU, nullptr);
    }
    return true;
}

// A trace from a frame starts at that frame's first instruction, right after the blank step
// that ends the frame before.
void TraceFrame(uint32_t frame) {
    if (Out && !StepHandle && !StartPoint && Opt.fromAddr < 0 && Lines == 0 &&
        frame + 1 == Opt.fromFrame)
        start_lines();
}

bool TraceFinish(std::string *error) {
    stop_lines();
    if (StartPoint) InspectRemove(StartPoint);
    StartPoint = 0;
    if (!Out) return true;
    Out = nullptr;
    return OutFileCommit(&File, error);
}

bool TraceActive() { return Out != nullptr; }

const std::string &TraceFile() { return Opt.file; }
