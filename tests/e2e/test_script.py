"""kestrix-headless --script: each function of the Lua table kx on the probe cartridge, the exit
statuses of a script (0 at its end, kx.exit's, 5 after an error with FILE:LINE: message), and
the machine's own ends seen from a script.

tests/roms/script_probe.asm: a frame interrupt handler bumps ticks at bump; the main loop reads
flag at poll and, when it is set, copies ticks into buffer+3 down to buffer at fill.
"""
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

PROBE = e2e.cart_path("script_probe")
PROBE_LABELS = os.path.join(e2e.TEST_ROMS, "script_probe.lbl")
LBL = e2e.cart_labels("script_probe")

# Lines every script starts with: the probe's labels as L.name, its main loop reached (the
# frame interrupt is on from there), and the rest of that frame, so that each frame from here on
# takes one frame interrupt.
PRELUDE = """local L = setmetatable({}, {__index = function(_, name)
    return kx.sym(name) or error("no label " .. name) end})
assert(kx.run_to(L.loop, 20), "the probe reaches its main loop")
kx.frame(1)
"""


def line(n):
    """The line number in test.lua of line n of a script written after the prelude."""
    return PRELUDE.count("\n") + n


def run_script(test, source, *args, prelude=True, cart=PROBE):
    """Writes source as test.lua in a new folder and runs it there on the cartridge; returns
    the finished process, its output as text, and the folder."""
    folder = tempfile.mkdtemp(prefix="kx-script-")
    test.addCleanup(lambda: __import__("shutil").rmtree(folder, ignore_errors=True))
    with open(os.path.join(folder, "test.lua"), "w") as f:
        f.write((PRELUDE if prelude else "") + source)
    argv = [e2e.HEADLESS, "--boot", e2e.BOOT_ROM, "--labels", PROBE_LABELS,
            "--script", "test.lua"] + list(args) + [cart]
    r = e2e.run_or_fail(test, argv, cwd=folder, text=True, stdin=e2e.subprocess.DEVNULL)
    return r, folder


def passes_on(test, cart, source):
    """Runs a script without the prelude on another cartridge: status 0, nothing on stderr."""
    r, folder = run_script(test, source, prelude=False, cart=cart)
    test.assertEqual(r.returncode, 0, r.stderr)
    test.assertEqual(r.stderr, "")
    return r, folder


def passes(test, source, *args):
    """Runs a script that must end with status 0 and say nothing on standard error."""
    r, folder = run_script(test, source, *args)
    test.assertEqual(r.returncode, 0, r.stderr)
    test.assertEqual(r.stderr, "")
    return r, folder


