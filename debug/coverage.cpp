// Code coverage: per-address counts from the monitor, the instruction rows of the assembler's
// listing (as the listing reader places them), and the lcov and CSV writers.
#include "coverage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "labels.h"
#include "listing.h"
#include "machine.h"
#include "monitor.h"
#include "opinfo.h"
#include "outfile.h"

namespace {

// Counted by the CPU core itself, into its own counters (InspectSetCounting), so that no callback
// runs per instruction or access.
const Inspect6502 &Counts = Tables6502;
bool On;

// The cartridge's range: its second 16 KB at $4000 and its first at $8000.
constexpr uint16_t CartFirst = 0x4000, CartLast = 0xBFFF;
constexpr uint16_t CartStartWord = 0xBFFC, CartIrqWord = 0xBFFE;

// ---- The listing ----

// One instruction row of the listing (debug/listing.h reads it).
struct Listed {
    uint16_t addr;
    int file; // index into Files
    int line; // from 1
};

std::vector<std::string> Files; // index = the listing reader's file index
std::vector<Listed> Listing;    // by address
bool HaveListing;

std::string name_of(uint16_t addr) {
    if (const char *label = LabelAt(addr)) return label;
    char text[8];
    snprintf(text, sizeof text, "$%04X", addr);
    return text;
}

bool in_cart(uint32_t addr) { return addr >= CartFirst && addr <= CartLast; }

uint16_t word_at(uint16_t addr) { return PeekZenbo(addr) | PeekZenbo(addr + 1) << 8; }

// Instruction addresses of the cartridge found by following its code from the entry words and
// from every instruction that ran: fall-through, branch, JSR and JMP targets, to an RTS, RTI,
// BRK, indirect jump or unrecognised opcode.
std::vector<bool> cart_instructions() {
    std::vector<bool> code(0x10000, false);
    std::vector<uint32_t> todo{word_at(CartStartWord), word_at(CartIrqWord)};
    for (uint32_t a = CartFirst; a <= CartLast; a++)
        if (Counts.execs[a]) todo.push_back(a);
    while (!todo.empty()) {
        uint32_t a = todo.back();
        todo.pop_back();
        while (in_cart(a) && !code[a]) {
            uint8_t op = RAM[a];
            if (!opinfo::Known(op)) break;
            code[a] = true;
            uint16_t operand = RAM[(a + 1) & 0xFFFF] | RAM[(a + 2) & 0xFFFF] << 8;
            opinfo::Mode mode = opinfo::ModeOf(op);
            if (mode == opinfo::Rel)
                todo.push_back(static_cast<uint16_t>(a + 2 + static_cast<int8_t>(operand & 0xFF)));
            if (op == opinfo::OP_JSR || op == opinfo::OP_JMP) todo.push_back(operand);
            if (op == opinfo::OP_JMP || op == opinfo::OP_RTS || op == opinfo::OP_RTI ||
                op == opinfo::OP_BRK || mode == opinfo::Ind)
                break;
            a += opinfo::Length(op);
        }
    }
    return code;
}

// Whole or not at all, through a temporary file (debug/outfile.h).
bool write_text(const char *path, const std::string &text, std::string *error) {
    return OutFileWriteAll(path, text.data(), text.size(), error);
}

} // namespace

bool CoverageOn() { return On; }

void CoverageStart() {
    CoverageStop();
    memset(Tables6502.execs, 0, sizeof Tables6502.execs);
    memset(Tables6502.reads, 0, sizeof Tables6502.reads);
    memset(Tables6502.writes, 0, sizeof Tables6502.writes);
    InspectSetCounting(true);
    On = true;
}

void CoverageStop() {
    if (On) InspectSetCounting(false);
    On = false;
}

uint64_t CoverageExecuted(uint16_t addr) { return Counts.execs[addr]; }
uint64_t CoverageRead(uint16_t addr) { return Counts.reads[addr]; }
uint64_t CoverageWritten(uint16_t addr) { return Counts.writes[addr]; }

void CoverageClearListing() {
    Files.clear();
    Listing.clear();
    HaveListing = false;
}

bool CoverageHasListing() { return HaveListing; }

bool CoverageReadListing(const char *path, std::string *error, std::string *warnings) {
    CoverageClearListing();
    if (!ListingRead(path, {}, error)) return false;
    for (int f = 0; f < ListingFileCount(); f++) {
        Files.push_back(ListingFile(f));
        if (!ListingFileFound(f))
            *warnings +=
                "cannot find '" + ListingFile(f) +
                "', which the listing names: its rows without a line number are left out\n";
    }
    for (uint32_t a = 0; a <= 0xFFFF; a++) {
        ListingPlace p;
        if (ListingIsCode(static_cast<uint16_t>(a)) && ListingAt(static_cast<uint16_t>(a), &p) &&
            p.line >= 1)
            Listing.push_back({static_cast<uint16_t>(a), p.file, p.line});
    }
    ListingClear();
    HaveListing = true;
    return true;
}

