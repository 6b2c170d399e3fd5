"""The real kestrix binary playing the tone cartridge into SDL's disk audio driver.

The recorded stream must hold the cartridge's pitch at the chip's level (halved on the way to
the device), after the silent first block. A ThreadSanitizer build, when there is one, must run
the same cartridge with the real audio thread and report nothing.
"""
import os
import shutil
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
RATE = 22050          # the rate asked for; the disk driver grants it
DEVICE_SAMPLES = 256  # samples per device buffer
BLOCK = 512           # samples the chip is asked for at a time
# Amplitude of each attenuation code at gain 0.
AMP_TABLE = [10922, 8675, 6891, 5473, 4348, 3453, 2743, 2179,
             1731, 1374, 1092, 867, 689, 547, 434, 0]


def record(build_dir, cart, seconds):
    """Runs build_dir/kestrix on cart for a while; returns (samples, stdout, stderr)."""
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(e2e.BOOT_ROM, tmp)
        raw = os.path.join(tmp, "audio.raw")
        env = dict(os.environ,
                   SDL_VIDEODRIVER="dummy",
                   SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=raw,
                   # One device buffer's real duration, so the stream comes at its real pace.
                   SDL_DISKAUDIODELAY=str(DEVICE_SAMPLES * 1000 // RATE))
        out_path = os.path.join(tmp, "stdout.txt")
        err_path = os.path.join(tmp, "stderr.txt")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            proc = e2e.start([os.path.join(build_dir, "kestrix"), cart], cwd=tmp, env=env,
                             stdout=out, stderr=err, stdin=subprocess.DEVNULL)
            try:
                e2e.wait_exit(proc, seconds)
            finally:
                e2e.stop_group(proc)  # SIGTERM, then SIGKILL if it is still running
        with open(out_path, "rb") as f:
            stdout = f.read().decode(errors="replace")
        with open(err_path, "rb") as f:
            stderr = f.read().decode(errors="replace")
        data = b""
        if os.path.exists(raw):
            with open(raw, "rb") as f:
                data = f.read()
    count = len(data) // 2
    return list(struct.unpack("<%dh" % count, data[:2 * count])), stdout, stderr


class ToneCartridge(unittest.TestCase):
    def setUp(self):
        self.cart = e2e.cart_path("tone")
        labels = e2e.cart_labels("tone")
        self.period = labels["PERIOD"]
        self.atten = labels["ATTEN"]

    def check_tone(self, samples):
        self.assertGreater(len(samples), 4 * BLOCK, "too little audio was recorded")
        # The first block delivered is the zero-filled buffer, and the chip is silent until
        # the cartridge has written its registers.
        lead = next((i for i, v in enumerate(samples) if v != 0), len(samples))
        self.assertGreaterEqual(lead, BLOCK)
        tone = samples[lead:]
        self.assertGreater(len(tone), RATE // 2, "less than half a second of tone")

        peak = AMP_TABLE[self.atten] >> 1
        self.assertEqual(max(tone), peak)
        self.assertEqual(min(tone), 0)

        measured, edges = e2e.tone_frequency(tone, RATE)
        self.assertGreater(edges, 100)
        expected = CHIP_CLOCK / (32 * self.period)
        self.assertAlmostEqual(measured, expected, delta=expected * 0.01,
                               msg="tone at %.1f Hz, expected %.1f Hz" % (measured, expected))

    def test_tone_pitch_and_level(self):
        samples, stdout, stderr = record(BUILD, self.cart, 3)
        self.assertIn("sdl audio opened\n", stdout)
        self.assertIn("start sdl audio\n", stdout)
        self.assertNotIn("Couldn't", stderr)
        self.check_tone(samples)

    def test_no_data_race_with_the_audio_thread(self):
        if not TSAN_BUILD:
            self.skipTest("KESTRIX_TSAN_BUILD_DIR is not set")
        samples, _, stderr = record(TSAN_BUILD, self.cart, 4)
        self.assertFalse("ThreadSanitizer" in stderr, "\n" + stderr[:6000])
        self.check_tone(samples)


if __name__ == "__main__":
    e2e.main()