class Running(unittest.TestCase):
    def test_a_breakpoint_hit_every_frame_counts_every_frame(self):
        passes(self, """
local hits, pcs = 0, {}
local h = kx.on_exec(L.irq, function(pc) hits = hits + 1; pcs[pc] = true end)
local f0 = kx.frames()
kx.frame(50)
assert(kx.frames() == f0 + 50, "kx.frame(50) runs 50 frames")
assert(hits == 50, "one frame interrupt a frame, hits " .. hits)
assert(pcs[L.irq] and next(pcs, next(pcs)) == nil, "the callback gets the PC of the breakpoint")
kx.remove(h)
kx.frame(10)
assert(hits == 50, "a removed breakpoint is not called")
""")

    def test_run_to_reports_whether_it_got_there(self):
        passes(self, """
local f0 = kx.frames()
assert(kx.run_to(L.never, 5) == false, "never is not reached")
assert(kx.frames() == f0 + 5, "run_to stops after its frames")
assert(kx.run_to(L.poll) == true)
assert(kx.reg().pc == L.poll, "run_to stops before the instruction at its address")
assert(kx.run_to("bump", 2), "an address may be a label")
assert(kx.reg().pc == L.bump)
""")

    def test_step_counts_instructions(self):
        passes(self, """
assert(kx.run_to(L.poll))
kx.step()               -- lda flag
assert(kx.reg().pc == L.poll + 2, string.format("%04X", kx.reg().pc))
kx.step(2)              -- beq loop, nop
assert(kx.reg().pc == L.poll, string.format("%04X", kx.reg().pc))
assert(kx.run_to(L.bump))
kx.step(1)              -- inc ticks: a step from a breakpoint's stop runs the instruction there
assert(kx.reg().pc == L.bump + 2)
""")

    def test_stop_from_a_callback_ends_the_run_call_at_the_next_instruction(self):
        passes(self, """
local seen
kx.on_write(L.ticks, function(addr, value, pc) seen = kx.frames(); kx.stop() end)
local f0 = kx.frames()
kx.frame(100)
assert(seen and kx.frames() == seen and seen <= f0 + 1, "the run ended at the first write")
assert(kx.reg().pc == L.bump + 2, "after the writing instruction")
""")

    def test_kx_stop_as_a_breakpoint_stops_every_time(self):
        passes(self, """
kx.on_exec(L.bump, kx.stop)
for i = 1, 3 do
    local f = kx.frames()
    kx.frame(5)
    assert(kx.reg().pc == L.bump, "stopped at bump, pass " .. i)
    assert(kx.frames() == f + (i == 1 and 0 or 1), "in the next frame, pass " .. i)
end
""")

    def test_on_frame_gets_each_frame_number_and_may_stop(self):
        passes(self, """
local frames = {}
local h = kx.on_frame(function(n)
    frames[#frames + 1] = n
    if #frames == 3 then kx.stop() end
end)
local f0 = kx.frames()
kx.frame(10)
assert(#frames == 3, "stopped at the third frame")
for i = 1, 3 do assert(frames[i] == f0 + i, "frame " .. i .. " is " .. frames[i]) end
kx.remove(h)
""")

    def test_a_breakpoint_may_change_the_registers(self):
        passes(self, """
kx.on_exec(L.poll, function(pc) kx.set_reg{pc = L.never} end)
kx.frame(2)
assert(kx.reg().pc == L.never, "the CPU went on where the callback sent it")
local s = kx.save_state()
kx.frame(1)
kx.load_state(s)
""")

    def test_a_callback_cannot_run_the_machine(self):
        r, _ = run_script(self, """
kx.on_frame(function() kx.frame(1) end)
kx.frame(2)
""")
        self.assertEqual(r.returncode, 5)
        self.assertIn("test.lua:%d: " % line(2), r.stderr)
        self.assertIn("a callback cannot run it", r.stderr)


class Watching(unittest.TestCase):
    def test_a_write_watchpoint_sees_address_value_and_pc(self):
        passes(self, """
local log = {}
kx.on_write(L.ticks, function(addr, value, pc) log[#log + 1] = {addr, value, pc} end)
local before = kx.peek(L.ticks)
kx.frame(3)
assert(#log == 3, "one write a frame, seen " .. #log)
for i, w in ipairs(log) do
    assert(w[1] == L.ticks and w[3] == L.bump, "the address and the PC of inc ticks")
    assert(w[2] == (before + i) % 256, "the value written")
end
""")

    def test_a_read_watchpoint_sees_the_polling_read(self):
        passes(self, """
assert(kx.run_to(L.poll))
local reads, last = 0
kx.on_read(L.flag, function(addr, value, pc) reads = reads + 1; last = {addr, value, pc} end)
assert(kx.run_to(L.poll + 2))
assert(reads == 1, "lda flag read it once, seen " .. reads)
assert(last[1] == L.flag and last[2] == 0 and last[3] == L.poll)
""")

    def test_a_range_watchpoint_sees_each_address_of_the_range(self):
        passes(self, """
local writes = {}
kx.on_write(L.buffer, L.buffer + 3, function(addr, value, pc)
    writes[#writes + 1] = addr
    assert(pc == L.fill + 2, "sta buffer,x")
    assert(value == kx.peek(L.ticks))
end)
kx.poke(L.flag, 1)
kx.frame(1)
assert(#writes == 4, "four writes, seen " .. #writes)
for i = 1, 4 do assert(writes[i] == L.buffer + 4 - i) end
assert(kx.peek(L.flag) == 0, "the loop cleared the flag")
""")


