"""The libretro core in Debian's RetroArch, as a player runs it: RetroArch loads
kestrix_libretro.so and a cartridge on a virtual X display, runs a number of frames and takes
its screenshot, which must show the picture of kestrix-headless's screenshot of that frame, one
pixel for each console pixel. RetroArch runs in a D-Bus session of its own (it aborts without
one), as dbus-run-session -- xvfb-run -a retroarch ... would run it, but on a display that the
tests' own Xvfb start finds free, so that test files running at once never race for one; and
with a configuration that needs no audio device and writes nothing outside the test's folder.
"""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

CORE = os.path.join(e2e.BUILD, "kestrix_libretro.so")
RETROARCH = shutil.which("retroarch")
RUN_TIMEOUT = 120  # seconds for a RetroArch run; a software-rendered start takes a few

# What RetroArch needs here: no audio device, no screensaver call over D-Bus, screenshots of the
# core's own picture rather than of the window, and every file it writes inside one folder.
CONFIG = """audio_driver = "null"
audio_enable = "false"
suspend_screensaver_enable = "false"
video_gpu_screenshot = "false"
video_driver = "gl"
config_save_on_exit = "false"
history_list_enable = "false"
menu_driver = "rgui"
system_directory = "{dir}/system"
savefile_directory = "{dir}/saves"
savestate_directory = "{dir}/states"
screenshot_directory = "{dir}"
libretro_directory = "{info}"
libretro_info_path = "{info}"
core_info_cache_enable = "false"
log_verbosity = "true"
"""


def picture_565(width, rows, top=0, step=1, count_x=256, count_y=192):
    """The picture of count_x x count_y pixels from RGB rows, starting at row top and taking
    every step-th row and column, each channel cut back to its 5-6-5 bits."""
    out = []
    for y in range(count_y):
        row = rows[top + step * y]
        for x in range(count_x):
            r, g, b = row[3 * step * x:3 * step * x + 3]
            out.append((r >> 3, g >> 2, b >> 3))
    return out


class TheLibrary(unittest.TestCase):
    def test_exports_only_the_api_and_needs_no_sdl(self):
        """A front end may have another SDL loaded: the core must neither need SDL's library nor
        offer any symbol but the API's for the front end's own to collide with."""
        needed = subprocess.run(["readelf", "-d", CORE], capture_output=True, text=True,
                                check=True, timeout=30).stdout
        self.assertNotIn("libSDL", needed)
        names = subprocess.run(["nm", "-D", "--defined-only", CORE], capture_output=True,
                               text=True, check=True, timeout=30).stdout.split("\n")
        exported = sorted(line.split()[-1] for line in names if line.strip())
        self.assertTrue(exported, "nothing exported")
        self.assertEqual([n for n in exported if not n.startswith("retro_")], [])
        for entry in ["retro_init", "retro_run", "retro_serialize", "retro_get_memory_data"]:
            self.assertIn(entry, exported)


