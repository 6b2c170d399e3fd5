"""The demo cartridge in the real kestrix window, under Xvfb, and on kestrix-headless.

Each page must look like its expected picture in tests/expected/demo_*.png, the page keys must
lead from page to page, the arrow keys must move the ship on the sprite page and a fire key
must make sound (SDL's disk audio driver records it). The README's first command must build
and start the emulator on a fresh clone of the repository. On kestrix-headless, with keys at
given frames: the keyboard page leaves only by RETURN or BACKSPACE held alone (keys held
together read as others too), the text page's line editor types, takes back and enters lines
with a blinking cursor, and the ship stays below the sprite page's header and texts.

Run with KESTRIX_UPDATE_EXPECTED=1 to write the expected pictures instead of comparing them
(look at every one before committing it). On a mismatch the picture taken is written to
KESTRIX_BUILD_DIR/e2e-demo/ for a reviewer.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

BUILD = e2e.BUILD
SOURCE = e2e.SOURCE
EXPECTED = e2e.EXPECTED
GOT = os.path.join(BUILD, "e2e-demo")
UPDATE = bool(os.environ.get("KESTRIX_UPDATE_EXPECTED"))

CAPTION = "Kestrix v0.41"
WIDTH, HEIGHT = 512, 420
TOOLS = ("Xvfb", "xdotool", "import", "convert", "git")
SCREEN = "640x480x24"   # the X display's size and depth

# Picture comparison: a pixel differs when a channel is off by more than CHANNEL_TOLERANCE
# (the window's colour depth may round the 16-bit surface differently); at most
# PIXEL_TOLERANCE such pixels are allowed.
CHANNEL_TOLERANCE = 24
PIXEL_TOLERANCE = WIDTH * HEIGHT // 1000

# The pages in the order RETURN walks through them.
PAGES = ("title", "text", "graphics1", "graphics2", "multicolour", "sprites", "keyboard")

# Device samples per buffer; the disk driver sleeps about one buffer's duration per buffer.
DEVICE_SAMPLES = 256
RATE = 22050


# Cursor blinks on the text page: the pictures of a settled page may differ by one
# character cell (6 x 8 VDP pixels, 2 x 2 window pixels each).
BLINK_PIXELS = 12 * 16


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


class Window:
    """A kestrix process and its window on an X display."""

    def __init__(self, display, command, cwd, env=None, log=None, wait=30):
        self.display = display
        full_env = dict(os.environ, DISPLAY=display)
        full_env.setdefault("SDL_AUDIODRIVER", "dummy")
        full_env.update(env or {})
        self.log = log or open(os.devnull, "wb")
        self.proc = e2e.start(command, cwd=cwd, env=full_env, stdout=self.log,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.id = None
        deadline = time.time() + wait
        while time.time() < deadline and e2e.status(self.proc) is None:
            found = self.xdotool("search", "--name", "^%s$" % re.escape(CAPTION), check=False)
            if found:
                self.id = found.split()[0]
                break
            time.sleep(0.5)
        if self.id is None:
            status = e2e.status(self.proc)
            self.stop()
            raise RuntimeError("no window captioned %r appeared (%s)" % (
                CAPTION, "still running" if status is None else "status %d" % status))

    def xdotool(self, *args, check=True):
        done = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        if check and done.returncode != 0:
            raise RuntimeError("xdotool %s failed (%s; kestrix %s)" % (
                " ".join(args), done.stderr.decode().strip(),
                "running" if e2e.status(self.proc) is None else
                "ended: %s" % e2e.status(self.proc)))
        return done.stdout.decode().strip()

    def key(self, name):
        """Presses and releases a key; the emulator takes one event a frame, so the press
        is held for at least one frame."""
        self.xdotool("key", "--window", self.id, name)
        time.sleep(0.1)

    def hold(self, name, seconds):
        self.xdotool("keydown", "--window", self.id, name)
        time.sleep(seconds)
        self.xdotool("keyup", "--window", self.id, name)
        time.sleep(0.1)

    def shot(self):
        """The window's picture as raw RGB bytes."""
        done = subprocess.run(["import", "-window", self.id, "-depth", "8", "rgb:-"],
                              env=dict(os.environ, DISPLAY=self.display),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
        if done.returncode != 0 or len(done.stdout) != WIDTH * HEIGHT * 3:
            raise RuntimeError("screenshot failed")
        return done.stdout

    def settled(self, unlike=None, timeout=20):
        """The picture once it has stopped changing: three pictures a quarter of a second
        apart that differ at most by a blinking cursor, not one plain colour (a page being
        drawn with the display off) and different from unlike (the page before)."""
        deadline = time.time() + timeout
        shots = []
        while time.time() < deadline:
            shots = (shots + [self.shot()])[-3:]
            if (len(shots) == 3 and differing_pixels(shots[0], shots[1]) <= BLINK_PIXELS and
                    differing_pixels(shots[1], shots[2]) <= BLINK_PIXELS and
                    (unlike is None or differing_pixels(shots[2], unlike) > BLINK_PIXELS) and
                    len(set(shots[2][i:i + 3] for i in range(0, len(shots[2]), 3 * 97))) > 1):
                return shots[2]
            time.sleep(0.25)
        raise AssertionError("the picture did not settle")

    def stop(self):
        e2e.stop_group(self.proc)


def write_png(rgb, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "-depth", "8", "rgb:-",
                    "png:" + path], input=rgb, check=True, timeout=20)


