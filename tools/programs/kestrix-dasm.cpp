// kestrix-dasm: lists a ROM image as 6502 assembly with the debugger's own disassembler, one
// instruction a line with its address and bytes:
//
//     F800  A9 00     lda  #$00
//
// The file is loaded as one block at its load address (--org; by default 0xF800 for a
// 2048-byte boot ROM, else 0x8000 for a cartridge) into a 64 KB image of the address space
// filled with 0xFF, and read back through Rd6502 as the console's CPU would read it. The PIA
// and the VDP answer reads at 0x1000-0x2FFF instead of memory, so an image that would lie there
// is refused. A 32 KB cartridge is listed as one block from its load address, not in the
// halves the console maps at 0x8000 and 0x4000.
//
// An instruction that the end of the file cuts short is shown as data bytes and marked.
//
// With --labels FILE (64tass label files, either form, repeatable) each labelled address gets a
// line "name:" before its instruction, and an operand address that has a name shows the name:
//
//     loop:
//     8004  4C 04 80  jmp  loop
//
// Exit status: 0 after a listing; 2 for a bad argument; 1 when the file or a label file cannot
// be read or a label file holds a line of neither form.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxopts.hpp>
#include <string>

#include "Debug.h"
#include "labels.h"
#include "tool_common.h"
#include "zenbo.h"

const char *const Prog = "kestrix-dasm";

constexpr uint32_t BootSize = 0x800; // a boot ROM image, loaded at BootOrg
constexpr uint32_t BootOrg = 0xF800;
constexpr uint32_t CartOrg = 0x8000;    // everything else is taken for a cartridge
constexpr uint32_t PortsStart = 0x1000; // reads here reach the PIA and the VDP...
constexpr uint32_t PortsEnd = 0x3000;   // ...up to here; the VDP's write ports read as memory
constexpr uint32_t AddressSpace = 0x10000;

struct DasmOptions {
    std::string file;
    int32_t org = -1;                // -1: by the file's size
    std::vector<std::string> labels; // label files, in the order given
};

static cxxopts::Options make_options() {
    cxxopts::Options o(Prog, "Lists a Zenbo ROM image as 6502 assembly, one instruction a line.\n"
                             "Opcodes outside the documented NMOS 6502 set show as data bytes.\n");
    o.custom_help("[--org ADDR] [--labels FILE...]");
    o.positional_help("FILE");
    using Strings = std::vector<std::string>;
    // One option a statement, so that each keeps its own lines when formatted.
    cxxopts::OptionAdder add = o.add_options();
    add("h,help", "Print this help");
    add("org", "Load address, hexadecimal (default F800 for a 2048-byte file, else 8000)",
        cxxopts::value<std::string>(), "ADDR");
    add("labels", "64tass label file (-l or --vice-labels form) to name addresses (repeatable)",
        cxxopts::value<Strings>(), "FILE");
    add("file", "ROM image", cxxopts::value<Strings>());
    o.parse_positional({"file"});
    return o;
}

// Fills opt from the command line; StatusGoOn to go on, else the status to end with.
static int parse_args(int argc, char **argv, DasmOptions *opt) {
    cxxopts::Options options = make_options();
    try {
        cxxopts::ParseResult r = options.parse(argc, argv);
        if (r.count("help")) {
            printf("%s", options.help().c_str());
            return StatusOk;
        }
        if (!r.unmatched().empty())
            return usage_error("unexpected argument '" + r.unmatched()[0] + "'");
        if (r.count("org")) {
            const std::string &v = r["org"].as<std::string>();
            if ((opt->org = read_address(v)) < 0)
                return usage_error("--org wants a hexadecimal address from 0000 to FFFF, not '" +
                                   v + "'");
        }
        // Each --labels as given: the option library would split a value at its commas.
        for (const cxxopts::KeyValue &kv : r.arguments())
            if (kv.key() == "labels") opt->labels.push_back(kv.value());
        if (!r.count("file")) return usage_error("no FILE to list");
        const auto &files = r["file"].as<std::vector<std::string>>();
        if (files.size() > 1) return usage_error("one FILE only, not also '" + files[1] + "'");
        opt->file = files[0];
    } catch (const cxxopts::exceptions::exception &e) {
        return usage_error(e.what());
    }
    return StatusGoOn;
}

