"""kestrix-headless and the history: a script's kx.step_back, kx.reverse_continue, kx.rewind and
kx.history on the probe cartridge, compared as whole save states with the run going forwards;
--record and --replay across processes, compared as picture, RAM and sound, and every replay
file that is refused; the --capsule a failed run leaves, from each way a run can fail.

tests/roms/script_probe.asm: a frame interrupt handler bumps ticks at bump; the main loop reads
flag at poll and, when it is set, copies ticks into buffer+3 down to buffer at fill.
"""
import os
import shutil
import struct
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402
from test_script import passes, run_script  # noqa: E402


class GoingBack(unittest.TestCase):
    def test_step_back_and_rewind_give_the_states_of_the_run(self):
        passes(self, """
assert(kx.history() == 3000, "the history is on with a minute's window")
local at = {}
for i = 1, 12 do
    kx.step(997)                     -- through frames, frame interrupts and their handler
    if i == 4 then kx.press("a") end -- a key of the script is part of the history
    if i == 8 then kx.release("a") end
    if i == 10 then kx.press("escape") end -- the reset key: the CPU starts the boot ROM again
    at[i] = kx.save_state()
end
for i = 11, 1, -1 do
    assert(kx.step_back(997) == 997)
    assert(kx.save_state() == at[i], "the state of point " .. i)
end
kx.step(997 * 11)
assert(kx.save_state() == at[12], "running on from the past takes the same way, keys and all")
local ends = {}
for i = 1, 6 do kx.frame(1); ends[kx.frames()] = kx.save_state() end
local f = kx.frames()
assert(kx.rewind(2) == 2 and kx.frames() == f - 2)
assert(kx.save_state() == ends[f - 2], "a rewind gives the frame's end")
kx.frame(2)
assert(kx.save_state() == ends[f])
""")

    def test_reverse_continue_finds_each_kind_of_point(self):
        passes(self, """
for _, kind in ipairs({"exec", "read", "write"}) do
    local hit = false
    local stop = function() hit = true; kx.stop() end
    local h = kind == "exec" and kx.on_exec(L.fill, stop)
        or kind == "read" and kx.on_read(L.ticks, stop)
        or kx.on_write(L.buffer, L.buffer + 3, stop)
    local states = {}
    for i = 1, 3 do
        kx.poke(L.flag, 1)
        local target = kx.frames() + 3
        while kx.frames() < target do
            hit = false
            kx.frame(target - kx.frames())
            if hit then states[#states + 1] = kx.save_state() end
        end
    end
    assert(#states >= 3, kind .. ": calls " .. #states)
    for back = 1, 2 do
        local found, handle = kx.reverse_continue()
        assert(found == true and handle == h, kind .. ": found " .. tostring(handle))
        assert(kx.save_state() == states[#states + 1 - back], kind .. ": the state " .. back)
    end
    kx.remove(h)
    kx.frame(10)
end
""")

    def test_the_window_bounds_the_way_back(self):
        passes(self, """
kx.history(20)
kx.frame(100)
local went = kx.rewind(1000)
assert(went >= 19 and went <= 20, "a rewind of 1000 frames went " .. went)
local start = kx.save_state()
kx.frame(50)
assert(kx.reverse_continue() == false, "no breakpoint: the start of the window")
assert(kx.save_state() ~= start, "the window moved on with the run")
kx.history(0)
assert(kx.step_back(1) == 0 and kx.rewind(1) == 0, "no history, no way back")
""")

    def test_going_back_is_only_between_runs(self):
        r, _ = run_script(self, """
kx.on_frame(function() kx.step_back(1) end)
kx.frame(1)
""")
        self.assertEqual(r.returncode, 5, r.stderr)
        self.assertIn("kx.step_back: only between runs, not in a callback", r.stderr)
        r, _ = run_script(self, "kx.history(-1)\n")
        self.assertEqual(r.returncode, 5, r.stderr)
        self.assertIn("frame count out of range", r.stderr)


