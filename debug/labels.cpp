// Assembler labels from 64tass label files: the two line forms, the tables by name and by
// address, address arguments, and disassembly with names in place of operand addresses.
#include "labels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "Debug.h"
#include "hexnum.h"
#include "monitor.h"

namespace {
// One label as read: its name, its value when that is an address, and how the file wrote it.
struct Label {
    std::string name;
    int64_t value;    // -1 when the value is no number from 0 to 0xFFFF
    std::string text; // the value as written, for a refused argument's message
    bool decimal;     // written as a decimal number (a constant rather than a location)
    bool located;     // in the --vice-labels form, which holds only labels of code and data
};
} // namespace

static std::map<std::string, Label> ByName;
static std::map<uint16_t, std::vector<std::string>> ByAddr; // names in LabelAt's order
static int FilesRead; // label files (or texts) read since the last LabelsClear

// ---- Reading ----

static bool is_name_byte(unsigned char c) {
    return isalnum(c) || c == '_' || c == '.' || c == ':' || c >= 0x80;
}

// The name as the source spells it: the vice form separates scopes with ':'.
static std::string source_name(std::string name) {
    std::replace(name.begin(), name.end(), ':', '.');
    return name;
}

// LabelsShown with a bound of max bytes.
static std::string shown_up_to(const std::string &text, size_t max) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < max; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        out += c < 0x20 || c == 0x7F ? std::string(hex) : std::string(1, static_cast<char>(c));
    }
    if (text.size() > max) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string LabelsShown(const std::string &text) { return shown_up_to(text, LabelsShownMax); }
std::string LabelsShownLong(const std::string &text) { return shown_up_to(text, 256); }

static std::string shown(const std::string &text) { return LabelsShown(text); }

static bool valid_name(const std::string &name) {
    if (name.empty() || isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_name_byte(static_cast<unsigned char>(c)); });
}

// A number of digits in base 16 or 10; -1 when text is not one or exceeds 32 bits.
static int64_t parse_number(const std::string &text, int base) {
    if (text.empty() || text.size() > 10) return -1;
    if (base == 16) {
        uint64_t h;
        if (!ReadHex(text.data(), text.size(), HexRulesLabelValue, &h)) return -1;
        return h > 0xFFFFFFFFu ? -1 : static_cast<int64_t>(h);
    }
    int64_t v = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) return -1;
        v = v * 10 + (c - '0');
    }
    return v > 0xFFFFFFFFll ? -1 : v;
}

// The value of "name = value": $hex and decimal numbers are kept when they fit 16 bits; any
// other value the assembler can write (text, lists, truth values, floats, negatives) names
// no address.
static Label normal_label(const std::string &name, const std::string &value) {
    Label l{source_name(name), -1, value, false, false};
    if (value[0] == '$') {
        l.value = parse_number(value.substr(1), 16);
    } else if (isdigit(static_cast<unsigned char>(value[0]))) {
        l.value = parse_number(value, 10);
        l.decimal = true;
    }
    if (l.value > 0xFFFF) l.value = -1;
    return l;
}

static std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// "al [C:]hex .name"; "" on success, else what is wrong.
static std::string read_vice_line(const std::string &line, Label *out) {
    size_t at = line.find_first_not_of(" \t", 2);
    size_t end = at == std::string::npos ? at : line.find_first_of(" \t", at);
    if (end == std::string::npos) return "expected 'al ADDRESS .name'";
    std::string addr = line.substr(at, end - at);
    if (addr.size() > 2 && (addr[0] == 'C' || addr[0] == 'c') && addr[1] == ':') addr.erase(0, 2);
    int64_t v = parse_number(addr, 16);
    if (v < 0) return "'" + shown(addr) + "' is not a hexadecimal address";
    std::string name = trim(line.substr(end));
    if (name.size() < 2 || name[0] != '.') return "expected '.name' after the address";
    name.erase(0, 1);
    if (!valid_name(name)) return "'" + shown(name) + "' is not a label name";
    *out = {source_name(name), v > 0xFFFF ? -1 : v, "$" + addr, false, true};
    return "";
}

// "name<blanks>= value"; "" on success, else what is wrong.
static std::string read_normal_line(const std::string &line, Label *out) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return "expected 'name = value' or 'al ADDRESS .name'";
    std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (!valid_name(name)) return "'" + shown(name) + "' is not a label name";
    if (value.empty()) return "no value after '='";
    *out = normal_label(name, value);
    return "";
}

// The labels of one line; false with *what when the line is neither form. Blank lines and
// ';' comments hold none.
static bool read_line(std::string line, std::vector<Label> *labels, std::string *what) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') return true;
    Label l;
    bool vice = t.size() > 3 && t.compare(0, 2, "al") == 0 && (t[2] == ' ' || t[2] == '\t');
    *what = vice ? read_vice_line(t, &l) : read_normal_line(t, &l);
    if (!what->empty()) return false;
    labels->push_back(l);
    return true;
}