class MachineState(unittest.TestCase):
    def test_memory_video_memory_registers_and_vdp(self):
        passes(self, """
kx.poke(0x0123, 0xA5)
assert(kx.peek(0x0123) == 0xA5 and kx.peek(0x0523) == 0xA5, "work RAM and its mirror")
kx.vpoke(0x3FFF, 0x5A)
assert(kx.vpeek(0x3FFF) == 0x5A)
assert(kx.vdp(1) == 0xE0, "display, 16 KB and the frame interrupt on")
kx.frame(1)
local s = kx.vdp_status()
assert(s & 0x80 ~= 0 or s == 0x1F, "status " .. s)
assert(kx.vdp_status() == s and kx.peek(0x2001) == s, "a look at the status clears nothing")
local r = kx.reg()
for _, k in ipairs{"a", "x", "y", "s", "p", "pc"} do assert(math.type(r[k]) == "integer", k) end
assert(kx.run_to(L.poll))
kx.set_reg{x = 0x42, pc = L.fill}
r = kx.reg()
assert(r.x == 0x42 and r.pc == L.fill)
""")

    def test_keys_reach_the_key_matrix(self):
        passes(self, """
assert(kx.peek(0x1002) & 0x11 == 0x11, "a is up")
kx.press("a")
assert(kx.peek(0x1002) & 0x11 == 0, "a is down")
kx.release("A")
assert(kx.peek(0x1002) & 0x11 == 0x11, "a is up again")
""")

    def test_labels_and_counters(self):
        passes(self, """
assert(kx.sym("poll") == L.poll)
local ok, e = pcall(kx.sym, "nosuchlabel")
assert(not ok and e:find("kx.sym: unknown label 'nosuchlabel'", 1, true), e)
assert(kx.label(L.poll) == "poll" and kx.label(0x0001) == nil)
assert(kx.label(L.poll + 3) == "poll+3", "inside a routine, from the --vice-labels file")
local f, c = kx.frames(), kx.cycles()
kx.frame(2)
assert(kx.frames() == f + 2)
assert(kx.cycles() - c == 80000, "two frames of 40000 cycles")
""", "--labels", os.path.join(e2e.TEST_ROMS, "script_probe.vice"))

    def test_save_and_load_state_give_the_same_run(self):
        passes(self, """
local s = kx.save_state()
assert(type(s) == "string" and #s > 0)
kx.frame(7)
local t1, f1 = kx.peek(L.ticks), kx.frames()
kx.load_state(s)
kx.frame(7)
assert(kx.peek(L.ticks) == t1 and kx.frames() == f1, "the same frames again")
kx.save_state("saved.state")
kx.frame(3)
kx.load_state("saved.state")
assert(kx.frames() == f1)
""")

    def test_screenshot_and_views_write_their_files(self):
        r, folder = passes(self, """
kx.screenshot("shot.png")
kx.views("views")
""")
        width, height, _ = e2e.read_png(os.path.join(folder, "shot.png"))
        self.assertEqual((width, height), (512, 420))
        self.assertTrue(os.path.isdir(os.path.join(folder, "views")))


TONE = e2e.cart_path("tone")


class SoundAndPia(unittest.TestCase):
    def test_sound_shows_what_the_cartridge_asked_of_the_chip(self):
        # tone.asm: channel 0 at period 253 and attenuation 1; the chip's others as at power-on
        # (attenuation 15, silent). A noise-control write of %101 is white noise at rate 1.
        passes_on(self, TONE, """
kx.frame(10)
local s = kx.sound()
assert(s.tone[1] == 253 and s.tone[2] == 0 and s.tone[3] == 0, "periods")
assert(s.volume[1] == 1 and s.volume[2] == 15 and s.volume[3] == 15 and s.volume[4] == 15)
assert(s.noise.mode == "periodic" and s.noise.rate == 0, "noise untouched")
assert(s.latched == 1, "the last latch named channel 0's attenuation")
kx.poke(0x1002, 0xE5)
s = kx.sound()
assert(s.noise.mode == "white" and s.noise.rate == 1 and s.latched == 6)
local p = kx.pia()
assert(p.crb == 4, "port B writes go to the sound chip")
kx.poke(0x1001, 4)
kx.poke(0x1000, 13)
kx.press("a")
p = kx.pia()
assert(p.row == 13 and p.pa == 13 and p.cra == 4, "row 13 selected")
assert(p.pb == 0xEE, string.format("the a key held in row 13: %02X", p.pb))
assert(p.ddra == 0 and p.ddrb == 0)
""")

    def test_a_trace_from_a_script_has_the_trace_option_lines(self):
        r, folder = run_script(self, """
kx.trace("a.txt", 3)
kx.frame(1)
kx.trace_off()
kx.trace("b.txt")
kx.step(4)
local ok, e = pcall(kx.trace, "c.txt")
assert(not ok and e:find("already being written to 'b.txt'", 1, true), e)
kx.trace_off()
kx.trace_off()
kx.trace("open.txt")
kx.step(2)
""", "--labels", os.path.join(e2e.TEST_ROMS, "script_probe.vice"))
        self.assertEqual(r.returncode, 0, r.stderr)
        # A step run stops before an instruction that the trace has shown already: the lines
        # are the instructions run and the one the step stopped before.
        for name, lines in (("a.txt", 3), ("b.txt", 5), ("open.txt", 3)):
            with open(os.path.join(folder, name)) as f:
                text = f.read().splitlines()
            self.assertEqual(text[0], "# frame line  cycle  PC    bytes     instruction"
                             "          A  X  Y  P  S", name)
            self.assertEqual(len(text), 1 + lines, name)
            self.assertTrue(all(re.match(r" +\d+ +\d+ +\d+  [0-9A-F]{4}  ", t) for t in text[1:]),
                            text)
        self.assertFalse(os.path.exists(os.path.join(folder, "c.txt")))

