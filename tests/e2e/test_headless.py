"""The real kestrix-headless runner: repeatable output, its WAV and PNG files, key presses at
the frame asked for, trap verdicts through the exit status, and a clear message and status for
every bad argument.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

RUNNER = e2e.HEADLESS
BOOT = e2e.BOOT_ROM
DEMO = e2e.DEMO_ROM

RATE = 22050
SAMPLES_PER_FRAME = 441
CHIP_CLOCK = 3546666
rom = e2e.cart_path
labels = e2e.cart_labels


def run(*args, cwd=None):
    """Runs the runner with the build's boot ROM unless the arguments name one."""
    argv = [RUNNER] + list(args)
    if "--boot" not in args:
        argv[1:1] = ["--boot", BOOT]
    return subprocess.run(argv, cwd=cwd, capture_output=True, text=True, timeout=120,
                          stdin=subprocess.DEVNULL)


class Outputs(unittest.TestCase):
    def test_two_runs_write_identical_files(self):
        args = ["--frames", "120", "--press", "30:a", "--press", "31:right", "--release", "60:a",
                "--press", "80:space", "--release", "90:right"]
        results = []
        for attempt in range(2):
            with tempfile.TemporaryDirectory() as tmp:
                outs = ["--screenshot", "1:s1.png", "--screenshot", "61:s61.png",
                        "--screenshot", "120:s120.png", "--audio", "a.wav",
                        "--dump-ram", "ram.bin", "--dump-vram", "vram.bin"]
                r = run(*(args + outs + [DEMO]), cwd=tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                files = {}
                for name in ("s1.png", "s61.png", "s120.png", "a.wav", "ram.bin", "vram.bin"):
                    with open(os.path.join(tmp, name), "rb") as f:
                        files[name] = f.read()
                results.append((r.stdout, files))
        self.assertEqual(results[0][0], results[1][0])
        for name in results[0][1]:
            self.assertEqual(results[0][1][name], results[1][1][name], name + " differs")

    def test_wav_holds_441_samples_per_frame_of_the_tone(self):
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, "tone.wav")
            r = run("--frames", "150", "--audio", wav, rom("tone"))
            self.assertEqual(r.returncode, 0, r.stderr)
            rate, channels, bits, samples = e2e.read_wav(wav)
        self.assertEqual((rate, channels, bits), (RATE, 1, 16))
        self.assertEqual(len(samples), 150 * SAMPLES_PER_FRAME)
        steady = samples[-2 * RATE:]           # the last two seconds
        period = labels("tone")["PERIOD"]
        expected = CHIP_CLOCK / (32 * period)
        measured, _ = e2e.tone_frequency(steady, RATE)
        self.assertAlmostEqual(measured, expected, delta=expected * 0.01)
        self.assertGreater(max(steady) - min(steady), 5000, "the tone plays at full level")

    def test_screenshot_is_the_512_by_420_picture_of_its_frame(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run("--frames", "3", "--screenshot", "2:two.png", "--screenshot", "3:three.png",
                    rom("headless_verdict"), cwd=tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            width, height, rows = e2e.read_png(os.path.join(tmp, "three.png"))
            self.assertTrue(os.path.exists(os.path.join(tmp, "two.png")))
        self.assertEqual((width, height), (512, 420))
        self.assertEqual(len(rows), 420)

    def test_dumps_hold_the_address_space_and_video_memory(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run("--frames", "5", "--dump-ram", "ram.bin", "--dump-vram", "vram.bin",
                    rom("headless_verdict"), cwd=tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(tmp, "ram.bin"), "rb") as f:
                ram = f.read()
            with open(os.path.join(tmp, "vram.bin"), "rb") as f:
                vram = f.read()
        with open(rom("headless_verdict"), "rb") as f:
            cart = f.read()
        with open(BOOT, "rb") as f:
            boot = f.read()
        self.assertEqual(len(ram), 65536)
        self.assertEqual(len(vram), 16384)
        self.assertEqual(ram[0x8000:0x9000], cart)
        self.assertEqual(ram[0xB000:0xC000], cart, "a 4 KB cartridge repeats up to 0xBFFF")
        self.assertEqual(ram[0xF800:], boot)

    def test_stdout_carries_only_the_machines_own_lines(self):
        r = run("--frames", "2", rom("headless_verdict"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "set_palette\n   4K cartridge\n")
        self.assertEqual(r.stderr, "")

    def test_stats_counts_the_frames_run(self):
        r = run("--frames", "500", "--stats", rom("tone"))
        self.assertEqual(r.returncode, 0, r.stderr)
        m = re.search(r"^(\d+) frames in [\d.]+ s: \d+ frames per second$", r.stdout, re.M)
        self.assertIsNotNone(m, r.stdout)
        self.assertEqual(int(m.group(1)), 500)

    def test_switches_honour_true_and_false(self):
        lbl = labels("headless_verdict")
        for value, stats, status in (("", True, 42), ("=true", True, 42), ("=false", False, 0)):
            with self.subTest(value=value):
                r = run("--frames", "5", "--stats" + value, "--trap", "%04X" % lbl["done"],
                        "--status-from-a" + value, rom("headless_verdict"))
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual("frames per second" in r.stdout, stats, r.stdout)


class Keys(unittest.TestCase):
    def frames_seen(self, *press):
        seen = "%04X" % labels("headless_keyframe")["seen"]
        r = run("--frames", "200", "--trap", seen, "--status-from-a", *press,
                rom("headless_keyframe"))
        self.assertEqual(r.stderr, "")
        return r.returncode

    def test_a_press_reaches_the_program_at_its_frame(self):
        at10 = self.frames_seen("--press", "10:a")
        at25 = self.frames_seen("--press", "25:a")
        self.assertEqual(at25 - at10, 15)
        self.assertEqual(self.frames_seen("--press", "10:a"), at10)

    def test_events_due_together_are_taken_a_frame_apart(self):
        alone = self.frames_seen("--press", "10:a")
        behind = self.frames_seen("--press", "10:up", "--press", "10:space", "--press", "10:a")
        self.assertEqual(behind - alone, 2)

    def test_key_names_are_taken_in_any_case(self):
        lower = self.frames_seen("--press", "10:a")
        for name in ("A", "Return", "F12"):
            with self.subTest(name=name):
                r = run("--frames", "20", "--press", "10:" + name, rom("headless_verdict"))
                self.assertNotIn("unknown key name", r.stderr)
        self.assertEqual(self.frames_seen("--press", "10:A"), lower)

    def state_after(self, *press):
        """The machine's state at frame 12 of the demo, with the key events given."""
        with tempfile.TemporaryDirectory() as tmp:
            r = run("--frames", "12", "--save-state", "12:s.state", *press, DEMO, cwd=tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(tmp, "s.state"), "rb") as f:
                return f.read()

    # The window's key names and the console keys they stand for (the user guide's table).
    HOST_NAMES = [("up", "left_up"), ("down", "left_down"), ("left", "left_left"),
                  ("right", "left_right"), ("lshift", "left_fire_l"), ("rshift", "left_fire_r"),
                  ("tab", "right_fire_a"), ("lctrl", "right_fire_b"), ("Return", "return"),
                  ("A", "a")]

    def test_a_window_key_name_presses_its_console_key(self):
        untouched = self.state_after()
        for host, console in self.HOST_NAMES:
            with self.subTest(host=host):
                by_host = self.state_after("--press", "10:" + host)
                self.assertNotEqual(by_host, untouched)
                self.assertEqual(by_host, self.state_after("--press", "10:" + console))

    def test_the_right_controllers_directions_are_pressed_by_name(self):
        untouched = self.state_after()
        seen = set()
        for name in ("right_up", "right_down", "right_left", "right_right"):
            with self.subTest(name=name):
                state = self.state_after("--press", "10:" + name)
                self.assertNotEqual(state, untouched)
                seen.add(state)
        self.assertEqual(len(seen), 4, "each direction holds bits of its own")


def guide_names(marker):
    """The backquoted names in the first column of the user guide's table after the comment
    holding marker; `a` to `z`, `0` to `9` and `f3` to `f11` stand for every name between."""
    with open(os.path.join(e2e.SOURCE, "docs", "user-guide.md"), encoding="utf-8") as f:
        text = f.read()
    rows = text[text.index(marker):].split("\n\n")[0].splitlines()[3:]
    names = set()
    for row in rows:
        cell = row.split("|")[2 if marker == "<!-- key names:" else 1]
        names.update(re.findall(r"`([^`]+)`", cell))
        for first, last in re.findall(r"`(\w)` to `(\w)`", cell):
            names.update(chr(c) for c in range(ord(first), ord(last) + 1))
        for first, last in re.findall(r"`f(\d+)` to `f(\d+)`", cell):
            names.update("f%d" % n for n in range(int(first), int(last) + 1))
    return names


def help_names(heading):
    """The names --help lists in the indented lines after its line starting with heading
    ("name (what it does)" counted as name)."""
    r = run("--help")
    text = r.stdout[r.stdout.index(heading):].split("\n", 1)[1]
    names = set()
    for line in text.splitlines():
        if not line.startswith("  "):
            break
        line = re.sub(r"\([^)]*\)", "", line.replace("These do nothing:", ""))
        names.update(n.strip() for n in line.strip().rstrip(".").split(",") if n.strip())
    return names


class KeyNames(unittest.TestCase):
    """The key names are written once, in machine/keys.inc; the user guide and --help list
    them, and these tests keep the three equal."""

    def test_the_guide_and_help_list_every_console_key_of_the_machines_list(self):
        with open(os.path.join(e2e.SOURCE, "machine", "keys.inc"), encoding="utf-8") as f:
            listed = set(re.findall(r'^KEY\(\w+, "([^"]+)"', f.read(), re.M))
        self.assertEqual(len(listed), 56)
        self.assertEqual(guide_names("<!-- key names:"), listed)
        self.assertEqual(help_names("Key names,"), listed)

    def test_the_guide_lists_the_window_key_names_that_help_lists(self):
        names = help_names("The window's keys")
        self.assertIn("escape", names)
        self.assertEqual(guide_names("<!-- host key names:"), names)
        for name in names:
            with self.subTest(name=name):
                r = run("--frames", "3", "--press", "2:" + name, rom("headless_verdict"))
                self.assertNotIn("unknown key name", r.stderr)


# Runs that end neither at their frame limit nor at the trap: the arguments, the message on
# standard error; each ends with status 3, at the frame the message names.
ENDED_EARLY = [
    (["--press", "7:f12", "--stats", rom("headless_verdict")],
     "the run ended at frame 7: F12 was pressed"),
    (["--frames", "20", "--press", "4:F12", rom("headless_verdict")],
     "the run ended at frame 4: F12 was pressed"),
    (["--frames", "20", "--press", "3:f1", rom("headless_verdict")],
     "the run ended at frame 3: the debugger key F1 was pressed"),
    (["--frames", "20", rom("headless_debugaddr")],
     "the run ended at frame 5: the CPU reached $FFFF, where the machine enters its debugger"),
]


class Ends(unittest.TestCase):
    def test_a_run_ended_early_says_why_with_status_3(self):
        for args, message in ENDED_EARLY:
            with self.subTest(args=" ".join(args[:4])):
                r = run(*args)
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertIn("kestrix-headless: " + message, r.stderr)

    def test_f12_still_ends_the_run_at_its_frame(self):
        r = run("--press", "7:f12", "--stats", rom("headless_verdict"))
        self.assertRegex(r.stdout, r"(?m)^7 frames in ")

    def test_a_trap_at_ffff_is_the_trap(self):
        r = run("--frames", "20", "--trap", "FFFF", rom("headless_debugaddr"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")


class Trap(unittest.TestCase):
    def test_trap_takes_a_label_from_either_form_of_label_file(self):
        lbl = os.path.join(e2e.TEST_ROMS, "headless_verdict.lbl")
        vice = os.path.join(e2e.TEST_ROMS, "headless_verdict.vice")
        for files in ([lbl], [vice], [vice, lbl]):
            for name, a in (("mid", 7), ("done", 42)):
                with self.subTest(files=[os.path.basename(f) for f in files], name=name):
                    # The label files may come after the address that uses them.
                    args = ["--trap", name, "--status-from-a"]
                    for f in files:
                        args += ["--labels", f]
                    r = run(*args, rom("headless_verdict"))
                    self.assertEqual(r.returncode, a, r.stderr)

    def test_a_label_file_that_cannot_be_read_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.lbl")
            with open(bad, "w") as f:
                f.write("this is no label line\n")
            for path, message in ((os.path.join(tmp, "none.lbl"), "cannot read "),
                                  (bad, bad + ":1: ")):
                r = run("--frames", "5", "--labels", path, rom("headless_verdict"))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)

    def test_status_is_a_at_the_trap_address(self):
        lbl = labels("headless_verdict")
        for name, a in (("mid", 7), ("done", 42)):
            r = run("--trap", "%04X" % lbl[name], "--status-from-a", rom("headless_verdict"))
            self.assertEqual(r.returncode, a, name)
            r = run("--trap", "$%04x" % lbl[name], "--status-from-a", rom("headless_verdict"))
            self.assertEqual(r.returncode, a, name + " written with $")

    def test_a_trap_never_reached_ends_with_status_4(self):
        never = labels("headless_verdict")["never"]
        for extra in ([], ["--status-from-a"]):
            with self.subTest(extra=extra):
                r = run("--frames", "20", "--trap", "0x%04X" % never, *extra,
                        rom("headless_verdict"))
                self.assertEqual(r.returncode, 4)
                self.assertEqual(r.stderr,
                                 "kestrix-headless: trap $%04X not reached after 20 frames\n"
                                 % never)

    def test_a_trap_without_frames_is_bounded(self):
        # Without --frames a trap that is never reached must not hang the test that runs it.
        never = labels("headless_verdict")["never"]
        r = run("--trap", "%04X" % never, rom("headless_verdict"))
        self.assertEqual(r.returncode, 4)
        self.assertEqual(r.stderr,
                         "kestrix-headless: trap $%04X not reached after 3000 frames\n" % never)

    def test_trap_without_status_ends_the_run_with_success(self):
        done = "%04X" % labels("headless_verdict")["done"]
        with tempfile.TemporaryDirectory() as tmp:
            r = run("--frames", "50", "--trap", done, "--screenshot", "40:late.png",
                    rom("headless_verdict"), cwd=tmp)
        self.assertEqual(r.returncode, 1, "a screenshot frame after the trap is never shot")
        self.assertIn("before screenshot frame 40", r.stderr)
        r = run("--frames", "50", "--trap", done, rom("headless_verdict"))
        self.assertEqual(r.returncode, 0, r.stderr)


def trace_lines(path):
    """The lines of a trace file after its heading, each split into its columns."""
    with open(path) as f:
        head = f.readline()
        return head, [line.rstrip("\n") for line in f]


# One trace line: frame, line, cycle, PC, bytes, instruction, A X Y P S.
TRACE_LINE = re.compile(r"^ *(\d+) +(\d+) +(\d+)  ([0-9A-F]{4})  ((?:[0-9A-F]{2} ?){1,3}) +(.*?) +"
                        r"([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2})$")


class Trace(unittest.TestCase):
    def trace(self, *args, cart=None):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "t.txt")
            r = run("--labels", os.path.join(e2e.TEST_ROMS, "headless_verdict.lbl"),
                    "--trace", path, *args, cart or rom("headless_verdict"))
            self.assertEqual(r.returncode, 0, r.stderr)
            head, lines = trace_lines(path)
        return r, head, lines

    def test_a_line_for_each_instruction_with_labels_and_registers(self):
        lbl = labels("headless_verdict")
        r, head, lines = self.trace("--frames", "10", "--trace-from", "start",
                                    "--trace-count", "4")
        self.assertTrue(head.startswith("#"), head)
        self.assertEqual(len(lines), 4)
        fields = [TRACE_LINE.match(line) for line in lines]
        self.assertTrue(all(fields), lines)
        # start: lda #7; mid: nop; lda #42; done: jmp done, each before it runs.
        expect = [("%04X" % lbl["start"], "A9 07", "lda  #$07"),
                  ("%04X" % lbl["mid"], "EA", "nop"),
                  ("%04X" % (lbl["mid"] + 1), "A9 2A", "lda  #$2A"),
                  ("%04X" % lbl["done"], "4C %02X %02X" % (lbl["done"] & 0xFF, lbl["done"] >> 8),
                   "jmp  done")]
        for m, (pc, code, text) in zip(fields, expect):
            self.assertEqual((m.group(4), m.group(5).strip(), m.group(6)), (pc, code, text))
        self.assertEqual(fields[1].group(7), "07", "A after lda #7, before nop")
        self.assertEqual(fields[3].group(7), "2A")
        cycles = [int(m.group(3)) for m in fields]
        self.assertEqual([b - a for a, b in zip(cycles, cycles[1:])], [2, 2, 2],
                         "lda #, nop and lda # take 2 cycles each")

    def test_from_a_frame_starts_at_its_first_instruction(self):
        _, _, lines = self.trace("--frames", "10", "--trace-from", "frame:7", "--trace-count", "3")
        first = TRACE_LINE.match(lines[0])
        self.assertEqual(int(first.group(1)), 7)
        self.assertLess(int(first.group(3)), 20, "the frame's first instruction")

    def test_a_trace_without_a_count_stops_at_its_limit(self):
        r, _, lines = self.trace("--frames", "200")
        self.assertEqual(len(lines), 1000000)
        self.assertIn("the trace stopped after 1000000 lines", r.stderr)

    def test_the_same_run_gives_the_same_trace(self):
        runs = [self.trace("--frames", "6", cart=DEMO)[2] for _ in range(2)]
        self.assertGreater(len(runs[0]), 1000)
        self.assertEqual(runs[0], runs[1])


class States(unittest.TestCase):
    """Saving at frame N and loading in another process gives what a straight run gives."""

    def outputs(self, tmp, tag, cart, args):
        outs = ["--screenshot", "%d:%s.png" % (LAST, tag), "--audio", tag + ".wav",
                "--dump-ram", tag + ".ram", "--dump-vram", tag + ".vram"]
        r = run("--frames", str(LAST), *(args + outs + [cart]), cwd=tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        got = {}
        for ext in ("png", "ram", "vram"):
            with open(os.path.join(tmp, "%s.%s" % (tag, ext)), "rb") as f:
                got[ext] = f.read()
        got["wav"] = e2e.read_wav(os.path.join(tmp, tag + ".wav"))[3]
        return got

    def test_a_loaded_state_runs_on_as_a_straight_run(self):
        keys = ["--press", "%d:right" % (SAVE + 10), "--release", "%d:right" % (SAVE + 40)]
        for name, cart in (("demo", DEMO), ("tone", rom("tone")), ("keys", rom("headless_keyframe"))):
            with self.subTest(cart=name), tempfile.TemporaryDirectory() as tmp:
                straight = self.outputs(tmp, "straight", cart,
                                        keys + ["--save-state", "%d:s.state" % SAVE])
                resumed = self.outputs(tmp, "resumed", cart, keys + ["--load-state", "s.state"])
                for what in ("png", "ram", "vram"):
                    self.assertEqual(straight[what], resumed[what], what + " differs")
                self.assertEqual(straight["wav"][SAVE * SAMPLES_PER_FRAME:], resumed["wav"],
                                 "the sound after the state's frame")

    def test_refused_states_end_with_status_2_and_say_why(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run("--frames", "20", "--save-state", "20:good.state", rom("headless_verdict"),
                    cwd=tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(tmp, "good.state"), "rb") as f:
                good = f.read()
            # A state of format version 99 with its closing CRC-32 made right again.
            other = good[:8] + struct.pack("<I", 99) + good[12:-4]
            other += struct.pack("<I", zlib.crc32(other))
            bad = {
                "a.state": good[:len(good) // 2],
                "b.state": good[:100] + bytes([good[100] ^ 0xFF]) + good[101:],
                "c.state": other,
                "d.state": b"",
            }
            for name, data in bad.items():
                with open(os.path.join(tmp, name), "wb") as f:
                    f.write(data)
            v = rom("headless_verdict")
            cases = [("a.state", v, "truncated"), ("b.state", v, "corrupt"),
                     ("c.state", v, "version 99"), ("d.state", v, "truncated"),
                     ("good.state", rom("tone"), "made with other ROMs"),
                     ("e.state", v, "cannot read")]
            for name, cart, word in cases:
                with self.subTest(state=name):
                    r = run("--frames", "30", "--load-state", name, "--dump-ram", "ram.bin", cart,
                            cwd=tmp)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn("cannot load state '%s': " % name, r.stderr)
                    self.assertIn(word, r.stderr)
                    self.assertFalse(os.path.exists(os.path.join(tmp, "ram.bin")),
                                     "a refused state runs nothing")

    def test_frames_before_the_state_are_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            run("--frames", "20", "--save-state", "20:s.state", rom("headless_verdict"), cwd=tmp)
            for args, message in ((["--frames", "20"], "--frames 20 is not after the state's frame 20"),
                                  (["--frames", "30", "--screenshot", "15:a.png"],
                                   "--screenshot frame 15 is not after the state's frame 20"),
                                  (["--frames", "30", "--trace", "t.txt", "--trace-from", "frame:20"],
                                   "--trace-from frame 20 is not after the state's frame 20")):
                r = run(*args, "--load-state", "s.state", rom("headless_verdict"), cwd=tmp)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)

    def test_a_state_file_is_never_left_half_written(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run("--frames", "5", "--save-state", "5:s.state", rom("headless_verdict"), cwd=tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(os.listdir(tmp), ["s.state"], "no temporary file is left behind")
            r = run("--frames", "5", "--save-state", "5:/nonexistent/dir/s.state",
                    rom("headless_verdict"))
            self.assertEqual(r.returncode, 1)
            self.assertIn("/nonexistent/dir/s.state", r.stderr)


SAVE, LAST = 100, 180


class Views(unittest.TestCase):
    def test_views_are_written_at_their_frame(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run("--frames", "30", "--views", "10:early", "--views", "30:late", DEMO, cwd=tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            for folder in ("early", "late"):
                names = sorted(os.listdir(os.path.join(tmp, folder)))
                self.assertEqual(names, ["names.png", "palette.png", "patterns.png",
                                         "sprites.png", "sprites.txt"])

    def test_a_folder_that_is_a_file_is_said(self):
        with tempfile.TemporaryDirectory() as tmp:
            open(os.path.join(tmp, "taken"), "w").close()
            r = run("--frames", "5", "--views", "5:taken", DEMO, cwd=tmp)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("cannot write the views into 'taken': it is not a folder", r.stderr)


# Bad command lines: the arguments, a part of the message on standard error, the status.
BAD_ARGUMENTS = [
    (["--frames", "x"], "--frames wants a number from 1, not 'x'"),
    (["--frames", "0"], "--frames wants a number from 1, not '0'"),
    (["--frames", "-3"], "--frames wants a number from 1, not '-3'"),
    (["--frames"], "'frames' is missing an argument"),
    (["--bogus", "--frames", "1"], "'bogus' does not exist"),
    (["--frames", "5", "one.rom", "two.rom"], "more than one cartridge: 'two.rom'"),
    (["--frames", "5", "--screenshot", "shot.png"], "--screenshot wants FRAME:FILE.png"),
    (["--frames", "5", "--screenshot", "0:shot.png"], "--screenshot wants FRAME:FILE.png"),
    (["--frames", "5", "--screenshot", "2:"], "--screenshot wants FRAME:FILE.png"),
    (["--frames", "5", "--screenshot", "6:shot.png"], "--screenshot frame 6 is after the last frame"),
    (["--frames", "5", "--press", "2:nokey"], "--press: unknown key name 'nokey'; the names are "
     "listed by kestrix-headless --help and in the user guide's 'Key names'"),
    (["--frames", "5", "--release", "a"], "--release wants FRAME:KEY"),
    (["--frames", "5", "--press", "9:a"], "key event at frame 9 is after the last frame"),
    (["--trap", "xyz"], "--trap wants a label or a hexadecimal address: 'xyz' is a label name, "
     "but no label file was given (--labels FILE)"),
    (["--trap", "12345"], "--trap wants a label or a hexadecimal address: address '12345' is beyond FFFF"),
    (["--trap", "nowhere", "--labels", os.path.join(e2e.TEST_ROMS, "headless_verdict.lbl")],
     "unknown label 'nowhere'"),
    (["--frames", "5", "--labels", ""], "--labels wants a file name, not an empty one"),
    (["--frames", "5", "--status-from-a"], "--status-from-a needs --trap"),
    ([], "the run needs an end: --frames, --trap or --press N:f12"),
    (["--frames", "5", "--stats=yes"], "--stats takes no value, or true or false, not 'yes'"),
    (["--frames", "5", "--trap", "8000", "--status-from-a=1"],
     "--status-from-a takes no value, or true or false, not '1'"),
    (["--frames", "5", "--audio", ""], "--audio wants a file name, not an empty one"),
    (["--frames", "5", "--audio="], "--audio wants a file name, not an empty one"),
    (["--frames", "5", "--dump-ram", ""], "--dump-ram wants a file name, not an empty one"),
    (["--frames", "5", "--dump-vram", ""], "--dump-vram wants a file name, not an empty one"),
    (["--frames", "5", "--boot", ""], "--boot wants a file name, not an empty one"),
    (["--frames", "5", ""], "the cartridge wants a file name, not an empty one"),
    (["--frames", "5", "--press", "2:Nokey"], "--press: unknown key name 'Nokey'"),
    (["--trace-count", "5", "--frames", "5"], "--trace-from and --trace-count need --trace"),
    (["--frames", "5", "--trace", "t.txt", "--trace-count", "0"], "--trace-count wants a number from 1"),
    (["--frames", "5", "--trace", "t.txt", "--trace-from", "frame:0"], "--trace-from frame:N wants a frame from 1"),
    (["--frames", "5", "--trace", "t.txt", "--trace-from", "nowhere"],
     "--trace-from wants an address or frame:N: 'nowhere' is a label name, but no label file was given"),
    (["--frames", "5", "--trace", "t.txt", "--trace-from", "nowhere", "--labels",
      os.path.join(e2e.TEST_ROMS, "headless_verdict.lbl")],
     "--trace-from wants an address or frame:N: unknown label 'nowhere'"),
    (["--trap", "x" * 100000], "'" + "x" * 64 + "... (100000 bytes)' is a label name"),
    (["--frames", "5", "--trace", "t.txt", "--trace-from", "frame:6"], "--trace-from frame:6 is after the last frame"),
    (["--frames", "5", "--save-state", "s.state"], "--save-state wants FRAME:FILE"),
    (["--frames", "5", "--save-state", "9:s.state"], "--save-state frame 9 is after the last frame"),
    (["--frames", "5", "--views", "0:v"], "--views wants FRAME:DIR"),
    (["--frames", "5", "--views", "6:v"], "--views frame 6 is after the last frame"),
    (["--frames", "5", "--load-state", ""], "--load-state wants a file name, not an empty one"),
    (["--frames", "5", "--script", "t.lua"], "--script drives the run"),
    (["--frames", "5", "--verbose", "256"], "--verbose wants a number from 0 to 255"),
    (["--frames", "300"] + ["--press=%d:a" % (f + 1) for f in range(257)], "at most 256 key events"),
]


def image(size, entry=True):
    """A cartridge image of size bytes of NOPs; with entry, entry words at $BFFC (for a 4 KB image
    at its end, $8FFC, which the console repeats up to $BFFC), else $FF there."""
    data = bytearray(b"\xEA" * size)
    at = {4096: 0xFFC, 8192: 0x1FFC}.get(size, 0x3FFC)
    if size > at + 3:
        data[at:at + 4] = b"\x00\x80\x00\x80" if entry else b"\xFF" * 4
    return bytes(data)


# Images and what the runner warns of them on standard error (None: nothing).
IMAGE_WARNINGS = [
    ("4 KB, repeated to its entry words", image(4096), None),
    ("16 KB + 2 KB", image(16384 + 2048), None),
    ("32 KB", image(32768), None),
    ("40000 bytes", image(40000), "is 40000 bytes; only its first 32768 are read"),
    ("2 KB", image(2048), "is 2048 bytes, not a size the console repeats to fill its window "
     "(4, 8 or 16 KB, or 16 KB and 2, 4, 8 or 16 KB): $8800-$BFFF reads $FF"),
    ("20000 bytes", image(20000), "$4E20-$7FFF reads $FF"),
    ("16 KB without entry words", image(16384, entry=False),
     "has no entry words: the word at $BFFC is $FFFF, so the boot ROM does not start it"),
    ("empty", b"", "is empty: the boot ROM finds no cartridge"),
]


class CartridgeImages(unittest.TestCase):
    def test_the_runner_warns_of_what_the_console_does_with_an_image(self):
        for name, data, warning in IMAGE_WARNINGS:
            with self.subTest(image=name), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, "game.rom")
                with open(path, "wb") as f:
                    f.write(data)
                r = run("--frames", "3", path)
                self.assertEqual(r.returncode, 0, r.stderr)
                if warning is None:
                    self.assertEqual(r.stderr, "")
                else:
                    self.assertIn("kestrix-headless: warning: cartridge '%s' " % path, r.stderr)
                    self.assertIn(warning, r.stderr)


def state_sections(state):
    """Where each section's contents begin in a save state, by tag."""
    at, out = 28, {}
    for _ in range(struct.unpack_from("<I", state, 24)[0]):
        tag, size = state[at:at + 4], struct.unpack_from("<I", state, at + 4)[0]
        out[tag] = at + 8
        at += 8 + size
    return out


def changed_state(state, edits):
    """The state with (tag, offset, struct format, value) edits, its CRC-32 made right again."""
    v = bytearray(state)
    at = state_sections(state)
    for tag, offset, fmt, value in edits:
        struct.pack_into(fmt, v, at[tag] + offset, value)
    struct.pack_into("<I", v, len(v) - 4, zlib.crc32(bytes(v[:-4])))
    return bytes(v)


class HostileStates(unittest.TestCase):
    """States that pass the outer checks but hold what no run reaches, and ones a run reaches
    that the runner must still end or draw."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kx-states-")
        self.addCleanup(__import__("shutil").rmtree, self.tmp, ignore_errors=True)
        good = os.path.join(self.tmp, "good.kxs")
        r = run("--frames", "200", "--press", "20:6", "--release", "30:6", "--press",
                "190:space", "--save-state", "200:" + good, DEMO)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(good, "rb") as f:
            self.good = f.read()

    def state(self, *edits):
        path = os.path.join(self.tmp, "hostile.kxs")
        with open(path, "wb") as f:
            f.write(changed_state(self.good, edits))
        return path

    def test_what_no_run_reaches_is_refused(self):
        cases = [
            ("noise half period 0x7FFFFFFF", [(b"SND ", 4 * 36, "<i", 0x7FFFFFFF),
                                             (b"SND ", 4 * 31, "<i", 2)],
             "corrupt: section 'SND ': a sound chip counter"),
            ("frame 2^32 - 101", [(b"SCHD", 27, "<I", 2**32 - 101)],
             "corrupt: section 'SCHD': the frame count"),
            ("HPeriod 1", [(b"SCHD", 11, "<i", 1)], "corrupt: section 'SCHD': the scheduler's"),
            ("noise taps 0x4000", [(b"SND ", 4 * 32, "<i", 0x4000)],
             "corrupt: section 'SND ': the sound chip's noise kind"),
        ]
        for name, edits, message in cases:
            with self.subTest(name):
                r = run("--load-state", self.state(*edits), "--trap", "0", "--audio",
                        os.path.join(self.tmp, "a.wav"), DEMO)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)

    def test_a_trap_from_the_last_frames_ends_at_the_last_frame(self):
        # A state a few frames before the last frame a run reaches: the 3000-frame bound of a
        # --trap without --frames stops at that frame instead of wrapping past it.
        last = 0xFF000000
        r = run("--load-state", self.state((b"SCHD", 27, "<I", last - 5)), "--trap", "0", DEMO)
        self.assertEqual(r.returncode, 4, r.stderr)
        self.assertIn("trap $0000 not reached after %d frames" % last, r.stderr)

    def test_a_state_that_skipped_frames_is_drawn_every_frame(self):
        shot = os.path.join(self.tmp, "s.png")
        r = run("--load-state", self.state((b"SCHD", 2, "<B", 2)), "--frames", "203",
                "--screenshot", "202:" + shot, DEMO)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("was saved drawing one frame in 2; this run draws every frame", r.stderr)
        self.assertEqual(e2e.read_png(shot)[:2], (512, 420))


class Arguments(unittest.TestCase):
    def test_bad_arguments_are_named_and_end_with_status_2(self):
        for args, message in BAD_ARGUMENTS:
            with self.subTest(args=" ".join(args[:6])):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertIn("(see --help)", r.stderr)
                self.assertEqual(r.stdout, "")

    def test_help_lists_the_options_and_key_names(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        for word in ("--frames", "--boot", "--screenshot", "--audio", "--press", "--release",
                     "--dump-ram", "--dump-vram", "--trap", "--status-from-a", "--stats",
                     "--labels", "--trace", "--trace-from", "--trace-count", "--save-state",
                     "--load-state", "--views", "--script",
                     "Key names", "lshift", "escape", "Exit status:"):
            self.assertIn(word, r.stdout)

    def test_missing_or_short_roms_end_with_status_1(self):
        with tempfile.TemporaryDirectory() as tmp:
            short = os.path.join(tmp, "short.rom")
            with open(short, "wb") as f:
                f.write(b"\xEA" * 2047)
            cases = [
                (["--boot", os.path.join(tmp, "none.rom"), rom("headless_verdict")],
                 "boot ROM '%s' not found" % os.path.join(tmp, "none.rom")),
                (["--boot", short, rom("headless_verdict")],
                 "boot ROM '%s' is shorter than 2048 bytes (2047 bytes)" % short),
                (["--boot", tmp, rom("headless_verdict")],
                 "boot ROM '%s' is a directory, not a file" % tmp),
                ([os.path.join(tmp, "none.bin")],
                 "cartridge '%s' not found" % os.path.join(tmp, "none.bin")),
            ]
            for args, message in cases:
                r = run("--frames", "5", *args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr, "kestrix-headless: %s\n" % message)

    def test_default_roms_come_from_the_current_directory(self):
        with tempfile.TemporaryDirectory() as tmp:
            for src, name in ((BOOT, "ZENBOOT.ROM"), (rom("headless_verdict"), "CART.ROM")):
                with open(src, "rb") as f, open(os.path.join(tmp, name), "wb") as g:
                    g.write(f.read())
            r = subprocess.run([RUNNER, "--frames", "2"], cwd=tmp, capture_output=True, text=True,
                               timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "set_palette\n   4K cartridge\n")

    def test_unwritable_output_ends_with_status_1(self):
        r = run("--frames", "2", "--dump-ram", "/nonexistent/dir/ram.bin", rom("headless_verdict"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("cannot write '/nonexistent/dir/ram.bin'", r.stderr)


# Every file output and the option that writes it, with its frame where it has one.
OUTPUTS = [
    ("shot.png", lambda f: ["--screenshot", "5:" + f]),
    ("sound.wav", lambda f: ["--audio", f]),
    ("trace.txt", lambda f: ["--trace", f]),
    ("ram.bin", lambda f: ["--dump-ram", f]),
    ("vram.bin", lambda f: ["--dump-vram", f]),
    ("at5.kxs", lambda f: ["--save-state", "5:" + f]),
    ("profile.csv", lambda f: ["--profile", f]),
    ("coverage.txt", lambda f: ["--coverage", f]),
]


def limited_file_size(limit):
    """A child process whose files can grow to limit bytes, as on a disk that fills up: a
    write past it fails with EFBIG (SIGXFSZ ignored, as a program sees a full disk)."""
    import resource
    import signal

    def setup():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return setup


class OutputsWholeOrNot(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kx-outputs-")
        self.addCleanup(__import__("shutil").rmtree, self.tmp, ignore_errors=True)

    def existing(self, name):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(b"kept")
        return path

    def test_a_refused_input_changes_no_output(self):
        bad_state = self.existing("bad.kxs")
        for why, extra, status in ((
                "a refused state", ["--load-state", bad_state], 2),
                ("a missing boot ROM", ["--boot", os.path.join(self.tmp, "none.rom")], 1),
                ("a missing cartridge", [], 1)):
            for name, option in OUTPUTS:
                with self.subTest(why=why, output=name):
                    path = self.existing(name)
                    cart = [os.path.join(self.tmp, "none.rom")] if why == "a missing cartridge" \
                        else [DEMO]
                    r = run("--frames", "10", *(extra + option(path) + cart))
                    self.assertEqual(r.returncode, status, r.stderr)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), b"kept")
                    self.assertEqual(sorted(os.listdir(self.tmp)), sorted({"bad.kxs", name}),
                                     "no temporary file is left")
                    os.unlink(path)

    def test_an_output_that_does_not_fit_leaves_the_old_file_and_says_why(self):
        for name, option in OUTPUTS:
            with self.subTest(output=name):
                path = self.existing(name)
                argv = [RUNNER, "--boot", BOOT, "--frames", "10"] + option(path) + [DEMO]
                r = subprocess.run(argv, capture_output=True, text=True, timeout=120,
                                   stdin=subprocess.DEVNULL, preexec_fn=limited_file_size(600))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("cannot write '%s': File too large" % path if name != "at5.kxs"
                              else "cannot write %s: File too large" % path, r.stderr)
                self.assertNotIn("stopped after", r.stderr)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), b"kept")
                self.assertEqual(os.listdir(self.tmp), [name], "no temporary file is left")
                os.unlink(path)

    def test_views_that_do_not_fit_say_why(self):
        views = os.path.join(self.tmp, "views")
        argv = [RUNNER, "--boot", BOOT, "--frames", "10", "--views", "5:" + views, DEMO]
        r = subprocess.run(argv, capture_output=True, text=True, timeout=120,
                           stdin=subprocess.DEVNULL, preexec_fn=limited_file_size(600))
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(": File too large", r.stderr)
        self.assertTrue(all(not n.startswith("patterns.png.") for n in os.listdir(views)))


if __name__ == "__main__":
    e2e.main()