// LabelAt's preference among names for one address: names a --vice-labels file holds (labels of
// code and data, where a -l file holds constants too, such as the include's PAD_FIRE beside a
// zero-page variable at $80), then locations before decimal constants, outer scopes before
// inner ones, then by spelling, so the choice does not depend on the order of the files or of
// their lines. Each name's key is worked out once before a sort, so that sorting thousands of
// names at one address looks nothing up.
struct NameOrder {
    bool vice, hex;
    long depth;
    const std::string *name;
    bool operator<(const NameOrder &o) const {
        if (vice != o.vice) return vice;
        if (hex != o.hex) return hex;
        if (depth != o.depth) return depth < o.depth;
        return *name < *o.name;
    }
};

static void sort_names(std::vector<std::string> &names) {
    std::vector<NameOrder> keys;
    keys.reserve(names.size());
    for (const std::string &n : names) {
        const Label &l = ByName.at(n);
        keys.push_back({l.located, !l.decimal, std::count(n.begin(), n.end(), '.'), &n});
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const NameOrder &k : keys)
        sorted.push_back(*k.name);
    names.swap(sorted);
}

static void forget_address(const Label &l) {
    if (l.value < 0) return;
    auto &names = ByAddr[static_cast<uint16_t>(l.value)];
    names.erase(std::remove(names.begin(), names.end(), l.name), names.end());
    if (names.empty()) ByAddr.erase(static_cast<uint16_t>(l.value));
}

// A name read again takes its latest value, as a later file overrides an earlier one. The
// address's names are put in order once the whole file is added (sort_names).
static void add_label(Label l, std::vector<uint16_t> *touched) {
    auto old = ByName.find(l.name);
    if (old != ByName.end()) {
        // The other form's line for the same label says it is a location too.
        l.located |= old->second.located && old->second.value == l.value;
        forget_address(old->second);
    }
    ByName[l.name] = l;
    if (l.value < 0) return;
    ByAddr[static_cast<uint16_t>(l.value)].push_back(l.name);
    touched->push_back(static_cast<uint16_t>(l.value));
}

// Adds the labels of a file, then orders the names of each address it touched once.
static void add_labels(const std::vector<Label> &labels) {
    std::vector<uint16_t> touched;
    for (const Label &l : labels)
        add_label(l, &touched);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (uint16_t a : touched) {
        auto it = ByAddr.find(a);
        if (it != ByAddr.end()) sort_names(it->second);
    }
    FilesRead++;
}

// Every line of in, added only when all of them are labels or blank; name is the file's name
// for the messages.
static bool read_stream(std::istream &in, const char *name, std::string *error) {
    std::vector<Label> labels;
    std::string line, what;
    for (int number = 1; std::getline(in, line); number++) {
        if (!read_line(line, &labels, &what)) {
            *error = std::string(name) + ":" + std::to_string(number) + ": " + what;
            return false;
        }
    }
    if (in.bad()) {
        *error = std::string("cannot read ") + name;
        return false;
    }
    add_labels(labels);
    return true;
}

bool LabelsRead(const char *path, std::string *error) {
    struct stat st;
    std::ifstream in;
    bool folder = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    if (!folder) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        int err = errno;
        *error = std::string("cannot read ") + path + ": " +
                 (folder ? "it is a directory" : strerror(err));
        return false;
    }
    return read_stream(in, path, error);
}

bool LabelsReadText(const std::string &text, const char *name, std::string *error) {
    std::istringstream in(text);
    return read_stream(in, name, error);
}

void LabelsClear() {
    ByName.clear();
    ByAddr.clear();
    FilesRead = 0;
}

bool LabelsGiven() { return FilesRead > 0; }

// ---- Looking up ----

static std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The label of a name as written, or else the only one that matches without regard to case.
static const Label *find_label(const std::string &name) {
    std::string n = source_name(name);
    auto it = ByName.find(n);
    if (it != ByName.end()) return &it->second;
    const Label *found = nullptr;
    std::string want = lower(n);
    for (const auto &entry : ByName) {
        if (lower(entry.first) != want) continue;
        if (found) return nullptr;
        found = &entry.second;
    }
    return found;
}

int32_t LabelValue(const std::string &name) {
    const Label *l = find_label(name);
    return l ? static_cast<int32_t>(l->value) : -1;
}

const std::string *LabelsAt(uint16_t addr, int *count) {
    auto it = ByAddr.find(addr);
    *count = it == ByAddr.end() ? 0 : static_cast<int>(it->second.size());
    return *count ? it->second.data() : nullptr;
}

const char *LabelAt(uint16_t addr) {
    int n;
    const std::string *names = LabelsAt(addr, &n);
    return n ? names[0].c_str() : nullptr;
}

