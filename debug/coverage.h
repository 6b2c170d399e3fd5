// Code coverage of a cartridge: how often each address ran as an instruction and was read or
// written as data, and, with the assembler's listing, how often each source line ran, written as
// an lcov tracefile for genhtml and lcov. The CPU core's checked loop counts the instructions
// and accesses itself (InspectSetCounting, debug/monitor.h), so no callback runs for each, and
// the plain loop pays nothing while it is off.
//
// What is counted: an instruction each time it starts at an address; a read or a write for
// every access through Rd6502 and Wr6502 (data operands, read-modify-write halves, pushes and
// the interrupt vectors). Code bytes, zero-page pointers and stack pulls, which the CPU reads
// from memory directly, are not counted as reads.
//
// The listing is 64tass's (-L FILE --line-numbers), read by the listing reader (debug/listing.h):
// each instruction row there has its address and its source line, in the file the listing's
// headers name (included files and macro bodies too; the rows the assembler leaves unnumbered
// are placed by their text). A source line's hits are the starts of every instruction the
// listing puts on it, so a line run n times has n.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

void CoverageStart(); // counts from the next instruction on (again: the counts are cleared)
void CoverageStop();
bool CoverageOn();

uint64_t CoverageExecuted(uint16_t addr); // instruction starts at addr
uint64_t CoverageRead(uint16_t addr);
uint64_t CoverageWritten(uint16_t addr);

// Reads a listing; false with *error (why it cannot be read, or that it is none). Source files
// named in it are looked for beside the listing, then as named; *warnings says which could not
// be found (their unnumbered rows are then left out), a line each.
bool CoverageReadListing(const char *path, std::string *error, std::string *warnings);
void CoverageClearListing();
bool CoverageHasListing();

// One instruction line of the listing, with its hits.
struct CoverageLine {
    std::string file; // the source file's path, absolute where it could be found
    int line;         // from 1
    uint64_t hits;
};
std::vector<CoverageLine> CoverageLines(); // by file, then line

// The share of the cartridge's code that ran: instruction lines of the listing in the cartridge's
// range ($4000-$BFFF), or without a listing the instruction addresses there found by following
// the code from the entry words and from every instruction that ran.
struct CoverageSummary {
    uint32_t found, hit;
    double percent; // 100 when nothing was found
    bool lines;     // counted in listing lines, not addresses
};
CoverageSummary CoverageSummarize();

// The files of kestrix-headless --coverage: an lcov tracefile (with a listing) or, without one,
// CSV "address,label,executed,read,written" for every address that was run, read or written.
bool CoverageWriteLcov(const char *path, std::string *error);
bool CoverageWriteCsv(const char *path, std::string *error);
