"""The real kestrix binary playing the tone cartridge into SDL's disk audio driver.

The stream that the device receives must hold the cartridge's pitch at the chip's level
(halved on the way to the device), after the silent first block. SDL 1.2 itself may convert
the stream before the device gets it (sdl12-compat, the SDL 1.2 over SDL 2, resamples it into a
format of its own), so a probe first plays a known stream through the same library and the
disk driver: it tells how many channels and how many device samples per stream sample the
file holds, and whether the stream came through unchanged. Unchanged, the tone's peak is exact;
resampled, its edges ring above the level, which the plateau between them still shows. A
ThreadSanitizer build, when there is one, must run the same cartridge with the real audio
thread and report nothing.
"""
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

BUILD = e2e.BUILD
TSAN_BUILD = os.environ.get("KESTRIX_TSAN_BUILD_DIR", "")

CHIP_CLOCK = 3546666
RATE = 22050          # the rate asked for
DEVICE_SAMPLES = 256  # samples per device buffer
BLOCK = 512           # samples the chip is asked for at a time
# Amplitude of each attenuation code at gain 0.
AMP_TABLE = [10922, 8675, 6891, 5473, 4348, 3453, 2743, 2179,
             1731, 1374, 1092, 867, 689, 547, 434, 0]

# The probe's stream: a square wave of PROBE_HIGH samples at PROBE_LEVEL and PROBE_LOW at 0,
# odd lengths so that a mono stream has edges at odd positions too.
PROBE_HIGH, PROBE_LOW, PROBE_LEVEL = 31, 33, 8000
PROBE = r"""
import ctypes, sys, time
sdl = ctypes.CDLL(sys.argv[1])
CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int16), ctypes.c_int)
class Spec(ctypes.Structure):
    _fields_ = [("freq", ctypes.c_int), ("format", ctypes.c_uint16),
                ("channels", ctypes.c_uint8), ("silence", ctypes.c_uint8),
                ("samples", ctypes.c_uint16), ("padding", ctypes.c_uint16),
                ("size", ctypes.c_uint32), ("callback", CALLBACK),
                ("userdata", ctypes.c_void_p)]
rate, samples, high, low, level = (int(a) for a in sys.argv[2:7])
t = [0]
def fill(user, stream, length):
    for i in range(length // 2):
        stream[i] = level if t[0] % (high + low) < high else 0
        t[0] += 1
keep = CALLBACK(fill)
if sdl.SDL_Init(0x10) < 0:
    sys.exit("SDL_Init failed")
wanted, got = Spec(rate, 0x8010, 1, 0, samples, 0, 0, keep, None), Spec()
if sdl.SDL_OpenAudio(ctypes.byref(wanted), ctypes.byref(got)) < 0:
    sys.exit("SDL_OpenAudio failed")
sdl.SDL_PauseAudio(0)
time.sleep(1.0)
sdl.SDL_CloseAudio()
sdl.SDL_Quit()
"""


