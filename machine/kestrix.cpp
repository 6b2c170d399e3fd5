// Kestrix: the command line and the program's fixed order of start and stop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "M6502.h"
#include "hexnum.h"
#include "machine.h"
#include "zenbo.h"
#include "zenbosdl.h"

// The usage text; a leading "\n" gives an empty line before the line.
static constexpr const char *HelpText[] = {
    "\nUsage: kestrix [-option1 [-option2...]] [filename]",
    "\n[filename] = Name of the file to load as a cartridge [CART.ROM]",
    "\n[-option]  =",
    "  -verbose <level>    - Select debugging messages [5]",
    "                        0 - Silent       1 - Startup messages",
    "                        2 - VDP          4 - Hmmm",
    "                                        16 - Sound",
    "  -hperiod <period>   - Number of CPU cycles per HBlank [215]",
    "  -vperiod <period>   - Number of CPU cycles per VBlank [60000]",
    "  -uperiod <period>   - Number of VBlanks per screen update [2]",
    "  -help               - Print this help page",
    "  -autoa/-noautoa     - Autofire/No autofire for button A [-noautoa]",
    "  -autob/-noautob     - Autofire/No autofire for button B [-noautob]",
    "  -trap <address>     - Trap execution when PC reaches address [FFFFh]",
    "  -saver/-nosaver     - Save/don't save CPU when inactive [-saver]",
    "\nKeyboard bindings:",
    "  [LSHIFT]   - Left controller Left FIRE button",
    "  [RSHIFT]   - Left controller Right FIRE button",
    "  [LCONTROL] - Right controller FIRE button",
    "  [TAB]      - Right controller FIRE button",
    "  [F1]       - Go into the built-in debugger",
    "  [F2]       - Turn soundtrack log on/off",
};
static_assert(sizeof HelpText / sizeof HelpText[0] == 22, "the help text has 22 lines");

static constexpr const char *Banner = "Kestrix v0.41: an emulator of the Zenbo home console";

// clang-format off
// Option words without their leading "-"; index = the option's case in parse_option.
enum OptionId {
    OptVerbose, OptHPeriod, OptVPeriod, OptUPeriod, OptHelp, OptAutoA, OptNoAutoA,
    OptAutoB, OptNoAutoB, OptLogSnd, OptTrap, OptSaver, OptNoSaver, OptCount
};
static constexpr const char *Options[OptCount] = {
    "verbose", "hperiod", "vperiod", "uperiod", "help", "autoa", "noautoa",
    "autob", "noautob", "logsnd", "trap", "saver", "nosaver",
};

// Missing-value messages of the options that take a value; index = OptionId.
static constexpr const char *MissingValue[OptCount] = {
    "%s: No verbose level supplied\n",
    "%s: No HBlank period supplied\n",
    "%s: No VBlank period supplied\n",
    "%s: No screen update period supplied\n",
    nullptr, nullptr, nullptr, nullptr, nullptr,
    "%s: No file for soundtrack logging\n",
    "%s: No trap address supplied\n",
    nullptr, nullptr,
};
// clang-format on

// A decimal value: leading blanks, an optional sign, digits up to the first other character;
// text without leading digits reads as 0.
static long read_decimal(const char *text) { return strtol(text, nullptr, 10); }

// A hexadecimal address with an optional 0x prefix into 16 bits; 0 when the text does not
// begin with a hexadecimal number, else 1.
static int read_hex(const char *text, uint16_t *out) {
    uint64_t v;
    if (!ReadHex(text, strlen(text), HexRulesTrap, &v)) return 0;
    *out = static_cast<uint16_t>(v);
    return 1;
}

static int find_option(const char *word) {
    for (int i = 0; i < OptCount; i++)
        if (strcmp(word, Options[i]) == 0) return i;
    return -1;
}

// Applies an option's value.
static void apply_value(int opt, const char *value) {
    long v;
    switch (opt) {
    case OptVerbose: Verbose = static_cast<uint8_t>(read_decimal(value)); break;
    case OptHPeriod:
        v = read_decimal(value);
        if (v >= 30 && v <= 3000) HPeriod = static_cast<int32_t>(v);
        break;
    case OptVPeriod:
        v = read_decimal(value);
        if (v >= 1000 && v <= 100000)
            VPeriod = static_cast<int32_t>(v);
        else if (v >= 256 && v <= 999)
            VPeriod = static_cast<int32_t>(v) * HPeriod; // lines per frame
        break;
    case OptUPeriod:
        v = read_decimal(value);
        if (v >= 1 && v <= 20) UPeriod = static_cast<uint8_t>(v);
        break;
    case OptLogSnd: SndName = value; break;
    case OptTrap:
        if (strcmp(value, "now") == 0)
            CPU.TraceOn = 1;
        else
            read_hex(value, &CPU.TrapAddr);
        break;
    default: break;
    }
}

static void print_help() {
    printf("%s\n", Banner);
    for (const char *line : HelpText)
        printf("%s\n", line);
}

enum ParseResult { ParseRun, ParseHelp };

static ParseResult parse_args(int argc, char **argv, const char **cartName) {
    int haveFile = 0;
    for (int n = 1; n < argc; n++) {
        const char *arg = argv[n];
        if (arg[0] != '-') {
            if (haveFile)
                printf("%s: Excessive filename '%s'\n", argv[0], arg);
            else
                *cartName = arg;
            haveFile = 1;
            continue;
        }
        int opt = find_option(arg + 1);
        if (opt < 0) {
            printf("%s: Wrong option '%s'\n", argv[0], arg);
            continue;
        }
        if (opt == OptHelp) {
            print_help();
            return ParseHelp;
        }
        if (!MissingValue[opt]) continue; // accepted, no further effect
        if (n + 1 >= argc) {
            printf(MissingValue[opt], argv[0]);
            break;
        }
        apply_value(opt, argv[++n]);
    }
    return ParseRun;
}

int main(int argc, char **argv) {
    const char *cartName = "CART.ROM";
    MachineDefaults(); // Verbose 5, TrapAddr 0xFFFF, TraceOn 0 and every other start value
    if (parse_args(argc, argv, &cartName) == ParseHelp) return 0;

    if (!InitMachine()) return 1;
    int ran = StartZenbo(cartName);
    sdl_quit();
    TrashZenbo();
    TrashMachine();
    // A start that failed (a missing or short ROM, no memory) must not look like success.
    return ran ? 0 : 1;
}
