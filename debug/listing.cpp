// 64tass listings: the rows of code and data by address and by source line, with the source
// files found on disk to place the rows that carry no line number.
#include "listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

namespace {
// One source file the listing names.
struct SourceFile {
    std::string listed; // as the listing names it
    std::string path;   // where it was found, or beside the listing when nowhere
    bool found;
    bool loaded; // lines read (once, when a row without a number needs them)
    std::vector<std::string> lines;
    // The lines of each text, in order, from 1: a row's text is looked up, not searched for
    // line by line, so that rows whose text is not there cost no walk through the file.
    std::unordered_map<std::string, std::vector<int>> byText;
    int cursor; // the line placed last, from 1; text search goes on after it
};

// One row of code or data.
struct Row {
    ListingPlace place;
    uint8_t length; // its bytes
    bool code;
};
} // namespace

static std::vector<SourceFile> Files;
static std::map<uint16_t, Row> ByAddr;                                 // index = first address
static std::map<std::pair<int, int>, std::vector<uint16_t>> CodeLines; // (file, line) -> code

// ---- Files ----

// A source file is read whole; one beyond this is no assembler source (or no file at all,
// such as the kernel's memory image under /proc) and is not read.
constexpr off_t MaxSourceBytes = 16 << 20;

static bool is_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxSourceBytes;
}