def headless(test, *args, cwd=None):
    return e2e.run_or_fail(test, [e2e.HEADLESS, "--boot", e2e.BOOT_ROM] + list(args), cwd=cwd,
                           stdin=e2e.subprocess.DEVNULL)


def folder(test):
    d = tempfile.mkdtemp(prefix="kx-history-")
    test.addCleanup(lambda: shutil.rmtree(d, ignore_errors=True))
    return d


def read(path):
    with open(path, "rb") as f:
        return f.read()


def resealed(data):
    """The replay with its size and trailing CRC-32 made right again after an edit."""
    data = bytearray(data)
    data[12:16] = struct.pack("<I", len(data))
    data[-4:] = struct.pack("<I", zlib.crc32(bytes(data[:-4])))
    return bytes(data)


# The demo reset by the reset key, then the ship moved by the keys, with the sound of its pages,
# recorded to frame 160.
KEYS = ["--press", "8:escape", "--release", "9:escape", "--press", "20:6", "--release", "22:6",
        "--press", "40:right", "--release", "90:right", "--press", "100:space", "--release",
        "104:space"]


class Replays(unittest.TestCase):
    def record(self, d):
        r = headless(self, "--frames", "160", *KEYS, "--record", "run.kxr", "--screenshot",
                     "160:first.png", "--dump-ram", "first.ram", "--audio", "first.wav",
                     e2e.DEMO_ROM, cwd=d)
        self.assertEqual(r.returncode, 0, r.stderr)
        return os.path.join(d, "run.kxr")

    def test_a_replay_in_another_process_gives_the_same_picture_ram_and_sound(self):
        d = folder(self)
        self.record(d)
        r = headless(self, "--replay", "run.kxr", "--screenshot", "160:again.png", "--dump-ram",
                     "again.ram", "--audio", "again.wav", e2e.DEMO_ROM, cwd=d)
        self.assertEqual(r.returncode, 0, r.stderr)
        for first, again in [("first.png", "again.png"), ("first.ram", "again.ram"),
                             ("first.wav", "again.wav")]:
            self.assertEqual(read(os.path.join(d, first)), read(os.path.join(d, again)), first)
        plain = headless(self, "--frames", "160", "--screenshot", "160:plain.png", e2e.DEMO_ROM,
                         cwd=d)
        self.assertEqual(plain.returncode, 0)
        self.assertTrue(read(os.path.join(d, "plain.png")) != read(os.path.join(d, "first.png")),
                        "the keys made a difference that the replay kept")

    def test_a_scripts_keys_are_recorded(self):
        d = folder(self)
        with open(os.path.join(d, "keys.lua"), "w") as f:
            f.write('kx.frame(30); kx.press("6"); kx.frame(2); kx.release("6")\n'
                    'kx.frame(20); kx.press("right"); kx.step(5000); kx.release("right")\n'
                    'kx.frame(40); kx.screenshot("first.png")\n')
        r = headless(self, "--script", "keys.lua", "--record", "run.kxr", e2e.DEMO_ROM, cwd=d)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = headless(self, "--replay", "run.kxr", "--screenshot", "end:again.png", e2e.DEMO_ROM,
                     cwd=d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(os.path.join(d, "first.png")), read(os.path.join(d, "again.png")))

    def test_every_refused_replay_says_why(self):
        d = folder(self)
        good = read(self.record(d))
        version = bytearray(good)
        version[8:12] = struct.pack("<I", 7)
        checksum = bytearray(good)
        checksum[-8] ^= 0xFF  # the last checksum's CRC
        cases = [
            ("truncated", good[:len(good) - 9], None, "truncated"),
            ("not a replay", b"KXSTATE\x1a" + good[8:], None, "not a replay file"),
            ("another version", resealed(bytes(version)), None, "version 7, this program reads 1"),
            ("corrupt", good[:30] + bytes([good[30] ^ 1]) + good[31:], None, "corrupt"),
            ("other ROMs", good, e2e.cart_path("script_probe"), "made with other ROMs"),
            ("a checksum that differs", resealed(bytes(checksum)), None,
             "replay diverged at frame 150"),
        ]
        for what, data, cart, message in cases:
            with self.subTest(what):
                with open(os.path.join(d, "bad.kxr"), "wb") as f:
                    f.write(data)
                r = headless(self, "--replay", "bad.kxr", cart or e2e.DEMO_ROM, cwd=d)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr.decode())
        r = headless(self, "--replay", "run.kxr", "--press", "3:a", e2e.DEMO_ROM, cwd=d)
        self.assertEqual(r.returncode, 2)
        self.assertIn("--replay plays its own start and keys", r.stderr.decode())

    def test_a_record_is_written_whole(self):
        d = folder(self)
        r = headless(self, "--frames", "5", "--record", os.path.join(d, "no", "run.kxr"),
                     e2e.DEMO_ROM, cwd=d)
        self.assertEqual(r.returncode, 1)
        self.assertIn("cannot write", r.stderr.decode())
        self.record(d)
        self.assertEqual(sorted(os.listdir(d)),
                         ["first.png", "first.ram", "first.wav", "run.kxr"], "no temporary file")


