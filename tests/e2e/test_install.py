"""An installed tree: cmake --install into a temporary prefix, then the installed programs run
from another folder. The manual page names the prefix's own paths; kestrix-play runs kestrix in
the installed ROM folder on a cartridge named from anywhere, or on the demo; the installed
kestrix-headless takes the installed boot ROM when the current folder holds none.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

CART = e2e.cart_path("debug_session")  # a 4K cartridge whose main loop is at $8020


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="kestrix-prefix-")
        done = subprocess.run(["cmake", "--install", e2e.BUILD, "--prefix", cls.prefix],
                              capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            shutil.rmtree(cls.prefix, ignore_errors=True)
            raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)
        cls.bin = os.path.join(cls.prefix, "bin")
        cls.roms = os.path.join(cls.prefix, "share", "kestrix")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def elsewhere(self):
        """A new folder that holds no ROM."""
        return e2e.fresh_folder(self, "kestrix-elsewhere-", boot=False)

    def test_files_land_in_their_folders(self):
        for path in ["bin/kestrix", "bin/kestrix-headless", "bin/kestrix-dasm",
                     "bin/kestrix-play", "share/man/man1/kestrix.1",
                     "share/man/man1/kestrix-headless.1", "share/man/man1/kestrix-dasm.1",
                     "share/kestrix/ZENBOOT.ROM", "share/kestrix/CART.ROM",
                     "share/kestrix/include/zenbo.inc", "share/doc/kestrix/user-guide.md",
                     "share/doc/kestrix/cartridge-guide.md", "share/doc/kestrix/demo.md",
                     "lib/libretro/kestrix_libretro.so",
                     "share/libretro/info/kestrix_libretro.info"]:
            with self.subTest(path):
                self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)))

    def test_manual_page_names_the_prefix(self):
        with open(os.path.join(self.prefix, "share/man/man1/kestrix.1")) as f:
            page = f.read()
        for path in ["share/kestrix/ZENBOOT.ROM", "share/kestrix/include/zenbo.inc",
                     "share/doc/kestrix"]:
            self.assertIn(os.path.join(self.prefix, path), page)
        self.assertNotIn("/usr/local", page)
        self.assertNotIn("@", page)

    def play(self, args, cwd):
        return e2e.run_or_fail(self, [os.path.join(self.bin, "kestrix-play")] + args, cwd=cwd,
                               env=e2e.DUMMY_ENV, input=b"q\n")

    def test_launcher_runs_a_cartridge_named_from_another_folder(self):
        folder = self.elsewhere()
        shutil.copy(CART, os.path.join(folder, "GAME.ROM"))
        os.mkdir(os.path.join(folder, "sub"))
        cases = [
            (["GAME.ROM"], os.path.join(folder, "GAME.ROM"), folder, "a name in the folder"),
            (["../GAME.ROM"], os.path.join(folder, "sub", "..", "GAME.ROM"),
             os.path.join(folder, "sub"), "a relative path"),
            ([os.path.join(folder, "GAME.ROM")], os.path.join(folder, "GAME.ROM"),
             os.path.join(folder, "sub"), "a full path"),
            (["-logsnd", "-trap", "-verbose", "5", "GAME.ROM"], os.path.join(folder, "GAME.ROM"),
             folder, "values that look like options stay values"),
        ]
        for args, opened, cwd, what in cases:
            with self.subTest(what):
                r = self.play(["-trap", "8020"] + args, cwd)
                out = r.stdout.decode()
                self.assertEqual(r.returncode, 0, out)
                self.assertIn("  Opening ZENBOOT.ROM...OK\n"
                              "  Opening %s...   4K cartridge\n" % opened, out)
                self.assertIn("EXITED at PC = 8020h.\n", out)

    def test_launcher_without_a_cartridge_runs_the_demo(self):
        r = self.play(["-trap", "now"], self.elsewhere())
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 0, out)
        self.assertIn("  Opening ZENBOOT.ROM...OK\n  Opening CART.ROM...", out)
        self.assertIn("EXITED at PC = ", out)

    def headless(self, args, cwd):
        return e2e.run_or_fail(self, [os.path.join(self.bin, "kestrix-headless")] + args,
                               cwd=cwd, text=True)

    def test_installed_headless_takes_the_installed_boot_rom(self):
        folder = self.elsewhere()
        demo = os.path.join(self.roms, "CART.ROM")
        r = self.headless(["--frames", "60", "--screenshot", "60:demo.png", demo], folder)
        self.assertEqual(r.returncode, 0, r.stderr)
        # The same frame from the build, with its boot ROM named.
        built = e2e.run_or_fail(self, [e2e.HEADLESS, "--boot", e2e.BOOT_ROM, "--frames", "60",
                                       "--screenshot", "60:built.png", e2e.DEMO_ROM],
                                cwd=folder, text=True)
        self.assertEqual(built.returncode, 0, built.stderr)
        self.assertEqual(e2e.read_png(os.path.join(folder, "demo.png")),
                         e2e.read_png(os.path.join(folder, "built.png")))

    def test_a_boot_rom_in_the_current_folder_comes_first(self):
        folder = self.elsewhere()
        with open(os.path.join(folder, "ZENBOOT.ROM"), "wb") as f:
            f.write(b"\xEA" * 100)  # too short: the run must fail on this one
        r = self.headless(["--frames", "10", os.path.join(self.roms, "CART.ROM")], folder)
        self.assertEqual(r.returncode, 1)
        self.assertIn("boot ROM 'ZENBOOT.ROM' is shorter than 2048 bytes", r.stderr)


if __name__ == "__main__":
    e2e.main()