// Reads the whole file into buf (one byte more than fits, to see a file that is too long).
// Returns the byte count, or -1 with a message.
static long read_file(const std::string &name, uint8_t *buf, size_t room) {
    FILE *f = fopen(name.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "%s: cannot open '%s': %s\n", Prog, name.c_str(), strerror(errno));
        return -1;
    }
    size_t got = fread(buf, 1, room, f);
    int failed = ferror(f);
    int err = errno;
    fclose(f);
    if (failed) {
        fprintf(stderr, "%s: cannot read '%s': %s\n", Prog, name.c_str(), strerror(err));
        return -1;
    }
    return static_cast<long>(got);
}

// Checks that the image fits the address space at org and keeps clear of the ports.
static int check_placement(const DasmOptions &opt, uint32_t org, uint32_t size) {
    if (org + size > AddressSpace) {
        fprintf(stderr, "%s: '%s' (%u bytes) does not fit between %04X and FFFF\n", Prog,
                opt.file.c_str(), size, org);
        return opt.org < 0 ? StatusFailed : StatusUsage;
    }
    if (size && org < PortsEnd && org + size > PortsStart) {
        char where[8];
        snprintf(where, sizeof where, "%04X", org);
        return usage_error("at " + std::string(where) +
                           " the image would overlap the PIA and VDP ports at 1000-2FFF, whose "
                           "reads are not memory");
    }
    return StatusGoOn;
}

// Reads every label file; false after saying which one failed.
static bool read_labels(const DasmOptions &opt) {
    for (const std::string &path : opt.labels) {
        std::string error;
        if (!LabelsRead(path.c_str(), &error)) {
            fprintf(stderr, "%s: %s\n", Prog, error.c_str());
            return false;
        }
    }
    return true;
}

// A line "name:" for each label of addr.
static void print_labels(uint32_t addr) {
    int n;
    const std::string *names = LabelsAt(static_cast<uint16_t>(addr), &n);
    for (int i = 0; i < n; i++)
        printf("%s:\n", names[i].c_str());
}

// The address, the instruction's bytes and its text.
static void print_line(uint32_t addr, int len, const std::string &text) {
    char bytes[16];
    int at = 0;
    for (int i = 0; i < len; i++)
        at += snprintf(bytes + at, sizeof bytes - at, i ? " %02X" : "%02X", RAM[addr + i]);
    printf("%04X  %-10s%s\n", addr, bytes, text.c_str());
}

// The data bytes of an instruction that the end of the image cuts short.
static std::string cut_short(uint32_t addr, int len) {
    char text[64];
    int at = snprintf(text, sizeof text, ".db ");
    for (int i = 0; i < len; i++)
        at += snprintf(text + at, sizeof text - at, i ? ",$%02X" : "$%02X", RAM[addr + i]);
    snprintf(text + at, sizeof text - at, "; <cut short by the end of the file>");
    return text;
}

// Lists size bytes from org, one instruction a line after the labels of its address; a last
// instruction that would run past the end of the image is shown as its data bytes.
static void list_image(uint32_t org, uint32_t size) {
    uint32_t end = org + size;
    for (uint32_t addr = org; addr < end;) {
        int len;
        std::string text = LabelsDisasm(static_cast<uint16_t>(addr), &len);
        print_labels(addr);
        if (addr + len > end) {
            len = static_cast<int>(end - addr);
            text = cut_short(addr, len);
        }
        print_line(addr, len, text);
        addr += len;
    }
}

int main(int argc, char **argv) {
    DasmOptions opt;
    int status = parse_args(argc, argv, &opt);
    if (status != StatusGoOn) return status;
    if (!read_labels(opt)) return StatusFailed;

    static uint8_t image[AddressSpace + 1];
    long size = read_file(opt.file, image, sizeof image);
    if (size < 0) return StatusFailed;
    uint32_t org =
        opt.org >= 0 ? static_cast<uint32_t>(opt.org) : (size == BootSize ? BootOrg : CartOrg);
    status = check_placement(opt, org, static_cast<uint32_t>(size));
    if (status != StatusGoOn) return status;

    // The address space as the machine keeps it: 0xFF wherever nothing was loaded.
    RAM = static_cast<uint8_t *>(malloc(AddressSpace));
    VRAM = static_cast<uint8_t *>(calloc(VRAMSize, 1));
    if (!RAM || !VRAM) {
        fprintf(stderr, "%s: out of memory\n", Prog);
        return StatusFailed;
    }
    memset(RAM, 0xFF, AddressSpace);
    memcpy(RAM + org, image, static_cast<size_t>(size));
    list_image(org, static_cast<uint32_t>(size));
    free(RAM);
    free(VRAM);
    return StatusOk;
}