class InRetroArch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb, cls.display = e2e.start_xvfb()

    @classmethod
    def tearDownClass(cls):
        e2e.stop_group(cls.xvfb)

    def setUp(self):
        self.assertIsNotNone(RETROARCH, "retroarch is not installed (scripts/deps.sh installs it)")
        self.dir = e2e.fresh_folder(self, "kestrix-retroarch-", boot=False)
        for sub in ("system", "saves", "states", "home"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        self.config = os.path.join(self.dir, "retroarch.cfg")
        with open(self.config, "w") as f:
            f.write(CONFIG.format(dir=self.dir, info=e2e.BUILD))

    def retroarch(self, cart, frames, extra=""):
        """Runs RetroArch on the core and cart for frames frames, with extra configuration lines;
        (screenshot path, log)."""
        if extra:
            with open(self.config, "a") as f:
                f.write(extra)
        shot = os.path.join(self.dir, "retroarch.png")
        env = dict(os.environ, HOME=os.path.join(self.dir, "home"),
                   XDG_CONFIG_HOME=os.path.join(self.dir, "home"), DISPLAY=self.display)
        argv = ["dbus-run-session", "--", RETROARCH, "--config", self.config, "--verbose", "-L", CORE, cart,
                "--max-frames=%d" % frames, "--max-frames-ss",
                "--max-frames-ss-path=" + shot]
        out = os.path.join(self.dir, "retroarch.log")
        with open(out, "wb") as f:
            proc = e2e.start(argv, cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=f,
                             stderr=subprocess.STDOUT)
            code = e2e.wait_exit(proc, RUN_TIMEOUT)
            e2e.stop_group(proc)  # the session's bus with it
        with open(out, "rb") as f:
            log = f.read().decode(errors="replace")
        self.assertIsNotNone(code, "RetroArch did not end; the log:\n" + log[-4000:])
        self.assertEqual(code, 0, log[-4000:])
        self.assertTrue(os.path.isfile(shot), "no screenshot; the log:\n" + log[-4000:])
        return shot, log

    def headless(self, cart, frame):
        png = os.path.join(self.dir, "headless.png")
        e2e.run_or_fail(self, [e2e.HEADLESS, "--boot", e2e.BOOT_ROM, "--frames", str(frame),
                               "--screenshot", "%d:%s" % (frame, png), cart])
        return png

    def test_the_screenshot_is_the_headless_picture(self):
        for cart, frames in [(e2e.DEMO_ROM, 120), (e2e.cart_path("video_sprites"), 30),
                             (e2e.cart_path("video_multicolour"), 30)]:
            with self.subTest(os.path.basename(cart)):
                shot, log = self.retroarch(cart, frames)
                width, height, rows = e2e.read_png(shot)
                self.assertEqual((width, height), (256, 192), "one pixel a console pixel")
                hw, hh, hrows = e2e.read_png(self.headless(cart, frames))
                self.assertEqual((hw, hh), (512, 420))
                want = picture_565(hw, hrows, top=16, step=2)
                got = picture_565(width, rows)
                if got != want:
                    kept = os.path.join(e2e.BUILD, "tests", "out")
                    os.makedirs(kept, exist_ok=True)
                    shutil.copy(shot, os.path.join(kept, "retroarch-" + os.path.basename(cart)
                                                   + ".png"))
                    self.fail("RetroArch's screenshot differs from the headless picture (kept in "
                              "build/tests/out)")
                self.assertIn("[Kestrix] boot ROM: the built-in one", log)

    def test_run_ahead_and_rewind_keep_the_picture_exact(self):
        """Run-ahead of two frames saves a state every frame, runs two frames ahead, shows the
        second and loads the state again; rewind saves one every frame. With exact states the
        last picture of 61 frames is the headless picture of frame 63."""
        cart = e2e.cart_path("libretro_motion")  # a picture that changes every frame
        shot, log = self.retroarch(cart, 61, 'run_ahead_enabled = "true"\n'
                                             'run_ahead_frames = "2"\n'
                                             'run_ahead_secondary_instance = "false"\n'
                                             'rewind_enable = "true"\n')
        # RetroArch offers both only to a core whose description promises exact states.
        self.assertIn("Initializing rewind buffer", log)
        self.assertNotIn("Rewind unavailable", log)
        self.assertNotIn("Run-Ahead unavailable", log)
        width, height, rows = e2e.read_png(shot)
        hw, hh, hrows = e2e.read_png(self.headless(cart, 63))
        self.assertTrue(picture_565(width, rows) == picture_565(hw, hrows, top=16, step=2),
                        "the picture is not the headless picture of frame 63")

    def test_a_system_folder_boot_rom_is_used_and_said(self):
        shutil.copy(e2e.BOOT_ROM, os.path.join(self.dir, "system", "ZENBOOT.ROM"))
        _, log = self.retroarch(e2e.DEMO_ROM, 5)
        self.assertIn("ZENBOOT.ROM from the system folder", log)

    def test_the_info_file_describes_the_core(self):
        with open(os.path.join(e2e.BUILD, "kestrix_libretro.info")) as f:
            info = dict(line.split(" = ", 1) for line in f.read().splitlines()
                        if " = " in line and not line.startswith("#"))
        self.assertEqual(info["supported_extensions"], '"rom|bin"')
        self.assertEqual(info["supports_no_game"], '"false"')
        self.assertEqual(info["firmware_count"], "1")
        self.assertIn("built in", info["firmware0_desc"])
        self.assertEqual(info["firmware0_opt"], '"true"')
        self.assertIn("Kestrix", info["display_name"])
        self.assertEqual(info["savestate_features"], '"deterministic"')
        # RetroArch read it: without it, it would refuse rewind to a core of unknown states.
        _, log = self.retroarch(e2e.DEMO_ROM, 5, 'rewind_enable = "true"\n')
        self.assertIn("Initializing rewind buffer", log)


if __name__ == "__main__":
    e2e.main()