def disk_env(raw):
    return dict(os.environ,
                SDL_VIDEODRIVER="dummy",
                SDL_AUDIODRIVER="disk",
                SDL_DISKAUDIOFILE=raw,
                # One device buffer's real duration, so the stream comes at its real pace.
                SDL_DISKAUDIODELAY=str(DEVICE_SAMPLES * 1000 // RATE))


def read_raw(path):
    data = b""
    if os.path.exists(path):
        with open(path, "rb") as f:
            data = f.read()
    count = len(data) // 2
    return list(struct.unpack("<%dh" % count, data[:2 * count]))


def sdl_library(program):
    """The SDL 1.2 library file that program loads, as the dynamic linker finds it."""
    listing = subprocess.run(["ldd", program], capture_output=True, text=True, timeout=30,
                             check=True).stdout
    m = re.search(r"libSDL-1\.2\.so\.0 => (\S+)", listing)
    assert m, "%s does not load SDL 1.2:\n%s" % (program, listing)
    return m.group(1)


class Conversion:
    """What the library does to a stream on its way to the disk driver: channels in the file,
    device samples per stream sample, and whether the stream arrived unchanged."""

    def __init__(self, library):
        with tempfile.TemporaryDirectory() as tmp:
            raw = os.path.join(tmp, "probe.raw")
            done = subprocess.run([sys.executable, "-c", PROBE, library] +
                                  [str(n) for n in (RATE, DEVICE_SAMPLES, PROBE_HIGH,
                                                    PROBE_LOW, PROBE_LEVEL)], env=disk_env(raw),
                                  capture_output=True, timeout=60)
            assert done.returncode == 0, done.stderr.decode(errors="replace")
            samples = read_raw(raw)
        period = PROBE_HIGH + PROBE_LOW
        assert len(samples) > 8 * period, "the probe's stream was not recorded"
        # The device plays silence until the probe starts it; the stream begins high.
        start = next((i for i, v in enumerate(samples) if v != 0), len(samples))
        sent = [PROBE_LEVEL if t % period < PROBE_HIGH else 0
                for t in range(len(samples) - start)]
        self.unchanged = samples[start:] == sent
        pairs = len(samples) // 2
        self.channels = 2 if all(samples[2 * i] == samples[2 * i + 1]
                                 for i in range(pairs)) else 1
        first = samples[::self.channels]
        cycles, edges = e2e.tone_frequency(first, 1)
        assert edges > 8, "the probe's square wave was not recorded"
        self.ratio = 1.0 if self.unchanged else 1 / (cycles * period)

    def frames(self, samples):
        """The first channel of a recording."""
        return samples[::self.channels]


def record(build_dir, cart, seconds):
    """Runs build_dir/kestrix on cart for a while; returns (samples, stdout, stderr)."""
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(e2e.BOOT_ROM, tmp)
        raw = os.path.join(tmp, "audio.raw")
        out_path = os.path.join(tmp, "stdout.txt")
        err_path = os.path.join(tmp, "stderr.txt")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            proc = e2e.start([os.path.join(build_dir, "kestrix"), cart], cwd=tmp,
                             env=disk_env(raw), stdout=out, stderr=err,
                             stdin=subprocess.DEVNULL)
            try:
                e2e.wait_exit(proc, seconds)
            finally:
                e2e.stop_group(proc)  # SIGTERM, then SIGKILL if it is still running
        with open(out_path, "rb") as f:
            stdout = f.read().decode(errors="replace")
        with open(err_path, "rb") as f:
            stderr = f.read().decode(errors="replace")
        samples = read_raw(raw)
    return samples, stdout, stderr


class ToneCartridge(unittest.TestCase):
    conversions = {}  # build folder: what its SDL library does to a stream

    def setUp(self):
        self.cart = e2e.cart_path("tone")
        labels = e2e.cart_labels("tone")
        self.period = labels["PERIOD"]
        self.atten = labels["ATTEN"]

    def conversion(self, build_dir):
        if build_dir not in self.conversions:
            library = sdl_library(os.path.join(build_dir, "kestrix"))
            self.conversions[build_dir] = Conversion(library)
        return self.conversions[build_dir]

    def check_tone(self, samples, conv):
        tone_level = AMP_TABLE[self.atten] >> 1
        frames = conv.frames(samples)
        rate = RATE * conv.ratio
        block = BLOCK * conv.ratio
        self.assertGreater(len(frames), 4 * block, "too little audio was recorded")
        # The first block delivered is the zero-filled buffer, and the chip is silent until
        # the cartridge has written its registers.
        lead = next((i for i, v in enumerate(frames) if v > tone_level // 2), len(frames))
        self.assertGreaterEqual(lead, block)
        tone = frames[lead:]
        self.assertGreater(len(tone), rate / 2, "less than half a second of tone")

        if conv.unchanged:
            self.assertEqual(max(tone), tone_level)
            self.assertEqual(min(tone), 0)
        else:
            high = statistics.median(v for v in tone if v > tone_level // 2)
            low = statistics.median(v for v in tone if v <= tone_level // 2)
            self.assertAlmostEqual(high, tone_level, delta=tone_level * 0.01)
            self.assertAlmostEqual(low, 0, delta=tone_level * 0.01)

        measured, edges = e2e.tone_frequency(tone, rate)
        self.assertGreater(edges, 100)
        expected = CHIP_CLOCK / (32 * self.period)
        self.assertAlmostEqual(measured, expected, delta=expected * 0.01,
                               msg="tone at %.1f Hz, expected %.1f Hz" % (measured, expected))

    def test_tone_pitch_and_level(self):
        conv = self.conversion(BUILD)
        samples, stdout, stderr = record(BUILD, self.cart, 3)
        self.assertIn("sdl audio opened\n", stdout)
        self.assertIn("start sdl audio\n", stdout)
        self.assertNotIn("Couldn't", stderr)
        self.check_tone(samples, conv)

    def test_a_converting_library_is_named_on_standard_error(self):
        conv = self.conversion(BUILD)
        _, _, stderr = record(BUILD, self.cart, 1)
        noted = e2e.CONVERSION_NOTE.search(stderr.encode()) is not None
        self.assertEqual(noted, not conv.unchanged, stderr)

    def test_no_data_race_with_the_audio_thread(self):
        if not TSAN_BUILD:
            self.skipTest("KESTRIX_TSAN_BUILD_DIR is not set")
        conv = self.conversion(TSAN_BUILD)
        samples, _, stderr = record(TSAN_BUILD, self.cart, 4)
        self.assertFalse("ThreadSanitizer" in stderr, "\n" + stderr[:6000])
        self.check_tone(samples, conv)


class StatesBesideTheAudioThread(unittest.TestCase):
    """kestrix-state-audio: the window host with its real audio thread saves and loads states
    between runs while the demo's shot sounds; under ThreadSanitizer no data race is found, as
    a state reads and writes the sound chip under its lock."""

    def run_program(self, build_dir):
        with tempfile.TemporaryDirectory() as tmp:
            done = subprocess.run([os.path.join(build_dir, "kestrix-state-audio"), e2e.BOOT_ROM,
                                   e2e.DEMO_ROM], env=disk_env(os.path.join(tmp, "audio.raw")),
                                  capture_output=True, text=True, timeout=120)
        return done

    def test_states_load_beside_the_audio_thread(self):
        done = self.run_program(BUILD)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("108 frames", done.stdout)

    def test_no_data_race_between_states_and_the_audio_thread(self):
        if not TSAN_BUILD:
            self.skipTest("KESTRIX_TSAN_BUILD_DIR is not set")
        done = self.run_program(TSAN_BUILD)
        self.assertFalse("ThreadSanitizer" in done.stderr, "\n" + done.stderr[:6000])
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    e2e.main()
