// Expressions over the stopped machine, for breakpoint conditions, log points, watches and the
// debug console of kestrix-dap:
//
//   numbers      $1F, 0x1f, %00011111 (binary), 31 (decimal)
//   names        a x y s p pc (registers), n v b d i z c (the flags of P, 0 or 1), in any case;
//                then labels (their value, from the label files); then frame (frames completed),
//                scanline (the raster step 0..192) and cycle (CPU cycles into the frame)
//   memory       [addr] the byte at addr, {addr} the little-endian word at addr and addr+1,
//                read without side effects (a port shows what a read would return)
//   operators    unary - ~ !, then * / %, + -, << >>, < <= > >=, == !=, &, ^, |, &&, || (as
//                in C, with the same precedence), and parentheses
//
// Values are 64-bit signed integers; comparisons and logic give 0 or 1. An expression is
// compiled once (labels are looked up then) and run at each use.
//
// Called by kestrix-dap when a breakpoint or watch is set (ExprCompile) and at each hit or stop
// (ExprRun), on the CPU thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One step of a compiled expression, run on a stack of values.
struct ExprOp {
    uint8_t code;
    int64_t value;
};
using ExprProgram = std::vector<ExprOp>;

// Compiles text; false with *error ("unknown name 'x'", "')' expected at 5", ...).
bool ExprCompile(const std::string &text, ExprProgram *out, std::string *error);
// Runs a compiled expression; false with *error only for a division by zero.
bool ExprRun(const ExprProgram &prog, int64_t *value, std::string *error);
// ExprCompile and ExprRun at once.
bool ExprEvaluate(const std::string &text, int64_t *value, std::string *error);
// Whether text is one name that a label file gives (not a register, flag or counter).
bool ExprIsLabel(const std::string &text);
