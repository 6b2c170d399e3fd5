"""kestrix-headless's look inside a cartridge, as a cartridge writer runs it: the cycle profile
(--profile CSV, --profile-folded, --profile-idle, kx.profile) and the code coverage
(--coverage, --listing, --coverage-min, kx.coverage; genhtml and lcov from Debian's lcov read
the tracefile) on the profile fixture; the lint (--lint, --lint=error, kx.on_lint) on the lint
fixture, whose faults are planted at labels, and on the boot ROM and the demo, which have none.

tests/roms/profile_calls.asm: the main program calls busy for ever; the frame interrupt's
handler irq calls outer (which calls leaf twice) and leaf; never is never called.
"""
import csv
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

CALLS = e2e.cart_path("profile_calls")
CALLS_LABELS = os.path.join(e2e.TEST_ROMS, "profile_calls.lbl")
CALLS_LISTING = os.path.join(e2e.TEST_ROMS, "profile_calls.lst")


def run(test, *args, cart=CALLS):
    """Runs kestrix-headless in a new folder with the boot ROM and the fixture's labels; returns
    the finished process (text) and the folder."""
    folder = tempfile.mkdtemp(prefix="kx-inspect-")
    test.addCleanup(lambda: __import__("shutil").rmtree(folder, ignore_errors=True))
    argv = [e2e.HEADLESS, "--boot", e2e.BOOT_ROM, "--labels", CALLS_LABELS] + list(args) + [cart]
    r = e2e.run_or_fail(test, argv, cwd=folder, text=True, stdin=e2e.subprocess.DEVNULL)
    return r, folder


def read(folder, name):
    with open(os.path.join(folder, name)) as f:
        return f.read()