def read_png(path):
    done = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE,
                          check=True, timeout=20)
    return done.stdout


def differing_pixels(a, b):
    if a == b:
        return 0
    count = 0
    stride = 3 * WIDTH
    for row in range(0, len(a), stride):
        if a[row:row + stride] == b[row:row + stride]:
            continue
        for i in range(row, row + stride, 3):
            if (abs(a[i] - b[i]) > CHANNEL_TOLERANCE or
                    abs(a[i + 1] - b[i + 1]) > CHANNEL_TOLERANCE or
                    abs(a[i + 2] - b[i + 2]) > CHANNEL_TOLERANCE):
                count += 1
    return count


def cockpit(rgb):
    """Centre (x, y) in window pixels of the ship's cyan cockpit: the cyan pixels inside the
    sky, below the texts and above the hills."""
    xs, ys = [], []
    for y in range(16 + 2 * 32, 16 + 2 * 120):
        row = y * WIDTH * 3
        for x in range(16, WIDTH - 16):
            r, g, b = rgb[row + 3 * x:row + 3 * x + 3]
            if r < 0x60 and 0xA0 <= g <= 0xE0 and b >= 0xC0:
                xs.append(x)
                ys.append(y)
    if not xs:
        raise AssertionError("no ship in the sky")
    return sum(xs) / len(xs), sum(ys) / len(ys)


class DemoCase(unittest.TestCase):
    """Base: an Xvfb display and the demo in a kestrix window, started for each class."""

    audio_env = {}

    @classmethod
    def setUpClass(cls):
        missing = missing_tools()
        if missing:
            raise unittest.SkipTest("missing: " + ", ".join(missing))
        cls.tmp = tempfile.mkdtemp(prefix="kestrix-demo-")
        cls.xvfb, cls.display = e2e.start_xvfb(20, SCREEN)
        try:
            env = {k: v.replace("{tmp}", cls.tmp) for k, v in cls.audio_env.items()}
            cls.window = Window(cls.display, [os.path.join(BUILD, "kestrix")],
                                cwd=os.path.join(BUILD, "roms"), env=env)
        except BaseException:
            e2e.stop_group(cls.xvfb)
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.window.stop()
        e2e.stop_group(cls.xvfb)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def restart(self):
        """ESCAPE resets the CPU: the boot ROM starts the demo on its title page again."""
        self.window.key("Escape")
        return self.window.settled()

    def go(self, key, before):
        self.window.key(key)
        return self.window.settled(unlike=before)

    def assertPicture(self, rgb, name):
        path = os.path.join(EXPECTED, "demo_%s.png" % name)
        if UPDATE:
            if not os.path.exists(path) or differing_pixels(rgb, read_png(path)):
                write_png(rgb, path)
            return
        self.assertTrue(os.path.exists(path), "no expected picture " + path)
        differ = differing_pixels(rgb, read_png(path))
        if differ > PIXEL_TOLERANCE:
            got = os.path.join(GOT, "demo_%s.png" % name)
            write_png(rgb, got)
            self.fail("%s: %d pixels differ from %s; got %s" % (name, differ, path, got))


