// Code coverage: per-address counts from the monitor, the assembler's listing read into source
// lines, and the lcov and CSV writers.
#include "coverage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "labels.h"
#include "machine.h"
#include "monitor.h"
#include "opinfo.h"

namespace {

uint64_t Exec[0x10000], Reads[0x10000], Writes[0x10000]; // index = address
int StepHandle, ReadHandle, WriteHandle;                 // the monitor's handles while on

// The cartridge's range: its second 16 KB at $4000 and its first at $8000.
constexpr uint16_t CartFirst = 0x4000, CartLast = 0xBFFF;
constexpr uint16_t CartStartWord = 0xBFFC, CartIrqWord = 0xBFFE;

// ---- The listing ----

struct Listed {
    uint16_t addr;
    uint8_t length;
    uint8_t bytes[3];
    int file; // index into Files
    int line; // from 1; 0 while unknown
};

std::vector<std::string> Files; // index = the listing's file number
std::vector<Listed> Listing;
bool HaveListing;

void on_step(M6502 *R, void *) { Exec[R->PC]++; }
void on_read(uint16_t addr, uint8_t, uint16_t, void *) { Reads[addr]++; }
void on_write(uint16_t addr, uint8_t, uint16_t, void *) { Writes[addr]++; }

// The listing's columns, by the tab stops of 8 its tabs align to: line number, offset, bytes,
// monitor (the disassembly) and source.
constexpr int ColOffset = 8, ColHex = 16, ColMonitor = 32, ColSource = 48;

struct Fields {
    std::string number, offset, hex, monitor, source;
};

Fields split_fields(const std::string &text) {
    Fields f;
    int col = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\t') {
            col = (col / 8 + 1) * 8;
            i++;
            continue;
        }
        int start = col;
        if (start >= ColSource) {
            f.source = text.substr(i);
            break;
        }
        size_t end = text.find('\t', i);
        if (end == std::string::npos) end = text.size();
        std::string field = text.substr(i, end - i);
        col += static_cast<int>(field.size());
        i = end;
        std::string *dest = start < ColOffset    ? &f.number
                            : start < ColHex     ? &f.offset
                            : start < ColMonitor ? &f.hex
                                                 : &f.monitor;
        *dest = field;
    }
    return f;
}

// A source line with its runs of blanks made one space and its ends trimmed, so that the
// listing's copy of a line and the file's compare alike.
std::string squeezed(const std::string &text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

bool is_file(const std::string &path) {
    FILE *f = fopen(path.c_str(), "r");
    if (f) fclose(f);
    return f != nullptr;
}

// Where a file the listing names is: as named, else beside the listing; absolute when found.
std::string resolve(const std::string &name, const std::string &listingDir) {
    std::string path = name;
    if (!is_file(path) && name[0] != '/' && is_file(listingDir + "/" + name))
        path = listingDir + "/" + name;
    char full[PATH_MAX];
    if (is_file(path) && realpath(path.c_str(), full)) return full;
    return path;
}

// The unnumbered lines of file f found by their text in the file, in order: each is looked for
// from the line after the last one found, and from the top when it is not there (a macro body
// defined earlier). false when the file cannot be read.
bool number_by_text(int f, const std::vector<std::string> &texts, std::vector<size_t> &which) {
    std::ifstream in(Files[f]);
    if (!in) return false;
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(squeezed(l));
    size_t cursor = 0;
    for (size_t k = 0; k < which.size(); k++) {
        const std::string &want = texts[k];
        size_t found = lines.size();
        for (size_t n = cursor; n < lines.size() && found == lines.size(); n++)
            if (lines[n] == want) found = n;
        if (found < lines.size()) {
            cursor = found + 1;
        } else {
            for (size_t n = 0; n < cursor && found == lines.size(); n++)
                if (lines[n] == want) found = n;
        }
        if (found < lines.size()) Listing[which[k]].line = static_cast<int>(found + 1);
    }
    return true;
}

// A header line ":N\t;******  Processing input file: NAME" (or "Processing file", "Return to
// file"): the file number N and its name; -1 when the line is none.
int header(const std::string &text, std::string *name) {
    if (text.empty() || text[0] != ':') return -1;
    char *end;
    long n = strtol(text.c_str() + 1, &end, 10);
    size_t at = text.find("file: ");
    if (end == text.c_str() + 1 || n < 0 || n > 100000 || at == std::string::npos) return -1;
    *name = text.substr(at + 6);
    while (!name->empty() && (name->back() == '\r' || name->back() == ' '))
        name->pop_back();
    return static_cast<int>(n);
}

// The bytes of an instruction line ("a9 01"): 1 to 3 hexadecimal pairs; 0 when not so.
int hex_bytes(const std::string &hex, uint8_t *bytes) {
    std::istringstream in(hex);
    std::string pair;
    int n = 0;
    while (in >> pair) {
        if (n == 3 || pair.size() != 2 || !isxdigit(pair[0]) || !isxdigit(pair[1])) return 0;
        bytes[n++] = static_cast<uint8_t>(strtoul(pair.c_str(), nullptr, 16));
    }
    return n;
}

// Parses one instruction line's number field, "LINE" or "LINE:FILE"; false when malformed.
bool line_number(const std::string &field, int *line, int *file) {
    char *end;
    long n = strtol(field.c_str(), &end, 10);
    if (end == field.c_str() || n < 1 || n > INT_MAX) return false;
    *line = static_cast<int>(n);
    if (*end == ':') {
        char *fend;
        long f = strtol(end + 1, &fend, 10);
        if (fend == end + 1 || *fend || f < 0 || f > 100000) return false;
        *file = static_cast<int>(f);
        return true;
    }
    return *end == '\0';
}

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
        if (Exec[a]) todo.push_back(a);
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

bool write_text(const char *path, const std::string &text, std::string *error) {
    FILE *f = fopen(path, "w");
    if (!f) {
        *error = std::string("cannot write '") + path + "': " + strerror(errno);
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) *error = std::string("cannot write '") + path + "'";
    return ok;
}

} // namespace