class ProfileFiles(unittest.TestCase):
    def test_csv_has_a_row_per_routine_and_the_frame_budget_in_its_footer(self):
        r, folder = run(self, "--frames", "30", "--profile", "p.csv")
        self.assertEqual(r.returncode, 0, r.stderr)
        text = read(folder, "p.csv")
        lines = text.splitlines()
        self.assertEqual(lines[0], "routine,calls,inclusive_cycles,exclusive_cycles")
        self.assertTrue(lines[-1].startswith("# frames 30: busy cycles per frame mean "),
                        lines[-1])
        rows = {row["routine"]: row for row in csv.DictReader(
            [ln for ln in lines if not ln.startswith("#")])}
        self.assertNotIn("never", rows)
        leaf, irq = rows["leaf"], rows["irq"]
        self.assertEqual(int(leaf["calls"]) * 28, int(leaf["inclusive_cycles"]))
        self.assertEqual(int(irq["calls"]) * 141, int(irq["inclusive_cycles"]))
        self.assertEqual(int(irq["calls"]) * 45, int(irq["exclusive_cycles"]))
        self.assertEqual(int(leaf["calls"]), 3 * int(irq["calls"]))
        inclusive = [int(row["inclusive_cycles"]) for row in rows.values()]
        self.assertEqual(inclusive, sorted(inclusive, reverse=True), "most cycles first")

    def test_folded_stacks_name_each_call_path(self):
        r, folder = run(self, "--frames", "10", "--profile-folded", "p.folded")
        self.assertEqual(r.returncode, 0, r.stderr)
        paths = {}
        for line in read(folder, "p.folded").splitlines():
            path, cycles = line.rsplit(" ", 1)
            paths[path] = int(cycles)
        self.assertIn("irq;outer;leaf", paths)
        self.assertEqual(paths["irq;outer;leaf"], 2 * paths["irq;leaf"])
        self.assertTrue(any(p.endswith(";busy") for p in paths), paths)

    def test_named_idle_routines_leave_the_handler_in_the_budget(self):
        # The boot ROM's first frames clear video memory and are busy throughout.
        r, folder = run(self, "--frames", "30", "--profile", "p.csv", "--profile-idle", "busy")
        self.assertEqual(r.returncode, 0, r.stderr)
        footer = read(folder, "p.csv").splitlines()[-1]
        self.assertIn("max 40000,", footer)
        self.assertIn("the --profile-idle routines", footer)

    def test_bad_uses_are_refused_with_a_reason(self):
        cases = [
            (["--frames", "5", "--profile-idle", "busy"], "--profile-idle needs"),
            (["--frames", "5", "--profile", "p.csv", "--profile-idle", "nosuch"],
             "--profile-idle wants a label"),
            (["--frames", "5", "--profile", ""], "--profile wants a file name"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r, _ = run(self, *args)
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr)

    def test_a_profile_that_cannot_be_written_fails_the_run(self):
        r, folder = run(self, "--frames", "5", "--profile", "no/such/dir/p.csv")
        self.assertEqual(r.returncode, 1)
        self.assertIn("cannot write 'no/such/dir/p.csv'", r.stderr)


class ProfileScript(unittest.TestCase):
    def test_kx_profile_returns_the_rows_and_the_frames(self):
        script = """
kx.profile_reset()
kx.frame(20)
local p = kx.profile()
local by = {}
for _, row in ipairs(p) do by[row.routine] = row end
assert(by.leaf.inclusive_cycles == 28 * by.leaf.calls, "leaf")
assert(by.irq.interrupt and not by.leaf.interrupt, "kinds")
assert(by.never == nil, "never called")
assert(p.frames.count >= 19 and p.frames.period == 40000, "frames")
kx.profile_reset()
assert(#kx.profile() <= 2, "only the open calls after a reset")
"""
        folder = tempfile.mkdtemp(prefix="kx-inspect-")
        self.addCleanup(lambda: __import__("shutil").rmtree(folder, ignore_errors=True))
        with open(os.path.join(folder, "t.lua"), "w") as f:
            f.write(script)
        r, _ = run(self, "--script", os.path.join(folder, "t.lua"))
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_kx_profile_frames_leave_out_the_named_idle_routines(self):
        script = """
kx.frame(10)
kx.profile_reset()
kx.frame(20)
local f = kx.profile().frames
assert(f.count == 20, "frames " .. f.count)
assert(f.max == 144, "max " .. f.max)  -- the handler's 141 and JMP main's 3
assert(f.mean >= 141 and f.mean <= 144, "mean " .. f.mean)
"""
        folder = tempfile.mkdtemp(prefix="kx-inspect-")
        self.addCleanup(lambda: __import__("shutil").rmtree(folder, ignore_errors=True))
        with open(os.path.join(folder, "t.lua"), "w") as f:
            f.write(script)
        # Profiled from power-on, so that the shadow stack knows the call of busy under way.
        r, _ = run(self, "--script", os.path.join(folder, "t.lua"), "--profile-idle", "busy",
                   "--profile", os.path.join(folder, "p.csv"))
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_kx_profile_says_when_the_profiler_is_off(self):
        folder = tempfile.mkdtemp(prefix="kx-inspect-")
        self.addCleanup(lambda: __import__("shutil").rmtree(folder, ignore_errors=True))
        with open(os.path.join(folder, "t.lua"), "w") as f:
            f.write("kx.frame(1)\nkx.profile()\n")
        r, _ = run(self, "--script", os.path.join(folder, "t.lua"))
        self.assertEqual(r.returncode, 5)
        self.assertIn("the profiler is off", r.stderr)


def tracefile_records(text):
    """An lcov tracefile's records by source file: {path: {"DA": {line: hits}, "FNDA": {name:
    count}, "LF": n, "LH": n}}."""
    records, current = {}, None
    for line in text.splitlines():
        key, _, value = line.partition(":")
        if key == "SF":
            current = records.setdefault(value, {"DA": {}, "FNDA": {}})
        elif key == "DA":
            n, hits = value.split(",")[:2]
            current["DA"][int(n)] = int(hits)
        elif key == "FNDA":
            count, name = value.split(",", 1)
            current["FNDA"][name] = int(count)
        elif key in ("LF", "LH"):
            current[key] = int(value)
    return records


class Coverage(unittest.TestCase):
    def fixture_record(self, records):
        source = os.path.join(e2e.SOURCE, "tests", "roms", "profile_calls.asm")
        self.assertIn(source, records)
        return records[source]

    def test_a_tracefile_that_genhtml_reads_and_lcov_merges(self):
        r, folder = run(self, "--frames", "20", "--coverage", "c.info", "--listing",
                        CALLS_LISTING)
        self.assertEqual(r.returncode, 0, r.stderr)
        record = self.fixture_record(tracefile_records(read(folder, "c.info")))
        self.assertEqual(record["DA"][43], 0, "never")
        self.assertEqual(record["DA"][38] % 3, 0, "leaf: three calls a frame interrupt")
        self.assertEqual(record["FNDA"]["leaf"], record["DA"][38])
        self.assertEqual(record["LF"], 32)
        self.assertEqual(record["LH"], 31)
        html = os.path.join(folder, "html")
        g = e2e.run_or_fail(self, ["genhtml", "-q", "-o", html, "c.info"], cwd=folder,
                            text=True, timeout=120)
        self.assertEqual(g.returncode, 0, g.stderr)
        self.assertTrue(os.path.exists(os.path.join(html, "index.html")))
        m = e2e.run_or_fail(self, ["lcov", "-q", "-a", "c.info", "-a", "c.info", "-o", "m.info"],
                            cwd=folder, text=True, timeout=120)
        self.assertEqual(m.returncode, 0, m.stderr)
        merged = self.fixture_record(tracefile_records(read(folder, "m.info")))
        self.assertEqual(merged["DA"][38], 2 * record["DA"][38])

    def test_without_a_listing_a_row_per_address(self):
        r, folder = run(self, "--frames", "20", "--coverage", "c.csv")
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = list(csv.DictReader(read(folder, "c.csv").splitlines()))
        self.assertEqual(list(rows[0].keys()), ["address", "label", "executed", "read", "written"])
        by = {row["address"]: row for row in rows}
        leaf = by["$%04X" % e2e.cart_labels("profile_calls")["leaf"]]
        self.assertEqual(leaf["label"], "leaf")
        self.assertGreater(int(leaf["executed"]), 0)
        self.assertNotIn("$%04X" % e2e.cart_labels("profile_calls")["never"], by)

    def test_coverage_min_ends_the_run_with_status_6_below_the_share(self):
        cases = [(["--listing", CALLS_LISTING, "--coverage-min", "100"], 6,
                  "37 of the cartridge's 38 instruction lines ran (97.4%), fewer than the 100% "
                  "--coverage-min asks for"),
                 (["--listing", CALLS_LISTING, "--coverage-min", "97"], 0, ""),
                 (["--coverage-min", "100"], 0, "")]
        for args, status, message in cases:
            with self.subTest(args=args):
                r, _ = run(self, "--frames", "20", *args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(message, r.stderr)

    def test_bad_uses_are_refused_with_a_reason(self):
        cases = [
            (["--listing", CALLS_LISTING], 2, "--listing needs --coverage or --coverage-min"),
            (["--coverage-min", "101"], 2, "--coverage-min wants a percentage from 0 to 100"),
            (["--coverage", "c.info", "--listing", "nosuch.lst"], 1, "cannot read nosuch.lst"),
            (["--coverage", "c.info", "--listing", CALLS_LABELS], 1, "not a 64tass listing"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                r, _ = run(self, "--frames", "5", *args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(message, r.stderr)

    def test_kx_coverage_gives_the_share_lines_and_addresses(self):
        folder = tempfile.mkdtemp(prefix="kx-inspect-")
        self.addCleanup(lambda: __import__("shutil").rmtree(folder, ignore_errors=True))
        with open(os.path.join(folder, "t.lua"), "w") as f:
            f.write("""
kx.frame(20)
local c = kx.coverage()
assert(c.unit == "lines" and c.found == 38 and c.hit == 37, c.found .. " " .. c.hit)
assert(c.addresses[kx.sym("never")] == nil, "never ran")
assert(c.addresses[kx.sym("leaf")].executed > 0, "leaf ran")
local never
for _, l in ipairs(c.lines) do
  if l.file:match("profile_calls.asm$") and l.line == 43 then never = l.hits end
end
assert(never == 0, "line 43")
""")
        r, _ = run(self, "--script", os.path.join(folder, "t.lua"), "--coverage-min", "0",
                   "--listing", CALLS_LISTING)
        self.assertEqual(r.returncode, 0, r.stderr)


FAULTS = e2e.cart_path("lint_faults")
FAULTS_LABELS = os.path.join(e2e.TEST_ROMS, "lint_faults.vice")


class Lint(unittest.TestCase):
    def lint(self, *args, cart=FAULTS, labels=FAULTS_LABELS):
        folder = tempfile.mkdtemp(prefix="kx-lint-")
        self.addCleanup(lambda: __import__("shutil").rmtree(folder, ignore_errors=True))
        argv = [e2e.HEADLESS, "--boot", e2e.BOOT_ROM, "--labels", labels] + list(args) + [cart]
        return e2e.run_or_fail(self, argv, cwd=folder, text=True, stdin=e2e.subprocess.DEVNULL)

    def test_each_fault_is_said_once_as_it_happens_then_the_count(self):
        r = self.lint("--frames", "60", "--lint")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = [ln for ln in r.stderr.splitlines() if ln.startswith("lint: ")]
        kinds = [ln.split()[1] for ln in lines[:-1]]
        self.assertEqual(kinds, ["fifth-sprite", "vram-timing", "irq-lost", "pair-half-written",
                                 "rom-write", "bad-opcode", "stack-wrap", "exec-io",
                                 "bad-opcode"])
        self.assertEqual(lines[-1], "lint: 9 warnings")
        labels = e2e.read_labels(os.path.join(e2e.TEST_ROMS, "lint_faults.lbl"))
        self.assertRegex(lines[4], r"^lint: rom-write at \$%04X \(romwrite\), frame \d+ line "
                         r"\d+: a write of \$[0-9A-F]{2} to \$8000, in the cartridge" %
                         labels["romwrite"])
        self.assertTrue(lines[7].startswith("lint: exec-io at $3FFD, frame "), lines[7])

    def test_lint_error_ends_a_run_with_faults_with_status_7(self):
        r = self.lint("--frames", "60", "--lint=error")
        self.assertEqual(r.returncode, 7, r.stderr)
        self.assertIn("lint: 9 warnings", r.stderr)

    def test_the_boot_rom_and_the_demo_are_clean(self):
        # Every page of the demo in turn: the digits from the title (the text page, whose line
        # editor takes every key, last), a shot on the sprite page, RETURN from the keyboard
        # page back to the title.
        keys = []
        for n, key in enumerate(["3", "4", "5", "6", "space", "7", "return", "2", "a"]):
            frame = 100 + 120 * n
            keys += ["--press", "%d:%s" % (frame, key), "--release", "%d:%s" % (frame + 3, key)]
        demo_labels = os.path.join(e2e.BUILD, "roms", "CART.vice")
        r = self.lint("--frames", "1200", "--lint=error", *keys, cart=e2e.DEMO_ROM,
                      labels=demo_labels)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("lint: 0 warnings", r.stderr)

    def test_image_faults_are_said_before_the_run(self):
        folder = tempfile.mkdtemp(prefix="kx-lint-")
        self.addCleanup(lambda: __import__("shutil").rmtree(folder, ignore_errors=True))
        big = os.path.join(folder, "big.rom")
        with open(FAULTS, "rb") as f:
            image = f.read()
        with open(big, "wb") as f:
            f.write(image[:0x4000] + bytes([0xEA]) * 0x4000 + bytes(5000))
        r = self.lint("--frames", "1", "--lint", cart=big)
        self.assertIn("lint: image at $4000 (high), frame 1 line 0: the image is 37768 bytes: the "
                      "console reads 32 KB, and the 5000 bytes after them are not read",
                      r.stderr)

    def test_bad_lint_values_are_refused(self):
        r = self.lint("--frames", "1", "--lint=loud")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--lint takes no value, or true, false or error, not 'loud'", r.stderr)

    def test_kx_on_lint_gets_each_warning(self):
        folder = tempfile.mkdtemp(prefix="kx-lint-")
        self.addCleanup(lambda: __import__("shutil").rmtree(folder, ignore_errors=True))
        with open(os.path.join(folder, "t.lua"), "w") as f:
            f.write("""
local seen = {}
kx.on_lint(function(w) seen[#seen + 1] = w end)
kx.frame(60)
assert(#seen == 9, "warnings " .. #seen)
assert(seen[5].kind == "rom-write" and seen[5].label == "romwrite", seen[5].text)
assert(seen[5].pc == kx.sym("romwrite"), "pc")
assert(seen[5].text:match("^lint: rom%-write at %$%x%x%x%x %(romwrite%), frame "), seen[5].text)
assert(seen[4].line == 192, "the pair is found at the blank")
""")
        r = self.lint("--script", os.path.join(folder, "t.lua"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("lint:", r.stderr, "without --lint the script alone sees them")


if __name__ == "__main__":
    e2e.main()
