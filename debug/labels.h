// Assembler labels: the names a cartridge's 64tass source gives to addresses and constants, read
// from the label files the assembler writes, so that the companion programs can show and accept
// names instead of numbers. Two forms are read, in any mix and any number of files:
//
//     start		= $8000        (-l FILE; constants too, decimal or $hex)
//     al 8000 .start             (--vice-labels -l FILE; some versions write "al C:8000 .start")
//
// A value that is not a number from 0 to $FFFF (a string, a list, a truth value, a float, a
// negative or wider number) names no address and is kept only to explain a refused argument.
// Scoped names are kept as the source spells them ("sub.inner"; the second form's "sub:inner"
// is read as that). Names match as written, or else, as 64tass matches them by default, without
// regard to case when that finds exactly one.
//
// Called by kestrix-dasm and kestrix-headless while reading their options, and by the trace and
// the Lua table for each line they show.
#pragma once
#include <cstdint>
#include <string>

// Adds the labels of one file. On a malformed line nothing of the file is added and *error is
// "FILE:LINE: what"; a file that cannot be opened gives "cannot read FILE".
bool LabelsRead(const char *path, std::string *error);
// LabelsRead of a label file's text already in memory; name stands for the file in messages.
bool LabelsReadText(const std::string &text, const char *name, std::string *error);
void LabelsClear();
int32_t LabelValue(const std::string &name); // the address a name gives; -1 when it names none
// LabelValue, and when it gives none, *error says why: no label file was given, no label has
// the name, or its value is no address.
int32_t LabelsLookup(const std::string &name, std::string *error);
bool LabelsGiven(); // whether a label file was read since LabelsClear (an empty one counts)
// A name for addr, or nullptr. Where several name one address the choice is fixed: a name that
// a --vice-labels file holds (a label of code or data, not a constant), then a name written in
// $hex before a decimal constant, an outer scope before an inner one, then by spelling.
const char *LabelAt(uint16_t addr);
// Every name for addr in the order LabelAt prefers them; empty when there are none.
const std::string *LabelsAt(uint16_t addr, int *count);
// The name to show for addr: LabelAt's name, or else "name+offset" from the nearest label of
// code or data below it (one a --vice-labels file holds: a -l file's names may be constants,
// which name no place), at most LabelNearMax bytes below and in the same part of the memory
// map (work RAM, each of its mirrors, the PIA, the VDP ports, the cartridge's two windows, the
// empty range, the boot ROM); "" when there is none. The bound keeps the padding after a
// cartridge's last routine from being named after it.
constexpr int LabelNearMax = 255;
std::string LabelNear(uint16_t addr);

// Text from an input for a message: control bytes as \xNN, so that the message stays one
// line, and at most LabelsShownMax bytes of it, then "... (N bytes)", so that a huge bad
// argument or line gives a short message.
constexpr size_t LabelsShownMax = 64;
std::string LabelsShown(const std::string &text);
// The same for a whole message that quotes an input (an option library's): up to 256 bytes.
std::string LabelsShownLong(const std::string &text);

// An address argument: a label, $hex, 0xhex or bare hex (a label wins over bare hex that spells
// the same); -1 when it is none of these (an unknown label included), *error saying which.
int32_t LabelsParseAddress(const std::string &text, std::string *error);

// One line of disassembly at addr (the debugger's DAsm), with LabelNear's name in place of an
// operand address that has one; its length in bytes in *length. Memory is read without side
// effects: the port addresses show what a read would return, and no latch or counter moves.
std::string LabelsDisasm(uint16_t addr, int *length);
