"""The kestrix command line end to end: the help text, every option message, the start-up lines,
the timing options as the start-up lines show them, the trap forms, and the exit statuses.

Each run happens in a fresh folder holding the project's boot ROM and the debugger session
cartridge as CART.ROM, with SDL's dummy video and audio drivers. A run is ended by the debugger:
-trap 8020 stops at the cartridge's main loop and "q" on standard input ends the run there.
"""
import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

PROG = e2e.KESTRIX
BOOT_ROM = e2e.BOOT_ROM
CART = e2e.cart_path("debug_session")

BANNER = "Kestrix v0.41: an emulator of the Zenbo home console"
HELP = [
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
]
HELP_OUT = BANNER + "\n" + "".join(line + "\n" for line in HELP)

HOST_LINES = ("Initializing SDL.\nSDL initialized.\nsdl audio opened\nstart sdl audio\n"
              "set_palette\n")
PROMPT = "\n[Command,'?']-> "
# The stop at the cartridge's main, which "q" ends.
MAIN_STOP = ("A:00  P:26  X:00  Y:00  S:01FF  PC:8020  Flags:[..R..IZ.]\n"
             "AT PC: [A2 - ldx  #$00]   AT SP: [00 00 00]\n" + PROMPT)


def startup(cart="CART.ROM", vblank=40000, hblank=128):
    """Everything a run prints with Verbose 5 up to the first instruction."""
    return (HOST_LINES +
            "Allocating 64kB for CPU address space...OK\n"
            "Allocating 16kB for VDP address space...OK\n"
            "Loading ROMs:\n"
            "  Opening ZENBOOT.ROM...OK\n"
            f"  Opening {cart}...   4K cartridge\n"
            "Initializing CPU and System Hardware:\n"
            f"  VBlank = {vblank} cycles\n"
            f"  HBlank = {hblank} cycles\n"
            "RUNNING ROM CODE...\n")


class KestrixRun(unittest.TestCase):
    """A fresh folder with ZENBOOT.ROM and CART.ROM for each test."""

    def setUp(self):
        self.fresh_dir()

    def fresh_dir(self):
        self.dir = e2e.fresh_folder(self, "kestrix-cli-", CART)

    def run_kestrix(self, args, stdin="q\n"):
        """Runs kestrix with args; a run that does not end fails the test."""
        return e2e.run_or_fail(self, [PROG] + args, cwd=self.dir, env=e2e.DUMMY_ENV,
                               input=stdin.encode())

    def out(self, args, stdin="q\n"):
        r = self.run_kestrix(args, stdin)
        return r.returncode, r.stdout.decode("latin-1")


class HelpTest(KestrixRun):
    def test_help_prints_banner_and_usage_and_ends(self):
        r = self.run_kestrix(["-help"])
        self.assertEqual(r.stdout.decode().splitlines(), HELP_OUT.splitlines())
        self.assertEqual(r.stdout.decode(), HELP_OUT)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.returncode, 0)

    def test_help_ignores_later_arguments(self):
        self.assertEqual(self.out(["-help", "-sound", "A.ROM", "B.ROM", "-verbose"]),
                         (0, HELP_OUT))

    def test_rejected_option_before_help_is_reported_first(self):
        self.assertEqual(self.out(["-sound", "-help"]),
                         (0, f"{PROG}: Wrong option '-sound'\n" + HELP_OUT))

    def test_help_as_a_value_is_not_the_option(self):
        code, out = self.out(["-logsnd", "-help", "-trap", "8020"])
        self.assertEqual(code, 0)
        self.assertNotIn("Usage:", out)
        self.assertTrue(out.startswith(startup()), out)