class Capsules(unittest.TestCase):
    CASES = [
        ("a failed assert", ["--script", "fail.lua"], "script_probe", 5,
         "kx.frame(30)\nassert(false, 'the test failed')\n"),
        ("a Lua error", ["--script", "fail.lua"], "script_probe", 5,
         "kx.frame(20)\nkx.step(777)\nlocal x = nil + 1\n"),
        ("a trap not reached", ["--frames", "40", "--trap", "never"], "script_probe", 4, None),
        ("A not zero at the trap", ["--trap", "done", "--status-from-a"], "headless_verdict", 42,
         None),
        ("the CPU at $FFFF", ["--frames", "40"], "headless_debugaddr", 3, None),
    ]

    def test_each_way_a_run_fails_leaves_a_capsule_that_replays_exactly(self):
        for what, args, cart, status, script in self.CASES:
            with self.subTest(what):
                d = folder(self)
                if script:
                    with open(os.path.join(d, "fail.lua"), "w") as f:
                        f.write(script)
                labels = os.path.join(e2e.TEST_ROMS, cart + ".lbl")
                r = headless(self, "--labels", labels, *args, "--capsule", "cap",
                             e2e.cart_path(cart), cwd=d)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn("the run's capsule is in 'cap'", r.stderr.decode())
                cap = os.path.join(d, "cap")
                self.assertEqual(sorted(os.listdir(cap)), ["README.txt", "final.kxs", "final.png",
                                                           "replay.kxr", "trace.txt"])
                readme = read(os.path.join(cap, "README.txt")).decode()
                self.assertIn("--replay cap/replay.kxr --screenshot end:again.png", readme)
                self.assertIn("--load-state cap/final.kxs --script", readme)
                trace = read(os.path.join(cap, "trace.txt")).decode().splitlines()
                self.assertTrue(trace[0].startswith("# frame line"))
                self.assertEqual(len(trace), 1001, "the last 1000 instructions")
                again = headless(self, "--labels", labels, "--replay", "cap/replay.kxr",
                                 "--screenshot", "end:again.png", "--trace", "all.txt",
                                 e2e.cart_path(cart), cwd=d)
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertEqual(read(os.path.join(d, "again.png")),
                                 read(os.path.join(cap, "final.png")))
                # A trace shows an instruction before it runs: a replay's trace that ends
                # before an instruction (not at a frame end) shows that one last.
                full = read(os.path.join(d, "all.txt")).decode().splitlines()
                self.assertIn(trace[1:], [full[-1000:], full[-1001:-1]],
                              "the trace is the run's last instructions")
                state = headless(self, "--load-state", "cap/final.kxs", "--frames", "1000",
                                 e2e.cart_path(cart), cwd=d)
                self.assertNotEqual(state.returncode, 2, state.stderr)

    def test_a_run_that_passes_leaves_nothing(self):
        d = folder(self)
        r = headless(self, "--frames", "10", "--capsule", "cap", e2e.cart_path("script_probe"),
                     cwd=d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(os.path.join(d, "cap")))


if __name__ == "__main__":
    e2e.main()
