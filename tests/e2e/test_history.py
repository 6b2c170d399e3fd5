"""kestrix-headless and the history: a script's kx.step_back, kx.reverse_continue, kx.rewind and
kx.history on the probe cartridge, compared as whole save states with the run going forwards.

tests/roms/script_probe.asm: a frame interrupt handler bumps ticks at bump; the main loop reads
flag at poll and, when it is set, copies ticks into buffer+3 down to buffer at fill.
"""
import os
import sys
import unittest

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


if __name__ == "__main__":
    e2e.main()
