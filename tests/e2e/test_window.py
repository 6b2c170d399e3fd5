"""The real kestrix window on a virtual X display, compared with the expected pictures.

Each test runs build/kestrix in a fresh folder holding the boot ROM and one of the video test
cartridges, finds its window by the caption, and screenshots the window until its 512 x 420
client area equals tests/expected/NAME.png pixel for pixel, or gives up after a while. The
window is 16 bits per pixel and the screenshots 8 bits per channel, so both pictures are
compared as 5-6-5 values; the palette is fixed, so every pixel must match exactly. On a
mismatch the last screenshot is kept as build/tests/out/window_NAME.png.

Xvfb, kestrix and anything they start run in process groups of their own, and every group is
ended when its test (or the whole class) is over, whether it passed or not.
"""
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(os.environ.get("KESTRIX_BUILD_DIR") or os.path.join(HERE, "..", "..",
                                                                             "build"))
SOURCE = os.path.abspath(os.environ.get("KESTRIX_SOURCE_DIR") or os.path.join(HERE, "..", ".."))
PROG = os.path.join(BUILD, "kestrix")
BOOT_ROM = os.path.join(BUILD, "roms", "ZENBOOT.ROM")
CAPTION = "Kestrix v0.41"
WIDTH, HEIGHT = 512, 420
FIRST_DISPLAY = 57
WINDOW_WAIT = 15     # seconds for the window to appear
PICTURE_WAIT = 15    # seconds for the picture to settle on the expected one
STOP_WAIT = 10       # seconds for a process group to end after SIGTERM

# Keep the top 5, 6 and 5 bits of red, green and blue: the 5-6-5 value of a pixel.
MASK5 = bytes(b & 0xF8 for b in range(256))
MASK6 = bytes(b & 0xFC for b in range(256))


def stop_group(proc):
    """Ends a process started as a session leader and every process left in its group."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=STOP_WAIT)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def start_xvfb():
    """Starts Xvfb on the first free display from :57 on; returns (process, display)."""
    for n in range(FIRST_DISPLAY, FIRST_DISPLAY + 100):
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            continue
        read_end, write_end = os.pipe()
        proc = subprocess.Popen(
            ["Xvfb", ":%d" % n, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-displayfd", str(write_end)],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        try:
            # Xvfb writes its display number once it accepts clients, and exits when the
            # display is taken after all.
            ready, _, _ = select.select([read_end], [], [], WINDOW_WAIT)
            said = os.read(read_end, 64) if ready else b""
        finally:
            os.close(read_end)
        if said.strip() == str(n).encode():
            return proc, ":%d" % n
        stop_group(proc)
    raise RuntimeError("no free X display from :%d on" % FIRST_DISPLAY)


def rgb_of(png_path):
    """(width, height, 8-bit RGB bytes) of an image file, through ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", png_path], check=True,
                          capture_output=True, text=True, timeout=30).stdout.split()
    raw = subprocess.run(["convert", png_path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True, timeout=30).stdout
    return int(size[0]), int(size[1]), raw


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
        cls.xvfb, cls.display = start_xvfb()
        cls.addClassCleanup(stop_group, cls.xvfb)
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
            if proc.poll() is not None:
                self.fail("kestrix ended with status %d before its window appeared:\n%s"
                          % (proc.returncode, open(errors).read()))
            time.sleep(0.1)
        self.fail("no window captioned %r within %d s" % (CAPTION, WINDOW_WAIT))

    def check_picture(self, name):
        exp_w, exp_h, want = rgb_of(os.path.join(SOURCE, "tests", "expected", name + ".png"))
        self.assertEqual((exp_w, exp_h), (WIDTH, HEIGHT))
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(BOOT_ROM, tmp)
            shutil.copy(os.path.join(BUILD, "tests", "roms", name + ".bin"), tmp)
            errors = os.path.join(tmp, "stderr.txt")
            shot = os.path.join(tmp, "shot.png")
            with open(os.path.join(tmp, "stdout.txt"), "wb") as out, open(errors, "wb") as err:
                proc = subprocess.Popen([PROG, name + ".bin"], cwd=tmp, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                        start_new_session=True)
            try:
                window = self.find_window(proc, errors)
                deadline = time.monotonic() + PICTURE_WAIT
                got, size = b"", None
                while True:
                    taken = self.x_tool("import", "-window", window, "png:" + shot)
                    if taken.returncode == 0:
                        w, h, got = rgb_of(shot)
                        size = (w, h)
                        if size == (WIDTH, HEIGHT) and key565(got) == key565(want):
                            return
                    if time.monotonic() > deadline or proc.poll() is not None:
                        break
                    time.sleep(0.25)
                self.report_mismatch(name, shot, size, got, want, proc)
            finally:
                stop_group(proc)

    def report_mismatch(self, name, shot, size, got, want, proc):
        kept = os.path.join(BUILD, "tests", "out", "window_%s.png" % name)
        if os.path.exists(shot):
            os.makedirs(os.path.dirname(kept), exist_ok=True)
            shutil.copy(shot, kept)
        if proc.poll() is not None:
            self.fail("kestrix ended with status %d; last screenshot %s" % (proc.returncode, kept))
        if size != (WIDTH, HEIGHT):
            self.fail("window client area is %r, not %dx%d; screenshot %s"
                      % (size, WIDTH, HEIGHT, kept))
        count, x, y, g, w = first_difference(got, want)
        self.fail("%d pixels differ from the expected picture, first at (%d, %d): got %r, "
                  "want %r; screenshot kept as %s" % (count, x, y, g, w, kept))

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


if __name__ == "__main__":
    unittest.main()