class TestDemoPages(DemoCase):

    def test_return_and_backspace_walk_the_pages(self):
        shot = self.restart()
        self.assertPicture(shot, "title")
        for name in PAGES[1:]:
            shot = self.go("Return", shot)
            self.assertPicture(shot, name)
        shot = self.go("Return", shot)
        self.assertPicture(shot, "title")          # the last page wraps to the first
        shot = self.go("BackSpace", shot)
        self.assertPicture(shot, "keyboard")       # and back

    def test_digit_keys_go_to_pages_but_not_on_the_keyboard_page(self):
        shot = self.restart()
        for key, name in (("5", "multicolour"), ("4", "graphics2"), ("3", "graphics1"),
                          ("7", "keyboard")):
            shot = self.go(key, shot)
            self.assertPicture(shot, name)
        self.window.key("3")                       # shown, not obeyed, on the keyboard page
        time.sleep(0.5)
        self.assertPicture(self.window.settled(), "keyboard")

    def test_keyboard_page_lights_the_keys_held(self):
        shot = self.go("7", self.restart())
        self.assertPicture(shot, "keyboard")
        self.window.xdotool("keydown", "--window", self.window.id, "a")
        self.window.xdotool("keydown", "--window", self.window.id, "Up")
        try:
            self.assertPicture(self.window.settled(unlike=shot), "keyboard_held")
        finally:
            self.window.xdotool("keyup", "--window", self.window.id, "a")
            self.window.xdotool("keyup", "--window", self.window.id, "Up")
        time.sleep(0.3)
        self.assertPicture(self.window.settled(), "keyboard")

    def test_arrow_keys_move_the_ship(self):
        shot = self.go("6", self.restart())
        self.assertPicture(shot, "sprites")
        x0, y0 = cockpit(shot)
        self.window.hold("Right", 0.6)
        x1, y1 = cockpit(self.window.settled())
        self.assertGreater(x1, x0 + 20)
        self.assertEqual(y1, y0)
        self.window.hold("Up", 0.4)
        x2, y2 = cockpit(self.window.settled())
        self.assertEqual(x2, x1)
        self.assertLess(y2, y1 - 10)
        self.window.hold("Left", 0.3)
        x3, y3 = cockpit(self.window.settled())
        self.assertLess(x3, x2 - 10)
        self.assertEqual(y3, y2)