bool CoverageOn() { return StepHandle != 0; }

void CoverageStart() {
    CoverageStop();
    memset(Exec, 0, sizeof Exec);
    memset(Reads, 0, sizeof Reads);
    memset(Writes, 0, sizeof Writes);
    StepHandle = InspectAddStep(on_step, nullptr);
    ReadHandle = InspectAdd(InspectRead, 0x0000, 0xFFFF, on_read, nullptr);
    WriteHandle = InspectAdd(InspectWrite, 0x0000, 0xFFFF, on_write, nullptr);
}

void CoverageStop() {
    if (StepHandle) InspectRemoveStep(StepHandle);
    if (ReadHandle) InspectRemove(ReadHandle);
    if (WriteHandle) InspectRemove(WriteHandle);
    StepHandle = ReadHandle = WriteHandle = 0;
}

uint64_t CoverageExecuted(uint16_t addr) { return Exec[addr]; }
uint64_t CoverageRead(uint16_t addr) { return Reads[addr]; }
uint64_t CoverageWritten(uint16_t addr) { return Writes[addr]; }

void CoverageClearListing() {
    Files.clear();
    Listing.clear();
    HaveListing = false;
}

bool CoverageHasListing() { return HaveListing; }

bool CoverageReadListing(const char *path, std::string *error, std::string *warnings) {
    CoverageClearListing();
    std::ifstream in(path);
    if (!in) {
        *error = std::string("cannot read '") + path + "': " + strerror(errno);
        return false;
    }
    std::string dir = path;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    std::vector<std::string> names;
    // Unnumbered lines, by file: their index in Listing and their text.
    std::map<int, std::vector<size_t>> unnumbered;
    std::map<int, std::vector<std::string>> unnumberedText;
    int file = 0, n = 0;
    bool sawHeader = false;
    for (std::string text; std::getline(in, text);) {
        n++;
        std::string name;
        int h = header(text, &name);
        if (h >= 0) {
            if (static_cast<size_t>(h) >= names.size()) names.resize(h + 1);
            names[h] = name;
            file = h;
            sawHeader = true;
            continue;
        }
        if (text.empty() || text[0] == ';') continue;
        Fields f = split_fields(text);
        if (f.offset.size() < 2 || f.offset[0] != '.' || f.hex.empty()) continue;
        Listed l{};
        int count = hex_bytes(f.hex, l.bytes);
        char *end;
        unsigned long addr = strtoul(f.offset.c_str() + 1, &end, 16);
        if (!count || *end || addr > 0xFFFF) {
            *error = std::string(path) + ":" + std::to_string(n) + ": not an instruction line";
            return false;
        }
        l.addr = static_cast<uint16_t>(addr);
        l.length = static_cast<uint8_t>(count);
        if (f.number.empty()) {
            file = 0; // the assembler leaves out the numbers of its input file's lines
            l.file = 0;
            unnumbered[0].push_back(Listing.size());
            unnumberedText[0].push_back(squeezed(f.source));
        } else if (!line_number(f.number, &l.line, &file)) {
            *error = std::string(path) + ":" + std::to_string(n) + ": bad line number '" +
                     f.number + "'";
            return false;
        } else {
            l.file = file;
        }
        Listing.push_back(l);
    }
    if (!sawHeader) {
        *error = std::string(path) + ": not a 64tass listing (-L FILE --line-numbers)";
        return false;
    }
    for (const Listed &l : Listing)
        if (static_cast<size_t>(l.file) >= names.size() || names[l.file].empty()) {
            *error = std::string(path) + ": a line of file " + std::to_string(l.file) +
                     ", which no header names";
            return false;
        }
    for (const std::string &name : names)
        Files.push_back(name.empty() ? name : resolve(name, dir));
    for (auto &[f, which] : unnumbered)
        if (!number_by_text(f, unnumberedText[f], which))
            *warnings += "cannot read '" + Files[f] +
                         "', which the listing names: " + std::to_string(which.size()) +
                         " of its lines are left out\n";
    HaveListing = true;
    return true;
}

std::vector<CoverageLine> CoverageLines() {
    std::map<std::pair<int, int>, uint64_t> hits;
    for (const Listed &l : Listing)
        if (l.line) hits[{l.file, l.line}] += Exec[l.addr];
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
            if (l.line && in_cart(l.addr)) lines[{l.file, l.line}] |= Exec[l.addr] != 0;
        for (const auto &[at, hit] : lines) {
            s.found++;
            s.hit += hit;
        }
    } else {
        std::vector<bool> code = cart_instructions();
        for (uint32_t a = CartFirst; a <= CartLast; a++)
            if (code[a]) {
                s.found++;
                s.hit += Exec[a] != 0;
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
        if (l.bytes[0] == opinfo::OP_JSR && l.length == 3)
            calls[l.bytes[1] | l.bytes[2] << 8] += Exec[l.addr];
    for (uint16_t entry : {word_at(CartStartWord), word_at(CartIrqWord)})
        if (at.count(entry) && !calls.count(entry)) calls[entry] = Exec[entry];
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
        if (!Exec[a] && !Reads[a] && !Writes[a]) continue;
        char addr[8];
        snprintf(addr, sizeof addr, "$%04X", a);
        const char *label = LabelAt(static_cast<uint16_t>(a));
        out << addr << "," << (label ? label : "") << "," << Exec[a] << "," << Reads[a] << ","
            << Writes[a] << "\n";
    }
    return write_text(path, out.str(), error);
}
