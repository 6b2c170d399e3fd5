"""kestrix-dasm end to end: listings of known bytes, the load address by size and by --org, an
instruction cut short by the end of the file, listings that account for every byte of the
project's ROMs, names from the assembler's label files, and the argument and file errors with
their exit statuses."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

BUILD = e2e.BUILD

# One instruction a line: bytes, and the listing of those bytes at 0x8000.
KNOWN = [
    (b"\xa9\x00", "8000  A9 00     lda  #$00"),
    (b"\x8d\x01\x30", "8002  8D 01 30  sta  $3001"),
    (b"\x6c\xfc\xff", "8005  6C FC FF  jmp  ($FFFC)"),
    (b"\x0a", "8008  0A        asl  a"),
    (b"\x38", "8009  38        sec "),
    (b"\xaa", "800A  AA        tax"),
    (b"\xd0\xfe", "800B  D0 FE     bne  $800B"),
    (b"\xf0\x80", "800D  F0 80     beq  $7F8F"),
    (b"\xb1\x20", "800F  B1 20     lda  ($20),y"),
    (b"\x02", "8011  02        .db $02; <Invalid OPcode>"),
    (b"\xbe\x34\x12", "8012  BE 34 12  ldx  $1234,y"),
    (b"\x00", "8015  00        brk"),
]


class DasmTest(unittest.TestCase):
    def setUp(self):
        self.dir = e2e.fresh_folder(self, "kestrix-dasm-", boot=False)

    def file(self, data, name="ROM.BIN"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def dasm(self, *args):
        r = e2e.run_or_fail(self, [e2e.DASM, *args])
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    def test_known_bytes(self):
        path = self.file(b"".join(b for b, _ in KNOWN))
        self.assertEqual(self.dasm(path), (0, "".join(line + "\n" for _, line in KNOWN), ""))

    def test_instruction_cut_by_the_end_of_the_file(self):
        cases = [
            (b"\xea\xad\x00", ["8000  EA        nop ",
                               "8001  AD 00     .db $AD,$00; <cut short by the end of the file>"]),
            (b"\xa9", ["8000  A9        .db $A9; <cut short by the end of the file>"]),
            (b"", []),
        ]
        for data, lines in cases:
            with self.subTest(data=data):
                self.assertEqual(self.dasm(self.file(data)),
                                 (0, "".join(line + "\n" for line in lines), ""))

    def test_load_address(self):
        boot = bytearray(b"\xea" * 2048)
        boot[0] = 0x78  # sei
        boot[-1] = 0xad  # cut short at $FFFF
        code, out, _ = self.dasm(self.file(bytes(boot)))
        lines = out.splitlines()
        self.assertEqual(code, 0)
        self.assertEqual(lines[0], "F800  78        sei")
        self.assertEqual(lines[-1], "FFFF  AD        .db $AD; <cut short by the end of the file>")
        self.assertEqual(len(lines), 2048)
        # Any other size is a cartridge at $8000.
        self.assertTrue(self.dasm(self.file(bytes(boot[:2047])))[1].startswith("8000  78 "))
        self.assertTrue(self.dasm(self.file(bytes(boot) + b"\xea"))[1].startswith("8000  78 "))
        path = self.file(b"\xa9\x41")
        for org in ("0200", "200", "0x0200", "0X200", "$0200"):
            with self.subTest(org=org):
                self.assertEqual(self.dasm("--org", org, path),
                                 (0, "0200  A9 41     lda  #$41\n", ""))
        # The VDP's write ports read as memory, so 0x3000 is a place to load.
        self.assertEqual(self.dasm("--org", "3000", path)[:2], (0, "3000  A9 41     lda  #$41\n"))
        self.assertEqual(self.dasm("--org", "FFFE", path)[:2], (0, "FFFE  A9 41     lda  #$41\n"))

    def test_listings_account_for_every_byte(self):
        for name in (os.path.join("roms", "ZENBOOT.ROM"), os.path.join("roms", "CART.ROM"),
                     os.path.join("tests", "roms", "debug_session.bin")):
            with self.subTest(rom=name):
                with open(os.path.join(BUILD, name), "rb") as f:
                    data = f.read()
                code, out, err = self.dasm(os.path.join(BUILD, name))
                self.assertEqual((code, err), (0, ""))
                org = 0xF800 if len(data) == 2048 else 0x8000
                listed = b""
                for line in out.splitlines():
                    m = re.match(r"([0-9A-F]{4})  ((?:[0-9A-F]{2} ?){1,3}) *(\S.*)$", line)
                    self.assertIsNotNone(m, line)
                    self.assertEqual(int(m.group(1), 16), org + len(listed), line)
                    listed += bytes.fromhex(m.group(2))
                self.assertEqual(listed, data)

    def test_labels_name_addresses_and_operands(self):
        # tests/roms/labels_forms.asm: its code, as its source lays it out.
        rom = e2e.cart_path("labels_forms")
        vice = os.path.join(e2e.TEST_ROMS, "labels_forms.vice")
        listing = [
            "start:",
            "8000  A9 18     lda  #$18",
            "8002  85 20     sta  $20",
            "8004  A9 80     lda  #$80",
            "8006  85 21     sta  $21",
            "loop:",
            "8008  B1 20     lda  ($20),y",
            "800A  20 1C 80  jsr  sub.inner",
            "800D  D0 F9     bne  loop",
            "800F  6C 20 00  jmp  ($0020)",
            "8012  BD 1D 80  lda  table,x",
            "8015  8D 00 30  sta  $3000",
            "done:",
            "8018  4C 18 80  jmp  done",
            "sub:",
            "801B  EA        nop ",
            "sub.inner:",
            "801C  60        rts",
            "table:",
        ]
        code, out, err = self.dasm("--labels", vice, rom)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.splitlines()[:len(listing)], listing)
        # Two files add up; the other form adds the constants and the hardware names.
        names = os.path.join(self.dir, "more,names.lbl")  # a comma stays in the name
        with open(names, "w") as f:
            f.write("ptr = $20\nptr = $20\n")
        code, out, err = self.dasm("--labels", vice, "--labels", names, rom)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("8002  85 20     sta  ptr\n", out)
        self.assertIn("800F  6C 20 00  jmp  (ptr)\n", out)
        code, out, err = self.dasm("--labels", os.path.join(e2e.TEST_ROMS, "labels_forms.lbl"),
                                   rom)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("8015  8D 00 30  sta  VDP_DATA_W\n", out)
        self.assertIn("CART_LOW:\nstart:\n8000  A9 18 ", out)

    def test_label_files_that_cannot_be_read(self):
        rom = e2e.cart_path("labels_forms")
        bad = os.path.join(self.dir, "bad.lbl")
        with open(bad, "w") as f:
            f.write("start = $8000\nthis is not a label\n")
        cases = [
            (os.path.join(self.dir, "missing.lbl"),
             "cannot read " + self.dir + "/missing.lbl: No such file or directory"),
            (self.dir, "cannot read " + self.dir + ": it is a directory"),
            (bad, bad + ":2: expected 'name = value' or 'al ADDRESS .name'"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                self.assertEqual(self.dasm("--labels", path, rom),
                                 (1, "", "kestrix-dasm: " + message + "\n"))

    def test_help(self):
        code, out, err = self.dasm("--help")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("kestrix-dasm [--org ADDR] [--labels FILE...] FILE", out)
        self.assertIn("--org ADDR", out)
        self.assertIn("--labels FILE", out)

    def test_bad_arguments(self):
        two = self.file(b"\xea\xea")
        cases = [
            ((), "no FILE"),
            ((two, two), "one FILE only"),
            (("--org",), "org"),
            (("--org", "zz", two), "--org wants a hexadecimal address"),
            (("--org", "10000", two), "--org wants a hexadecimal address"),
            (("--org", "", two), "--org wants a hexadecimal address"),
            (("--org", "-1", two), "--org wants a hexadecimal address"),
            (("--bogus", two), "bogus"),
            (("--org", "1000", two), "PIA and VDP ports"),
            (("--org", "0FFF", two), "PIA and VDP ports"),
            (("--org", "2FFF", two), "PIA and VDP ports"),
            (("--org", "FFFF", two), "does not fit"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, out, err = self.dasm(*args)
                self.assertEqual((code, out), (2, ""))
                self.assertTrue(err.startswith("kestrix-dasm: "), err)
                self.assertIn(message, err)

    def test_files_that_cannot_be_listed(self):
        cases = [
            (os.path.join(self.dir, "MISSING.ROM"), "cannot open"),
            (self.dir, "cannot read"),
            (self.file(bytes(0x8001)), "does not fit"),  # past $FFFF from the default $8000
        ]
        for path, message in cases:
            with self.subTest(path=path):
                code, out, err = self.dasm(path)
                self.assertEqual((code, out), (1, ""))
                self.assertTrue(err.startswith("kestrix-dasm: "), err)
                self.assertIn(message, err)


if __name__ == "__main__":
    e2e.main()