class TestDemoSound(DemoCase):
    """A second run whose sound goes to a file through SDL's disk audio driver."""

    audio_env = {"SDL_AUDIODRIVER": "disk",
                 "SDL_DISKAUDIOFILE": "{tmp}/audio.raw",
                 "SDL_DISKAUDIODELAY": str(DEVICE_SAMPLES * 1000 // RATE)}

    def recorded(self):
        """The number of samples recorded so far."""
        path = os.path.join(self.tmp, "audio.raw")
        return os.path.getsize(path) // 2 if os.path.exists(path) else 0

    def loudest(self, start):
        """The largest sample magnitude recorded from sample start on."""
        with open(os.path.join(self.tmp, "audio.raw"), "rb") as f:
            f.seek(2 * start)
            data = f.read()
        count = len(data) // 2
        samples = struct.unpack("<%dh" % count, data[:2 * count])
        return max((abs(s) for s in samples), default=0)

    def test_fire_keys_make_sound(self):
        self.go("6", self.restart())
        for key in ("space", "Shift_L"):
            time.sleep(1.0)                        # the page-change blip is over
            quiet = self.recorded()
            time.sleep(0.5)
            self.assertEqual(self.loudest(quiet), 0, "sound before %s" % key)
            self.assertGreater(self.recorded(), quiet + RATE // 4, "the stream stalled")
            start = self.recorded()
            self.window.key(key)
            time.sleep(0.6)
            self.assertGreater(self.loudest(start), 1000, "no sound after %s" % key)


class TestDemoKeys(unittest.TestCase):
    """The demo on kestrix-headless, with keys pressed and let go at given frames; what it did
    is read from its work RAM and video memory at the end, by the names of its label file."""

    GO = 60  # the frame at which the first key goes down: the title page is up by then

    @classmethod
    def setUpClass(cls):
        cls.labels = e2e.read_labels(os.path.join(BUILD, "roms", "CART.lbl"))

    def run_demo(self, keys, frames, shots=()):
        """Runs the demo to frames with keys, a list of (frame, key) to press and let go three
        frames later, or of (frame, key, "down") and (frame, key, "up"); returns (RAM, VRAM, the
        folder holding the screenshots taken at the frames in shots, as FRAME.png)."""
        folder = tempfile.mkdtemp(prefix="kestrix-demo-keys-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        argv = [e2e.HEADLESS, "--boot", e2e.BOOT_ROM, "--frames", str(frames),
                "--dump-ram", "ram.bin", "--dump-vram", "vram.bin"]
        for event in keys:
            if len(event) == 2:
                argv += ["--press", "%d:%s" % event, "--release", "%d:%s" % (event[0] + 3,
                                                                             event[1])]
            else:
                argv += ["--press" if event[2] == "down" else "--release",
                         "%d:%s" % event[:2]]
        for frame in shots:
            argv += ["--screenshot", "%d:%d.png" % (frame, frame)]
        done = e2e.run_or_fail(self, argv + [e2e.DEMO_ROM], cwd=folder, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(folder, "ram.bin"), "rb") as f:
            ram = f.read()
        with open(os.path.join(folder, "vram.bin"), "rb") as f:
            vram = f.read()
        return ram, vram, folder

    def page(self, ram):
        return PAGES[ram[self.labels["page"]]]

    def test_keyboard_page_leaves_only_by_a_key_held_alone(self):
        go = self.GO + 20  # on the keyboard page
        cases = [
            ([(go, "backspace")], "sprites", "BACKSPACE alone leads back"),
            ([(go, "return")], "title", "RETURN alone leads on, round to the first page"),
            ([(go, "a", "down"), (go + 4, "5", "down"), (go + 10, "a", "up"),
              (go + 14, "5", "up")], "keyboard", "A and 5 also read as BACKSPACE"),
            ([(go, "a", "down"), (go + 4, "5", "down"), (go + 10, "5", "up"),
              (go + 14, "a", "up")], "keyboard", "A and 5 let go the other way round"),
            ([(go, "return", "down"), (go + 4, "x", "down"), (go + 10, "return", "up"),
              (go + 14, "x", "up")], "keyboard", "RETURN let go while another key is held"),
            ([(go, "3")], "keyboard", "a digit is shown, not obeyed"),
        ]
        for keys, page, what in cases:
            with self.subTest(what):
                ram, _, _ = self.run_demo([(self.GO, "7")] + keys, go + 40)
                self.assertEqual(self.page(ram), page)

    def line(self, ram):
        """The text page's edited line and its three entered lines, as text."""
        edited = ram[self.labels["EDLINE"]:][:ram[self.labels["edlen"]]].decode()
        hist = ram[self.labels["HIST"]:][:3 * self.labels["HIST_LEN"]].decode()
        size = self.labels["HIST_LEN"]
        return edited, [hist[i:i + size].rstrip() for i in range(0, 3 * size, size)]

    def test_text_page_line_editor(self):
        at = self.GO + 20  # on the text page
        typing = [(at + 10 * i, key) for i, key in enumerate(
            ["h", "i", "comma", "space", "5", "backspace", "return", "k"])]
        cases = [
            (typing[:5], "text", ("HI, 5", ["", "", "READY."]), "keys and digits type"),
            (typing[:6], "text", ("HI, ", ["", "", "READY."]), "BACKSPACE takes one back"),
            (typing, "text", ("K", ["", "READY.", ">HI,"]), "RETURN enters the line"),
            ([(at, "a"), (at + 10, "backspace"), (at + 20, "k")], "text", ("K", ["", "",
                                                                             "READY."]),
             "taking back the last character does not leave the page"),
            ([(at, "return")], "graphics1", None, "RETURN on an empty line leads on"),
            ([(at, "backspace")], "title", None, "BACKSPACE on an empty line leads back"),
            ([(at, "a", "down"), (at + 4, "5", "down"), (at + 10, "a", "up"),
              (at + 14, "5", "up")], "text", ("A", ["", "", "READY."]),
             "a key pressed while another is held types nothing; A and 5 are no BACKSPACE"),
        ]
        for keys, page, text, what in cases:
            with self.subTest(what):
                ram, _, _ = self.run_demo([(self.GO, "2")] + keys, at + 100)
                self.assertEqual(self.page(ram), page)
                if text:
                    self.assertEqual(self.line(ram), text)

    def test_text_page_cursor_blinks_after_the_line(self):
        at = self.GO + 20
        ram, _, folder = self.run_demo([(self.GO, "2"), (at, "o"), (at + 10, "k")], at + 100,
                                       shots=range(at + 40, at + 72))
        self.assertEqual(self.line(ram)[0], "OK")
        # The cursor's cell: column 5 of row 20, 6 x 8 VDP pixels in text mode's 8-pixel
        # border, each VDP pixel 2 x 2 in the picture.
        left, top = 2 * (8 + 6 * 5), 16 + 2 * 8 * 20
        cells = []
        for frame in range(at + 40, at + 72):
            _, _, rows = e2e.read_png(os.path.join(folder, "%d.png" % frame))
            cells.append(b"".join(rows[top + y][3 * left:3 * (left + 12)] for y in range(16)))
        self.assertEqual(len(set(cells)), 2, "the cursor cell does not show two pictures")
        # Shown and hidden in turns of several frames: a blink, not a flicker.
        changes = sum(1 for a, b in zip(cells, cells[1:]) if a != b)
        self.assertIn(changes, (1, 2, 3))
        # The cell before the cursor holds the K.
        _, _, rows = e2e.read_png(os.path.join(folder, "%d.png" % (at + 40)))
        before = b"".join(rows[top + y][3 * (left - 12):3 * left] for y in range(16))
        self.assertGreater(len(set(before[i:i + 3] for i in range(0, len(before), 3))), 1)

    def test_ship_stays_below_the_header_and_texts(self):
        # Up held for three seconds from the start position, with a shot fired at the top.
        at = self.GO + 20
        keys = [(self.GO, "6"), (at, "up", "down"), (at + 150, "space"),
                (at + 152, "up", "up")]
        ram, vram, folder = self.run_demo(keys, at + 156, shots=(at - 1, at + 155))
        attrs = 0x1B00
        ship = [vram[attrs + 4 * i] for i in range(2)]  # cockpit and hull
        shot = vram[attrs + 12]
        # A sprite's top line is its vertical position + 1; the texts end on line 31.
        for y in ship:
            self.assertGreaterEqual(y + 1, 32)
        self.assertTrue(shot == 192 or shot + 1 >= 32, shot)
        self.assertLess(ship[0], 60, "the ship did not climb")
        # The header and the texts (rows 1 to 3) look as they did before the ship moved.
        _, _, before = e2e.read_png(os.path.join(folder, "%d.png" % (at - 1)))
        _, _, after = e2e.read_png(os.path.join(folder, "%d.png" % (at + 155)))
        self.assertEqual(before[16 + 16:16 + 64], after[16 + 16:16 + 64])


class TestReadmeFirstCommand(unittest.TestCase):
    """The README's first command, on a fresh clone: it must build everything from nothing
    and open the window with the demo."""

    def test_first_command_builds_and_runs_the_demo(self):
        missing = missing_tools()
        if missing:
            self.skipTest("missing: " + ", ".join(missing))
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        block = re.search(r"```sh\n(.*?)```", readme, re.S)
        self.assertIsNotNone(block, "the README has no command block")
        command = block.group(1).splitlines()[0].split("#")[0].split()
        self.assertEqual(command, ["scripts/run"])
        tmp = tempfile.mkdtemp(prefix="kestrix-clone-")
        self.addCleanup(shutil.rmtree, tmp, True)
        clone = os.path.join(tmp, "kestrix")
        subprocess.run(["git", "clone", "--quiet", SOURCE, clone], check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xvfb, display = e2e.start_xvfb(20, SCREEN)
        self.addCleanup(e2e.stop_group, xvfb)
        log_path = os.path.join(tmp, "run.log")
        log = open(log_path, "wb")
        self.addCleanup(log.close)
        try:
            window = Window(display, [os.path.join(clone, *command)], cwd=clone, log=log,
                            wait=230)
        except RuntimeError as e:
            with open(log_path, errors="replace") as f:
                self.fail("%s; the run said:\n%s" % (e, f.read()[-3000:]))
        self.addCleanup(window.stop)
        self.assertTrue(os.path.exists(os.path.join(clone, "build", "roms", "CART.ROM")))
        if not UPDATE:
            self.assertLessEqual(differing_pixels(window.settled(),
                                                  read_png(os.path.join(EXPECTED,
                                                                        "demo_title.png"))),
                                 PIXEL_TOLERANCE)
        # F12 is the emulator's quit key. It quits on the press, so the window may be gone
        # before xdotool sends the release, and xdotool then fails: whether the key worked is
        # told by the process ending.
        window.xdotool("key", "--window", window.id, "F12", check=False)
        status = e2e.wait_exit(window.proc, 20)
        if status is None:
            with open(log_path, errors="replace") as f:
                self.fail("kestrix did not end on F12; the run said:\n%s" % f.read()[-3000:])
        self.assertEqual(status, 0)


if __name__ == "__main__":
    e2e.main()
