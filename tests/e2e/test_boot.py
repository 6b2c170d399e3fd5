"""The project's boot ROM, run by kestrix-headless on small cartridges given as byte arrays.

It must start a cartridge of any loadable size through the word at $BFFC with work RAM and
video memory cleared, send frame interrupts and BRK to the word at $BFFE, and show its
no-cartridge screen when the start word reads $FFFF. The font and the vectors are checked in
the ROM image itself.
"""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

RUNNER = e2e.HEADLESS
BOOT = e2e.BOOT_ROM
EXPECTED = e2e.EXPECTED
UPDATE = bool(os.environ.get("KESTRIX_UPDATE_EXPECTED"))

# Reads what the cartridge found at its start into zero page, then stops at DONE.
#   $10 = P, $11 = X, $12 = Y, $13 = A, $14 = S (after PHP/PLA, so as it was).
START_PROBE = bytes([
    0x08,              # $8000 PHP
    0x86, 0x11,        # $8001 STX $11
    0x84, 0x12,        # $8003 STY $12
    0x85, 0x13,        # $8005 STA $13
    0x68,              # $8007 PLA
    0x85, 0x10,        # $8008 STA $10
    0xBA,              # $800A TSX
    0x86, 0x14,        # $800B STX $14
    0x4C, 0x0D, 0x80,  # $800D JMP $800D
])
START_DONE = 0x800D

# Turns the frame interrupt on, waits for three of them, then executes a BRK; the handler
# counts frame interrupts in $20 and marks the BRK in $21 by the B bit of the pushed P.
IRQ_PROBE = bytes([
    0xA9, 0xA0,        # $8000 LDA #$A0        R1: display off, frame interrupt on
    0x8D, 0x01, 0x30,  # $8002 STA VDP_CTRL
    0xA9, 0x81,        # $8005 LDA #$81
    0x8D, 0x01, 0x30,  # $8007 STA VDP_CTRL
    0x58,              # $800A CLI
    0xA5, 0x20,        # $800B LDA $20         wait:
    0xC9, 0x03,        # $800D CMP #3
    0x90, 0xFA,        # $800F BCC wait
    0x00, 0xEA,        # $8011 BRK (and its padding byte)
    0x4C, 0x13, 0x80,  # $8013 JMP $8013
]).ljust(0x20, b"\xEA") + bytes([
    0x48,              # $8020 PHA             irq:
    0x8A,              # $8021 TXA
    0x48,              # $8022 PHA
    0xBA,              # $8023 TSX
    0xBD, 0x03, 0x01,  # $8024 LDA $0103,X     the pushed P
    0x29, 0x10,        # $8027 AND #$10
    0xF0, 0x08,        # $8029 BEQ frame
    0xA9, 0x42,        # $802B LDA #$42
    0x85, 0x21,        # $802D STA $21
    0x68, 0xAA, 0x68,  # $802F PLA, TAX, PLA
    0x40,              # $8032 RTI
    0xE6, 0x20,        # $8033 INC $20         frame:
    0xAD, 0x01, 0x20,  # $8035 LDA VDP_STATUS
    0x68, 0xAA, 0x68,  # $8038 PLA, TAX, PLA
    0x40,              # $803B RTI
])
IRQ_DONE = 0x8013
IRQ_HANDLER = 0x8020

# The sizes that the loader repeats up to $BFFF (4 and 8 KB) or that fill it (16 KB), and a
# 32 KB image whose first half holds the entry words.
SIZES = (4096, 8192, 16384, 32768)


def cartridge(code, size, irq=0x8000):
    """code at $8000 in an image of size bytes, the entry words in the last four bytes of its
    first 16 KB."""
    first = min(size, 16384)
    image = bytearray(code.ljust(first - 4, b"\xFF"))
    image += bytes([0x00, 0x80, irq & 0xFF, irq >> 8])
    return bytes(image.ljust(size, b"\xFF"))


class BootCase(unittest.TestCase):

    def setUp(self):
        self.tmp = e2e.fresh_folder(self, "kestrix-boot-", boot=False)

    def run_cart(self, image, *args):
        """Runs image headless with the project's boot ROM; returns (RAM, VRAM, result)."""
        cart = os.path.join(self.tmp, "cart.rom")
        with open(cart, "wb") as f:
            f.write(image)
        ram, vram = os.path.join(self.tmp, "ram.bin"), os.path.join(self.tmp, "vram.bin")
        done = subprocess.run([RUNNER, "--boot", BOOT, "--dump-ram", ram, "--dump-vram", vram,
                               *args, cart], capture_output=True, text=True, timeout=120,
                              stdin=subprocess.DEVNULL)
        with open(ram, "rb") as f:
            ram_bytes = f.read()
        with open(vram, "rb") as f:
            vram_bytes = f.read()
        return ram_bytes, vram_bytes, done