// A hexadecimal address after its prefix; -1 when the digits are none, not hex, or too many.
static int32_t hex_address(const std::string &digits) {
    uint64_t v;
    if (!ReadHex(digits.data(), digits.size(), HexRulesLabelAddress, &v)) return -1;
    return v > 0xFFFF ? -1 : static_cast<int32_t>(v);
}

// Why a name gives no address: no label file was read, the name is not in them, or its value
// is no address.
static std::string label_error(const std::string &name, const Label *l) {
    if (l)
        return "label '" + shown(name) + "' is " + shown(l->text) +
               ", not an address from 0000 to FFFF";
    if (!LabelsGiven())
        return "'" + shown(name) + "' is a label name, but no label file was given (--labels FILE)";
    return "unknown label '" + shown(name) + "'";
}

int32_t LabelsLookup(const std::string &name, std::string *error) {
    const Label *l = find_label(name);
    if (l && l->value >= 0) return static_cast<int32_t>(l->value);
    *error = label_error(name, l);
    return -1;
}

int32_t LabelsParseAddress(const std::string &text, std::string *error) {
    if (text.empty()) {
        *error = "an empty address";
        return -1;
    }
    bool dollar = text[0] == '$',
         zero_x = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!dollar && !zero_x) {
        if (const Label *l = find_label(text)) {
            if (l->value >= 0) return static_cast<int32_t>(l->value);
            *error = label_error(text, l);
            return -1;
        }
    }
    std::string digits = text.substr(dollar ? 1 : zero_x ? 2 : 0);
    bool hex = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return isxdigit(static_cast<unsigned char>(c));
    });
    int32_t v = hex ? hex_address(digits) : -1;
    if (v >= 0) return v;
    if (hex)
        *error = "address '" + shown(text) + "' is beyond FFFF";
    else if (!dollar && !zero_x && valid_name(text))
        *error = label_error(text, nullptr);
    else
        *error = "'" + shown(text) + "' is neither a label nor a hexadecimal address";
    return -1;
}

// ---- Names near an address ----

// The parts of the memory map, each from its first address to the next one's: work RAM and its
// three mirrors, the PIA, the VDP's read and write ports, the cartridge's two windows, the
// empty range and the boot ROM. An address is shown as name+offset only from a label in its
// own part, so that a name in the cartridge never names work RAM or a port.
constexpr uint16_t PartStarts[] = {0x0000, 0x0400, 0x0800, 0x0C00, 0x1000, 0x2000,
                                   0x3000, 0x4000, 0x8000, 0xC000, 0xF800};

static long part_of(uint16_t addr) {
    return std::upper_bound(std::begin(PartStarts), std::end(PartStarts), addr) -
           std::begin(PartStarts);
}

std::string LabelNear(uint16_t addr) {
    if (const char *exact = LabelAt(addr)) return exact;
    // The nearest address below with a label of code or data.
    for (auto it = ByAddr.lower_bound(addr); it != ByAddr.begin();) {
        --it;
        if (part_of(it->first) != part_of(addr) || addr - it->first > LabelNearMax) return "";
        // Names are in LabelAt's order: a label of code or data comes first where there is one.
        const std::string &name = it->second.front();
        if (ByName.at(name).located) return name + "+" + std::to_string(addr - it->first);
    }
    return "";
}

// ---- Disassembly ----

// Whether an addressing mode's operand names an address (not an immediate byte or nothing).
static bool operand_is_address(uint8_t mode) {
    return mode != ModeAcc && mode != ModeImp && mode != ModeImm && mode != ModeBad;
}

// The operand address of the instruction at addr, for a mode whose operand is one.
static uint16_t operand_address(uint16_t addr, uint8_t mode) {
    uint8_t lo = PeekZenbo(static_cast<uint16_t>(addr + 1));
    if (mode == ModeRel) return static_cast<uint16_t>(addr + 2 + static_cast<int8_t>(lo));
    bool word = mode == ModeAbs || mode == ModeAbsX || mode == ModeAbsY || mode == ModeInd;
    return word ? static_cast<uint16_t>(lo | PeekZenbo(static_cast<uint16_t>(addr + 2)) << 8) : lo;
}

std::string LabelsDisasm(uint16_t addr, int *length) {
    char text[64];
    *length = DAsmRead(text, addr, PeekZenbo);
    std::string line = text;
    uint8_t mode = ad[PeekZenbo(addr)][1];
    if (!operand_is_address(mode)) return line;
    std::string name = LabelNear(operand_address(addr, mode));
    size_t at = line.find('$');
    if (name.empty() || at == std::string::npos) return line;
    size_t end = line.find_first_not_of("0123456789ABCDEF", at + 1);
    line.replace(at, (end == std::string::npos ? line.size() : end) - at, name);
    return line;
}