# Scripts and how they end: the source (without the prelude), the status, a part of standard
# error ("" for none at all), and whether standard output carries a line of the script's own.
ENDINGS = [
    ("kx.frame(1)\n", 0, "", None),
    ("kx.log('value', 42, true)\n", 0, "value\t42\ttrue\n", None),
    ("print('to stdout')\n", 0, "", "to stdout\n"),
    ("kx.exit(7)\nerror('not reached')\n", 7, "", None),
    ("kx.on_frame(function() kx.exit(9) end)\nkx.frame(5)\n", 9, "", None),
    ("\n\nerror('boom')\n", 5, "test.lua:3: boom\n", None),
    ("assert(1 == 2, 'one is not two')\n", 5, "test.lua:1: one is not two\n", None),
    ("assert(false)\n", 5, "test.lua:1: assertion failed!\n", None),
    ("local t = nil\nlocal x = t.field\n", 5, "test.lua:2: attempt to index", None),
    ("kx.on_frame(function(n)\n  error('in a callback')\nend)\nkx.frame(3)\n", 5,
     "test.lua:2: in a callback\n", None),
    ("kx.press('nokey')\n", 5, "test.lua:1: unknown key name 'nokey'; the names are listed by "
     "kestrix-headless --help", None),
    ("local x = kx.sym('mian')\n", 5, "test.lua:1: kx.sym: unknown label 'mian'\n", None),
    # kx.exit ends the script with its status wherever it is called: no pcall catches it.
    ("pcall(kx.exit, 9)\nerror('went on')\n", 9, "", None),
    ("local function verdict() kx.exit(8) end\nprint(pcall(verdict))\nerror('went on')\n", 8,
     "", None),
    ("xpcall(function() kx.exit(6) end, debug.traceback)\nerror('went on')\n", 6, "", None),
    ("kx.on_frame(function() kx.exit(4) end)\npcall(kx.frame, 5)\nerror('went on')\n", 4, "",
     None),
    ("local co = coroutine.create(function() kx.exit(2) end)\ncoroutine.resume(co)\n"
     "error('went on')\n", 2, "", None),
    # The machine's own end is an error a pcall may catch, to go on; the status stays 3.
    ("kx.press('f12')\nlocal ok, e = pcall(kx.frame, 5)\n"
     "assert(not ok and tostring(e):find('F12 was pressed'), tostring(e))\n", 3,
     "F12 was pressed", None),
    ("kx.on_write(0xF2, function() kx.set_reg{a = 1} end)\nkx.frame(12)\n", 5,
     "test.lua:1: kx.set_reg: only between runs or in a kx.on_exec callback", None),
    ("kx.on_frame(function() kx.save_state() end)\nkx.frame(2)\n", 5,
     "test.lua:1: kx.save_state: only between runs or in a kx.on_exec, on_read or on_write "
     "callback", None),
    ("local s = kx.save_state()\nkx.on_frame(function() kx.load_state(s) end)\nkx.frame(2)\n",
     5, "test.lua:2: kx.load_state: only between runs, not in a callback", None),
    ("kx.set_reg{PC = 0x8000}\n", 5, "test.lua:1: kx.set_reg: no register PC", None),
    ("kx.set_reg{a = 256}\n", 5, "test.lua:1: kx.set_reg: a wants a number from 0 to 255, not 256",
     None),
    ("assert(not pcall(kx.set_reg, {x = 7, a = 256}))\nassert(kx.reg().x ~= 7, 'x was set')\n",
     0, "", None),
    ("kx.peek(0x10000)\n", 5, "test.lua:1: bad argument #1 to 'peek'", None),
    ("kx.run_to('nosuch')\n", 5, "test.lua:1: bad argument #1 to 'run_to' (unknown label", None),
    ("kx.remove(99)\n", 5, "test.lua:1: no callback has the handle 99", None),
    ("kx.load_state('no.state')\n", 5, "test.lua:1: kx.load_state: cannot read no.state", None),
    ("kx.load_state(kx.save_state():sub(1, 100))\n", 5, "test.lua:1: kx.load_state: truncated",
     None),
    ("kx.screenshot('/nonexistent/dir/a.png')\n", 5, "cannot write '/nonexistent/dir/a.png'",
     None),
    ("this is not lua\n", 5, "test.lua:1: syntax error", None),
]