class OptionMessageTest(KestrixRun):
    def test_wrong_options_are_reported_and_the_run_goes_on(self):
        wrong = ["-sound", "-nosound", "-shm", "-noshm", "-vsync", "-novsync", "-Help",
                 "--help", "-"]
        code, out = self.out(wrong + ["-trap", "8020"])
        messages = "".join(f"{PROG}: Wrong option '{w}'\n" for w in wrong)
        self.assertEqual(out, messages + startup() + MAIN_STOP +
                         "EXITED at PC = 8020h.\nShutting down...\n")
        self.assertEqual(code, 0)

    def test_accepted_options_without_effect(self):
        quiet = ["-autoa", "-noautoa", "-autob", "-noautob", "-saver", "-nosaver",
                 "-uperiod", "5", "-logsnd", "SOUND.LOG"]
        self.assertEqual(self.out(quiet + ["-trap", "8020"]),
                         (0, startup() + MAIN_STOP + "EXITED at PC = 8020h.\nShutting down...\n"))

    def test_excessive_filenames_name_each_and_the_first_is_loaded(self):
        shutil.copy(CART, os.path.join(self.dir, "FIRST.ROM"))
        code, out = self.out(["FIRST.ROM", "SECOND.ROM", "-trap", "8020", "THIRD.ROM"])
        self.assertEqual(out, f"{PROG}: Excessive filename 'SECOND.ROM'\n"
                              f"{PROG}: Excessive filename 'THIRD.ROM'\n" +
                         startup("FIRST.ROM") + MAIN_STOP +
                         "EXITED at PC = 8020h.\nShutting down...\n")
        self.assertEqual(code, 0)

    def test_missing_values(self):
        cases = [
            ("-verbose", "No verbose level supplied"),
            ("-hperiod", "No HBlank period supplied"),
            ("-vperiod", "No VBlank period supplied"),
            ("-uperiod", "No screen update period supplied"),
            ("-logsnd", "No file for soundtrack logging"),
            ("-trap", "No trap address supplied"),
        ]
        for option, message in cases:
            with self.subTest(option=option):
                # The first -trap sets the stop; a missing value leaves every setting as it was.
                code, out = self.out(["-trap", "8020", option])
                self.assertEqual(out, f"{PROG}: {message}\n" + startup() + MAIN_STOP +
                                 "EXITED at PC = 8020h.\nShutting down...\n")
                self.assertEqual(code, 0)

    def test_a_missing_value_ends_parsing(self):
        # The settings given before the option stay in force.
        code, out = self.out(["-hperiod", "200", "-trap", "8020", "-vperiod"])
        self.assertTrue(out.startswith(f"{PROG}: No VBlank period supplied\n" +
                                       startup(vblank=51200, hblank=200)), out)
        self.assertEqual(code, 0)


class StartupTest(KestrixRun):
    def test_startup_lines_and_a_quit_run(self):
        r = self.run_kestrix(["-trap", "8020"])
        expect = startup() + MAIN_STOP + "EXITED at PC = 8020h.\nShutting down...\n"
        self.assertEqual(r.stdout.decode().splitlines(), expect.splitlines())
        self.assertEqual(r.stdout.decode(), expect)
        self.assertEqual(e2e.without_conversion_note(r.stderr), b"")
        self.assertEqual(r.returncode, 0)

    def test_verbose_zero_keeps_only_host_and_size_lines(self):
        for level in ["0", "256", "abc"]:
            with self.subTest(level=level):
                self.assertEqual(self.out(["-verbose", level, "-trap", "8020"]),
                                 (0, HOST_LINES + "   4K cartridge\n" + MAIN_STOP))

    def test_timing_options(self):
        # (arguments, VBlank line, HBlank line)
        cases = [
            ([], 40000, 128),
            (["-hperiod", "29"], 40000, 128),
            (["-hperiod", "3001"], 40000, 128),
            (["-hperiod", "30"], 40000, 30),
            (["-hperiod", "3000"], 768000, 3000),  # a frame holds at least 256 lines
            (["-hperiod", "215"], 55040, 215),
            (["-vperiod", "312"], 39936, 128),  # 312 lines of 128 cycles
            (["-hperiod", "200", "-vperiod", "312"], 62400, 200),
            (["-vperiod", "312", "-hperiod", "200"], 51200, 200),
            (["-vperiod", "1000"], 32768, 128),
            (["-vperiod", "100000"], 100000, 128),
            (["-vperiod", "255"], 40000, 128),
            (["-vperiod", "100001"], 40000, 128),
            (["-vperiod", "fast"], 40000, 128),
            (["-hperiod", "100", "-hperiod", "150"], 40000, 150),
        ]
        for args, vblank, hblank in cases:
            with self.subTest(args=args):
                code, out = self.out(args + ["-trap", "8020"])
                self.assertIn(f"  VBlank = {vblank} cycles\n  HBlank = {hblank} cycles\n", out)
                self.assertEqual(code, 0)


