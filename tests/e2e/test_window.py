"""The real kestrix window on a virtual X display, compared with the expected pictures.

Each test runs build/kestrix in a fresh folder holding the boot ROM and one of the video test
cartridges, finds its window by the caption, and screenshots the window until its 512 x 420
client area equals tests/expected/NAME.png pixel for pixel, or gives up after a while. The
window is 16 bits per pixel and the screenshots 8 bits per channel, so both pictures are
compared as 5-6-5 values; the palette is fixed, so every pixel must match exactly. On a
mismatch the last screenshot is kept as build/tests/out/window_NAME.png. The window must also
show, pixel for pixel, what kestrix-headless writes as its screenshot of the same cartridge.

Xvfb, kestrix and anything they start run in process groups of their own, and every group is
ended when its test (or the whole class) is over, whether it passed or not.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

BUILD = e2e.BUILD
CAPTION = "Kestrix v0.41"
WIDTH, HEIGHT = 512, 420
WINDOW_WAIT = 15     # seconds for the window to appear
PICTURE_WAIT = 15    # seconds for the picture to settle on the expected one
# The frame that kestrix-headless screenshots: the video cartridges' pictures stand still
# well before it.
HEADLESS_FRAME = 60

# Keep the top 5, 6 and 5 bits of red, green and blue: the 5-6-5 value of a pixel.
MASK5 = bytes(b & 0xF8 for b in range(256))
MASK6 = bytes(b & 0xFC for b in range(256))


def key565(raw):
    """The picture reduced to 5-6-5 values, as three planes of masked channel bytes."""
    return raw[0::3].translate(MASK5), raw[1::3].translate(MASK6), raw[2::3].translate(MASK5)


def first_difference(got, want):
    """(count, x, y, got RGB, want RGB) of the pixels whose 5-6-5 values differ."""
    g, w = key565(got), key565(want)
    count, first = 0, None
    for i in range(len(g[0])):
        if g[0][i] != w[0][i] or g[1][i] != w[1][i] or g[2][i] != w[2][i]:
            count += 1
            if first is None:
                first = i
    if first is None:
        return 0, 0, 0, None, None
    return (count, first % WIDTH, first // WIDTH, tuple(got[3 * first:3 * first + 3]),
            tuple(want[3 * first:3 * first + 3]))


class WindowPictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb, cls.display = e2e.start_xvfb(WINDOW_WAIT)
        cls.addClassCleanup(e2e.stop_group, cls.xvfb)
        cls.env = dict(os.environ, DISPLAY=cls.display, SDL_VIDEODRIVER="x11",
                       SDL_AUDIODRIVER="dummy")
        cls.env.pop("XAUTHORITY", None)

    def x_tool(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=30)

    def find_window(self, proc, errors):
        deadline = time.monotonic() + WINDOW_WAIT
        while time.monotonic() < deadline:
            found = self.x_tool("xdotool", "search", "--name", "^Kestrix v0\\.41$").stdout.split()
            if found:
                return found[0]
            if e2e.status(proc) is not None:
                self.fail("kestrix ended with status %d before its window appeared:\n%s"
                          % (e2e.status(proc), open(errors).read()))
            time.sleep(0.1)
        self.fail("no window captioned %r within %d s" % (CAPTION, WINDOW_WAIT))

    def check_picture(self, name):
        exp_w, exp_h, want = e2e.read_rgb(os.path.join(e2e.EXPECTED, name + ".png"))
        self.assertEqual((exp_w, exp_h), (WIDTH, HEIGHT))
        self.check_window(name, want, "the expected picture", "window_%s.png" % name)

    def check_window(self, name, want, what, kept):
        """Screenshots the window of kestrix on the cartridge NAME until it shows want (RGB
        bytes of a 512 x 420 picture, called what in a failure); on a mismatch the last
        screenshot is kept as build/tests/out/KEPT."""
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(e2e.BOOT_ROM, tmp)
            shutil.copy(e2e.cart_path(name), tmp)
            errors = os.path.join(tmp, "stderr.txt")
            shot = os.path.join(tmp, "shot.png")
            with open(os.path.join(tmp, "stdout.txt"), "wb") as out, open(errors, "wb") as err:
                proc = e2e.start([e2e.KESTRIX, name + ".bin"], cwd=tmp, env=self.env,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            try:
                window = self.find_window(proc, errors)
                deadline = time.monotonic() + PICTURE_WAIT
                got, size = b"", None
                while True:
                    taken = self.x_tool("import", "-window", window, "png:" + shot)
                    if taken.returncode == 0:
                        w, h, got = e2e.read_rgb(shot)
                        size = (w, h)
                        if size == (WIDTH, HEIGHT) and key565(got) == key565(want):
                            return
                    if time.monotonic() > deadline or e2e.status(proc) is not None:
                        break
                    time.sleep(0.25)
                self.report_mismatch(shot, size, got, want, what, kept, proc)
            finally:
                e2e.stop_group(proc)

    def report_mismatch(self, shot, size, got, want, what, kept, proc):
        kept = os.path.join(BUILD, "tests", "out", kept)
        if os.path.exists(shot):
            os.makedirs(os.path.dirname(kept), exist_ok=True)
            shutil.copy(shot, kept)
        if e2e.status(proc) is not None:
            self.fail("kestrix ended with status %d; last screenshot %s" % (e2e.status(proc),
                                                                            kept))
        if size != (WIDTH, HEIGHT):
            self.fail("window client area is %r, not %dx%d; screenshot %s"
                      % (size, WIDTH, HEIGHT, kept))
        count, x, y, g, w = first_difference(got, want)
        self.fail("%d pixels differ from %s, first at (%d, %d): got %r, want %r; "
                  "screenshot kept as %s" % (count, what, x, y, g, w, kept))

    def headless_screenshot(self, name):
        """RGB bytes of kestrix-headless's screenshot of frame HEADLESS_FRAME of the cartridge."""
        folder = e2e.fresh_folder(self, "kestrix-window-", boot=False)
        shot = os.path.join(folder, "headless.png")
        done = e2e.run_or_fail(self, [e2e.HEADLESS, "--boot", e2e.BOOT_ROM, "--frames",
                                      str(HEADLESS_FRAME), "--screenshot",
                                      "%d:%s" % (HEADLESS_FRAME, shot), e2e.cart_path(name)],
                               stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stderr)
        width, height, rows = e2e.read_png(shot)
        self.assertEqual((width, height), (WIDTH, HEIGHT))
        return b"".join(rows)

    def test_text_mode(self):
        self.check_picture("video_text")

    def test_graphics_one(self):
        self.check_picture("video_graphics1")

    def test_graphics_two(self):
        self.check_picture("video_graphics2")

    def test_multicolour(self):
        self.check_picture("video_multicolour")

    def test_sprite_scene(self):
        self.check_picture("video_sprites")

    def test_headless_screenshot_is_what_the_window_shows(self):
        for name in ("video_text", "video_sprites"):
            with self.subTest(cartridge=name):
                self.check_window(name, self.headless_screenshot(name),
                                  "kestrix-headless's screenshot of frame %d" % HEADLESS_FRAME,
                                  "window_%s_vs_headless.png" % name)


if __name__ == "__main__":
    e2e.main()