class TestCartridgeStart(BootCase):

    def test_start_word_reached_with_memory_cleared(self):
        for size in SIZES:
            with self.subTest(size=size):
                ram, vram, done = self.run_cart(cartridge(START_PROBE, size), "--frames", "100",
                                                "--trap", "%X" % START_DONE)
                self.assertEqual(done.returncode, 0, done.stderr)
                p, x, y, a, s = ram[0x10:0x15]
                self.assertEqual(p & 0x0C, 0x04, "I set and D clear at the start")
                self.assertEqual((x, y, a, s), (0, 0, 0, 0xFF))
                work = bytearray(ram[0:0x400])
                work[0x10:0x15] = bytes(5)
                work[0x1FF] = 0               # the PHP's byte on the stack
                self.assertEqual(bytes(work), bytes(0x400), "work RAM cleared")
                expected = bytearray(0x4000)
                expected[0x1B00] = 0xD0        # an empty sprite attribute table
                self.assertEqual(vram, bytes(expected), "video memory cleared")

    def test_frame_interrupts_and_brk_reach_the_irq_word(self):
        for size in SIZES:
            with self.subTest(size=size):
                ram, _, done = self.run_cart(cartridge(IRQ_PROBE, size, IRQ_HANDLER),
                                             "--frames", "100", "--trap", "%X" % IRQ_DONE)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(ram[0x20], 3, "frame interrupts counted by the handler")
                self.assertEqual(ram[0x21], 0x42, "BRK seen with B set in the pushed P")


class TestNoCartridge(BootCase):

    def test_missing_start_word_shows_which_screen(self):
        # An image that leaves $4000-$BFFF all $FF is no cartridge; one with code in it but
        # $FFFF at $BFFC has no entry words (2 KB is not repeated up to them, 12 KB does not
        # reach them, and a 16 KB image may leave them $FFFF).
        for name, image, picture in (
                ("empty", b"", "boot_nocart.png"),
                ("2 KB of $FF", b"\xFF" * 2048, "boot_nocart.png"),
                ("32 KB of $FF", b"\xFF" * 32768, "boot_nocart.png"),
                ("2 KB of code", START_PROBE.ljust(2048, b"\xEA"), "boot_noentry.png"),
                ("12 KB of code", START_PROBE.ljust(12288, b"\xEA"), "boot_noentry.png"),
                ("16 KB, no entry words", START_PROBE.ljust(16384, b"\xFF"), "boot_noentry.png"),
                ("code in the second half only", b"\xFF" * 16384 + b"\x00" + b"\xFF" * 16383,
                 "boot_noentry.png")):
            path = os.path.join(EXPECTED, picture)
            with self.subTest(image=name):
                shot = os.path.join(self.tmp, "shot.png")
                ram, _, done = self.run_cart(image, "--frames", "30", "--screenshot",
                                             "30:" + shot)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(ram[0x10:0x15], bytes(5), "the cartridge's code never ran")
                if UPDATE:
                    shutil.copy(shot, path)
                self.assertEqual(e2e.read_rgb(shot)[2], e2e.read_rgb(path)[2],
                                 "picture differs from " + path)


class TestRomImage(unittest.TestCase):

    def setUp(self):
        with open(BOOT, "rb") as f:
            self.rom = f.read()

    def word(self, address):
        i = address - 0xF800
        return self.rom[i] | self.rom[i + 1] << 8

    def test_vectors(self):
        self.assertEqual(len(self.rom), 2048)
        self.assertEqual(self.word(0xFFFC), 0xF800, "reset at the ROM's start")
        irq = self.word(0xFFFE) - 0xF800
        self.assertEqual(self.rom[irq:irq + 3], bytes([0x6C, 0xFE, 0xBF]), "JMP ($BFFE)")
        self.assertEqual(self.rom[self.word(0xFFFA) - 0xF800], 0x40, "NMI: RTI")

    def test_font_glyphs_fit_their_cells(self):
        font = self.rom[0x200:0x400]
        glyphs = [font[i:i + 8] for i in range(0, 512, 8)]
        self.assertEqual(glyphs[0], bytes(8), "space is blank")
        self.assertEqual(len(set(glyphs)), 64, "64 different characters")
        for code, glyph in enumerate(glyphs, 0x20):
            with self.subTest(char=chr(code)):
                self.assertEqual(glyph[7], 0, "row 7 blank")
                self.assertFalse(any(row & 0x83 for row in glyph), "only bits 6..2 used")
                if code != 0x20:
                    self.assertTrue(any(glyph), "drawn")


if __name__ == "__main__":
    e2e.main()