class TrapTest(KestrixRun):
    RESET_STOP = re.compile(
        r"RUNNING ROM CODE\.\.\.\n"
        r"A:00  P:22  X:00  Y:00  S:01FF  PC:F800  Flags:\[\.\.R\.\.\.Z\.\]\n"
        r"AT PC: \[([0-9A-F]{2}) - [^\]]*\]   AT SP: \[FF FF FF\]\n" + re.escape(PROMPT) +
        r"EXITED at PC = F800h\.\n")

    def test_trap_now_and_trap_at_the_reset_address_stop_before_the_first_instruction(self):
        with open(BOOT_ROM, "rb") as f:
            first = f.read(1)[0]
        for args in (["-trap", "now"], ["-trap", "F800"], ["-trap", "0xf800"]):
            with self.subTest(args=args):
                code, out = self.out(args)
                m = self.RESET_STOP.search(out)
                self.assertIsNotNone(m, out)
                self.assertEqual(int(m.group(1), 16), first)
                self.assertEqual(code, 0)

    def test_now_with_more_letters_is_no_address(self):
        code, out = self.out(["-trap", "8020", "-trap", "nowx"])
        self.assertEqual(out, startup() + MAIN_STOP + "EXITED at PC = 8020h.\nShutting down...\n")
        self.assertEqual(code, 0)


class FailedStartTest(KestrixRun):
    def replace(self, name, *, remove=False, directory=False, data=None):
        path = os.path.join(self.dir, name)
        if os.path.exists(path):
            os.remove(path)
        if directory:
            os.mkdir(path)
        elif data is not None:
            with open(path, "wb") as f:
                f.write(data)

    ALLOC = ("Allocating 64kB for CPU address space...OK\n"
             "Allocating 16kB for VDP address space...OK\n"
             "Loading ROMs:\n")

    def test_boot_rom_missing_short_or_a_directory(self):
        cases = [
            ({"remove": True}, "NOT FOUND"),
            ({"data": b"\xea" * 2047}, "SHORT FILE"),
            ({"data": b""}, "SHORT FILE"),
            ({"directory": True}, "NOT FOUND"),
        ]
        for how, error in cases:
            with self.subTest(how=how):
                self.fresh_dir()
                self.replace("ZENBOOT.ROM", **how)
                self.assertEqual(self.out(["-trap", "now"]),
                                 (1, HOST_LINES + self.ALLOC +
                                  f"  Opening ZENBOOT.ROM...{error}\nShutting down...\n"))

    def test_cartridge_missing_or_a_directory(self):
        os.mkdir(os.path.join(self.dir, "DIR.ROM"))
        for name in ("NOPE.ROM", "DIR.ROM"):
            with self.subTest(name=name):
                self.assertEqual(self.out([name, "-trap", "now"]),
                                 (1, HOST_LINES + self.ALLOC +
                                  "  Opening ZENBOOT.ROM...OK\n"
                                  f"  Opening {name}...NOT FOUND\nShutting down...\n"))

    def test_failed_start_with_verbose_zero_is_silent_but_fails(self):
        self.replace("ZENBOOT.ROM", remove=True)
        self.assertEqual(self.out(["-verbose", "0"]), (1, HOST_LINES))

    @unittest.skipIf(os.geteuid() == 0, "root reads files whatever their mode")
    def test_unreadable_boot_rom(self):
        os.chmod(os.path.join(self.dir, "ZENBOOT.ROM"), 0)
        code, out = self.out(["-trap", "now"])
        self.assertIn("  Opening ZENBOOT.ROM...NOT FOUND\n", out)
        self.assertEqual(code, 1)


if __name__ == "__main__":
    e2e.main()
