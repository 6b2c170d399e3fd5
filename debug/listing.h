// Assembler listings: which source file and line each address of a cartridge comes from, read
// from the listing that 64tass writes with -L FILE (best with --line-numbers), so that a
// debugger can stop on a source line and show where the PC is in the writer's own files,
// included files and macro bodies too.
//
// A listing row of code or data gives an address, its bytes and the source text; with
// --line-numbers its first column gives the line ("12"), or the line and the file's number
// ("12:3") where the row comes from another file than the one before, such as a macro's body.
// Rows without a number (64tass leaves the first file's numbers out) are placed by their text:
// the reader finds the row's source text in the file itself, after the line it placed
// last. The files are named in the listing as the assembler was given them; each is looked up
// beside the listing, in the current folder and in the folders the caller adds, in that order.
//
// Called by kestrix-dap at launch (ListingRead) and for every stop, breakpoint and disassembly
// line (the lookups).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A place in the source: an index into the files (ListingFile) and a line from 1.
struct ListingPlace {
    int file;
    int line;
};

// Reads a listing, replacing any read before; dirs are further folders to look for its files
// in. On failure nothing is kept and *error says why ("cannot read FILE: why", "FILE: not a
// 64tass listing").
bool ListingRead(const char *path, const std::vector<std::string> &dirs, std::string *error);
// ListingRead of a listing's text already in memory; name stands for the file in messages and
// base is the folder its file names are relative to.
bool ListingReadText(const std::string &text, const char *name, const std::string &base,
                     const std::vector<std::string> &dirs, std::string *error);
void ListingClear();

int ListingFileCount();
// The file's path as found (or, when it was found nowhere, as the listing names it beside the
// listing), and whether it was found.
const std::string &ListingFile(int file);
bool ListingFileFound(int file);
// The file of a path an editor gives: the same file on disk, or else one whose listed name the
// path ends with; -1 when none.
int ListingFindFile(const std::string &path);

// The source line of the code or data that begins at addr; false when no row begins there.
bool ListingAt(uint16_t addr, ListingPlace *out);
// The row covering addr (beginning at it or holding it among its bytes); its first address in
// *start. false when none does.
bool ListingCovering(uint16_t addr, ListingPlace *out, uint16_t *start);
// Whether the row beginning at addr is code (an instruction) rather than data.
bool ListingIsCode(uint16_t addr);
// The instructions of the first line at or after line in file that holds any: their addresses
// in order (a macro body's line holds one for every expansion), that line in *actual. Empty
// when no line from there on holds code.
std::vector<uint16_t> ListingCodeFrom(int file, int line, int *actual);