static std::string join(const std::string &dir, const std::string &name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A path in a canonical form, for comparing; the path itself when it cannot be resolved.
static std::string canonical(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

static void find_file(SourceFile *f, const std::string &base,
                      const std::vector<std::string> &dirs) {
    std::vector<std::string> tries;
    if (!f->listed.empty() && f->listed[0] == '/') {
        tries.push_back(f->listed);
    } else {
        tries.push_back(join(base, f->listed));
        tries.push_back(f->listed);
        for (const std::string &d : dirs)
            tries.push_back(join(d, f->listed));
    }
    for (const std::string &t : tries)
        if (is_file(t)) {
            f->path = canonical(t);
            f->found = true;
            return;
        }
    f->path = tries.front();
    f->found = false;
}

static std::string rstrip(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.pop_back();
    return s;
}

static void load_lines(SourceFile *f) {
    f->loaded = true;
    if (!f->found) return;
    std::ifstream in(f->path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        f->lines.push_back(rstrip(line));
        f->byText[f->lines.back()].push_back(static_cast<int>(f->lines.size()));
    }
}

// ---- Rows ----

// The parts of one listing row that the reader uses.
struct RowText {
    std::string number; // the first column ("12", "12:3" or empty)
    char kind;          // '.' code, '>' data
    long addr;
    int length;
    std::string source;
};

// The source text of a row: what stands from visual column col on, with tabs every 8
// columns, as the assembler aligns its columns; after the next tab where a field overflows.
static std::string source_from(const std::string &row, size_t from, int col, int want) {
    for (size_t i = from; i < row.size(); i++) {
        if (row[i] == '\t') {
            col = (col / 8 + 1) * 8;
            if (col >= want) return row.substr(i + 1);
        } else if (++col > want) {
            size_t tab = row.find('\t', i);
            return tab == std::string::npos ? std::string() : row.substr(tab + 1);
        }
    }
    return std::string();
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits a row of code or data; false for any other row (headers, comments, blank lines).
// numbered: the listing has the line-number column first.
static bool split_row(const std::string &row, bool numbered, RowText *out) {
    size_t at = 0;
    out->number.clear();
    if (numbered) {
        at = row.find('\t');
        if (at == std::string::npos) return false;
        out->number = row.substr(0, at);
        at++;
    }
    if (at >= row.size() || (row[at] != '.' && row[at] != '>')) return false;
    out->kind = row[at++];
    long addr = 0;
    int digits = 0;
    for (; at < row.size() && hex_digit(row[at]) >= 0 && digits < 8; at++, digits++)
        addr = addr * 16 + hex_digit(row[at]);
    if (digits == 0 || at >= row.size() || row[at] != '\t') return false;
    out->addr = addr;
    // The bytes: pairs of hex digits with blanks between them.
    size_t bytes = ++at;
    int length = 0;
    while (at + 1 < row.size() && hex_digit(row[at]) >= 0 && hex_digit(row[at + 1]) >= 0) {
        length++;
        at += 2;
        if (at < row.size() && row[at] == ' ') at++;
    }
    out->length = length;
    int start_col = numbered ? 16 : 8; // where the bytes begin
    out->source =
        rstrip(source_from(row, at, start_col + static_cast<int>(at - bytes), numbered ? 48 : 40));
    return true;
}

// ---- Reading ----

// What the reader knows while it walks the rows.
struct Walk {
    bool numbered = false;
    std::map<int, int> byNumber; // the listing's file number -> index into Files
    int current = -1;            // the file the latest header names
    int numberedFile = -1;       // the file a bare line number belongs to
    std::string base;
    const std::vector<std::string> *dirs;
};

static int file_index(Walk *w, const std::string &name) {
    for (size_t i = 0; i < Files.size(); i++)
        if (Files[i].listed == name) return static_cast<int>(i);
    SourceFile f{name, "", false, false, {}, {}, 0};
    find_file(&f, w->base, *w->dirs);
    Files.push_back(f);
    return static_cast<int>(Files.size() - 1);
}

// A header row: ";******  Processing input file: NAME", "Processing file: NAME" or "Return to
// file: NAME", after ":N\t" with line numbers on. true when the row was one.
static bool read_header(const std::string &row, Walk *w) {
    size_t star = row.find(";******  ");
    if (star == std::string::npos) return false;
    static const char *const kinds[] = {
        "Processing input file: ", "Processing file: ", "Return to file: "};
    for (const char *k : kinds) {
        size_t at = row.find(k, star);
        if (at == std::string::npos) continue;
        int index = file_index(w, rstrip(row.substr(at + strlen(k))));
        w->current = w->numberedFile = index;
        if (row[0] == ':') w->byNumber[atoi(row.c_str() + 1)] = index;
        return true;
    }
    return true; // another header (the end of the listing)
}

// The line of a row without a number: its text found in the current file after the line placed
// last (rows come in the source's order; the rows that continue a line carry no text); 0 when
// it is not there.
static int place_by_text(SourceFile *f, const std::string &source) {
    if (!f->loaded) load_lines(f);
    if (source.empty()) return 0;
    auto it = f->byText.find(source);
    if (it == f->byText.end()) return 0;
    auto after = std::upper_bound(it->second.begin(), it->second.end(), f->cursor);
    return after == it->second.end() ? 0 : *after;
}

// The place of a row, or file -1 when it cannot be placed.
static ListingPlace place_row(const RowText &r, Walk *w) {
    ListingPlace p{-1, 0};
    if (!r.number.empty()) {
        char *end;
        long line = strtol(r.number.c_str(), &end, 10);
        if (*end == ':') {
            auto it = w->byNumber.find(atoi(end + 1));
            if (it == w->byNumber.end()) return p;
            w->numberedFile = it->second;
        } else if (*end != '\0') {
            return p;
        }
        if (w->numberedFile < 0 || line < 1 || line > INT_MAX) return p;
        p = {w->numberedFile, static_cast<int>(line)};
    } else if (w->current >= 0) {
        p = {w->current, place_by_text(&Files[w->current], r.source)};
        if (p.line == 0) p.file = -1;
    }
    if (p.file >= 0 && p.line > Files[p.file].cursor) Files[p.file].cursor = p.line;
    return p;
}

// A later row for an address replaces the earlier one (code assembled over code or data), so
// the earlier one's line no longer holds code there.
static void forget_row(uint16_t addr) {
    auto old = ByAddr.find(addr);
    if (old == ByAddr.end() || !old->second.code) return;
    auto line = CodeLines.find({old->second.place.file, old->second.place.line});
    std::vector<uint16_t> &addrs = line->second;
    addrs.erase(std::remove(addrs.begin(), addrs.end(), addr), addrs.end());
    if (addrs.empty()) CodeLines.erase(line);
}

static void add_row(const RowText &r, ListingPlace p) {
    if (r.addr > 0xFFFF || p.file < 0) return;
    uint16_t addr = static_cast<uint16_t>(r.addr);
    bool code = r.kind == '.';
    forget_row(addr);
    ByAddr[addr] = {p, static_cast<uint8_t>(r.length > 255 ? 255 : r.length), code};
    if (code) CodeLines[{p.file, p.line}].push_back(addr);
}

bool ListingReadText(const std::string &text, const char *name, const std::string &base,
                     const std::vector<std::string> &dirs, std::string *error) {
    ListingClear();
    std::istringstream in(text);
    std::string row;
    Walk w;
    w.base = base;
    w.dirs = &dirs;
    bool seen_columns = false;
    while (std::getline(in, row)) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.rfind(";Line\t;Offset", 0) == 0 || row.rfind(";Offset", 0) == 0) {
            w.numbered = row[1] == 'L';
            seen_columns = true;
            continue;
        }
        if (!seen_columns || read_header(row, &w)) continue;
        RowText r;
        if (!split_row(row, w.numbered, &r)) continue;
        add_row(r, place_row(r, &w));
    }
    if (!seen_columns) {
        ListingClear();
        *error = std::string(name) + ": not a 64tass listing (no ';Offset' column line)";
        return false;
    }
    return true;
}

bool ListingRead(const char *path, const std::vector<std::string> &dirs, std::string *error) {
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = std::string("cannot read ") + path + ": it is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        *error = std::string("cannot read ") + path + ": " + strerror(errno);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string p = path;
    size_t slash = p.rfind('/');
    std::string base = slash == std::string::npos ? std::string() : p.substr(0, slash);
    return ListingReadText(text.str(), path, base, dirs, error);
}

void ListingClear() {
    Files.clear();
    ByAddr.clear();
    CodeLines.clear();
}

// ---- Looking up ----

int ListingFileCount() { return static_cast<int>(Files.size()); }
const std::string &ListingFile(int file) { return Files[file].path; }
bool ListingFileFound(int file) { return Files[file].found; }

static bool ends_with(const std::string &s, const std::string &tail) {
    if (tail.size() > s.size()) return false;
    if (s.compare(s.size() - tail.size(), tail.size(), tail) != 0) return false;
    return s.size() == tail.size() || s[s.size() - tail.size() - 1] == '/';
}

int ListingFindFile(const std::string &path) {
    std::string want = canonical(path);
    for (size_t i = 0; i < Files.size(); i++)
        if (Files[i].found && Files[i].path == want) return static_cast<int>(i);
    for (size_t i = 0; i < Files.size(); i++)
        if (ends_with(want, Files[i].listed) || ends_with(path, Files[i].listed))
            return static_cast<int>(i);
    return -1;
}

bool ListingAt(uint16_t addr, ListingPlace *out) {
    auto it = ByAddr.find(addr);
    if (it == ByAddr.end()) return false;
    *out = it->second.place;
    return true;
}

bool ListingCovering(uint16_t addr, ListingPlace *out, uint16_t *start) {
    auto it = ByAddr.upper_bound(addr);
    if (it == ByAddr.begin()) return false;
    --it;
    if (addr - it->first >= (it->second.length ? it->second.length : 1)) return false;
    *out = it->second.place;
    *start = it->first;
    return true;
}

bool ListingIsCode(uint16_t addr) {
    auto it = ByAddr.find(addr);
    return it != ByAddr.end() && it->second.code;
}

std::vector<uint16_t> ListingCodeFrom(int file, int line, int *actual) {
    auto it = CodeLines.lower_bound({file, line});
    if (it == CodeLines.end() || it->first.first != file) return {};
    *actual = it->first.second;
    return it->second;
}