std::vector<CoverageLine> CoverageLines() {
    std::map<std::pair<int, int>, uint64_t> hits;
    for (const Listed &l : Listing)
        if (l.line) hits[{l.file, l.line}] += Counts.execs[l.addr];
    std::vector<CoverageLine> lines;
    for (const auto &[at, count] : hits)
        lines.push_back({Files[at.first], at.second, count});
    std::stable_sort(lines.begin(), lines.end(), [](const CoverageLine &a, const CoverageLine &b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    return lines;
}

CoverageSummary CoverageSummarize() {
    CoverageSummary s{0, 0, 100.0, HaveListing};
    if (HaveListing) {
        std::map<std::pair<int, int>, bool> lines;
        for (const Listed &l : Listing)
            if (l.line && in_cart(l.addr)) lines[{l.file, l.line}] |= Counts.execs[l.addr] != 0;
        for (const auto &[at, hit] : lines) {
            s.found++;
            s.hit += hit;
        }
    } else {
        std::vector<bool> code = cart_instructions();
        for (uint32_t a = CartFirst; a <= CartLast; a++)
            if (code[a]) {
                s.found++;
                s.hit += Counts.execs[a] != 0;
            }
    }
    if (s.found) s.percent = 100.0 * s.hit / s.found;
    return s;
}

bool CoverageWriteLcov(const char *path, std::string *error) {
    // Routines: the JSR targets and the entry words that the listing holds as instructions; a
    // routine's count is the JSRs to it that ran, an entry's the starts of its first instruction.
    std::map<uint16_t, const Listed *> at;
    for (const Listed &l : Listing)
        if (l.line) at.emplace(l.addr, &l);
    std::map<uint16_t, uint64_t> calls;
    for (const Listed &l : Listing)
        if (RAM[l.addr] == opinfo::OP_JSR)
            calls[RAM[(l.addr + 1) & 0xFFFF] | RAM[(l.addr + 2) & 0xFFFF] << 8] +=
                Counts.execs[l.addr];
    for (uint16_t entry : {word_at(CartStartWord), word_at(CartIrqWord)})
        if (at.count(entry) && !calls.count(entry)) calls[entry] = Counts.execs[entry];
    std::ostringstream out;
    std::vector<CoverageLine> lines = CoverageLines();
    for (size_t i = 0; i < lines.size();) {
        const std::string &file = lines[i].file;
        out << "TN:\nSF:" << file << "\n";
        std::set<std::string> named;
        std::vector<std::pair<std::string, uint64_t>> fns;
        for (const auto &[addr, count] : calls) {
            auto it = at.find(addr);
            if (it == at.end() || Files[it->second->file] != file) continue;
            std::string name = name_of(addr);
            if (!named.insert(name).second) continue;
            out << "FN:" << it->second->line << "," << name << "\n";
            fns.push_back({name, count});
        }
        uint32_t fnHit = 0;
        for (const auto &[name, count] : fns) {
            out << "FNDA:" << count << "," << name << "\n";
            fnHit += count != 0;
        }
        out << "FNF:" << fns.size() << "\nFNH:" << fnHit << "\n";
        uint32_t found = 0, hit = 0;
        for (; i < lines.size() && lines[i].file == file; i++) {
            out << "DA:" << lines[i].line << "," << lines[i].hits << "\n";
            found++;
            hit += lines[i].hits != 0;
        }
        out << "LF:" << found << "\nLH:" << hit << "\nend_of_record\n";
    }
    return write_text(path, out.str(), error);
}

bool CoverageWriteCsv(const char *path, std::string *error) {
    std::ostringstream out;
    out << "address,label,executed,read,written\n";
    for (uint32_t a = 0; a <= 0xFFFF; a++) {
        if (!Counts.execs[a] && !Counts.reads[a] && !Counts.writes[a]) continue;
        char addr[8];
        snprintf(addr, sizeof addr, "$%04X", a);
        const char *label = LabelAt(static_cast<uint16_t>(a));
        out << addr << "," << (label ? label : "") << "," << Counts.execs[a] << ","
            << Counts.reads[a] << "," << Counts.writes[a] << "\n";
    }
    return write_text(path, out.str(), error);
}