class Endings(unittest.TestCase):
    def test_each_script_ends_with_its_status_and_message(self):
        for source, status, err, out in ENDINGS:
            with self.subTest(source=source.splitlines()[-1]):
                r, _ = run_script(self, source, prelude=False)
                self.assertEqual(r.returncode, status, r.stderr)
                if err:
                    self.assertIn(err, r.stderr)
                else:
                    self.assertEqual(r.stderr, "")
                if out:
                    self.assertTrue(r.stdout.endswith(out), r.stdout)

    def test_a_long_script_path_is_named_whole(self):
        # Lua itself shortens a file name of more than about 60 characters to "...".
        folder = os.path.join(e2e.fresh_folder(self, "kx-long-"), "a-folder-name-long-enough",
                              "to-pass-the-length-lua-keeps", "of-a-file-name")
        os.makedirs(folder)
        path = os.path.join(folder, "test.lua")
        for source, line in (("kx.frame(1)\nlocal x = nil + 1\n", 2), ("assert(false, 'no')\n", 1),
                             ("\nerror('boom')\n", 2)):
            with self.subTest(source=source):
                with open(path, "w") as f:
                    f.write(source)
                r = e2e.run_or_fail(self, [e2e.HEADLESS, "--boot", e2e.BOOT_ROM, "--script",
                                           path, PROBE], text=True)
                self.assertEqual(r.returncode, 5)
                self.assertTrue(r.stderr.startswith("%s:%d: " % (path, line)), r.stderr)

    def test_the_machine_ending_the_run_ends_the_script_with_status_3(self):
        r, _ = run_script(self, "kx.press('f12')\nkx.frame(5)\nerror('not reached')\n")
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn("F12 was pressed", r.stderr)

    def test_a_run_the_cpu_ended_at_ffff_does_not_end_later_runs(self):
        # The CPU at $FFFF ends the run; once a good state is loaded every later run goes on.
        r, _ = run_script(self, """
local good = kx.save_state()
local f = kx.frames()
kx.set_reg{pc = 0xFFFF}
local ok, e = pcall(kx.frame, 1)
assert(not ok and tostring(e):find("reached $FFFF", 1, true), tostring(e))
assert(not pcall(kx.frame, 1), "the CPU is still at $FFFF: the next run ends there too")
kx.load_state(good)
assert(pcall(kx.frame, 3), "a run from the good state goes on")
assert(kx.frames() == f + 3, "three frames run from the state")
kx.step(10)
assert(kx.run_to(L.poll, 5), "run_to goes on too")
kx.log("went on")
""")
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn("went on\n", r.stderr)
        self.assertEqual(r.stderr.count("reached $FFFF"), 2, r.stderr)
        self.assertNotIn("F1 was pressed", r.stderr)

    def test_a_missing_script_fails_with_status_1(self):
        r = e2e.run_or_fail(self, [e2e.HEADLESS, "--boot", e2e.BOOT_ROM, "--script",
                                   "/nonexistent/test.lua", PROBE], text=True)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("cannot open /nonexistent/test.lua", r.stderr)

    def test_options_that_end_a_run_are_refused_beside_a_script(self):
        for extra in (["--frames", "5"], ["--trap", "8000"]):
            with self.subTest(extra=extra):
                r, _ = run_script(self, "", *extra, prelude=False)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn("(see --help)", r.stderr)


if __name__ == "__main__":
    e2e.main()
