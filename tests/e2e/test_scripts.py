"""The project's shell scripts, run against stand-ins for the programs they call:
scripts/deps.sh installs only what is missing and takes either SDL 1.2 development package
(the classic one or sdl12-compat) as already there; scripts/run builds only kestrix, shows the
build's lines only when it fails (then in full), and runs kestrix in the ROM folder.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

DEPS = os.path.join(e2e.SOURCE, "scripts", "deps.sh")

# Stand-ins on PATH: dpkg-query reports as installed the packages listed in $STUB_INSTALLED,
# apt-get and sudo write what they were asked to $STUB_LOG.
STUBS = {
    "dpkg-query": '#!/bin/sh\n'
                  'for p; do :; done\n'
                  'case " $STUB_INSTALLED " in *" $p "*) printf "install ok installed";; '
                  '*) echo "dpkg-query: no packages found matching $p" >&2; exit 1;; esac\n',
    "apt-get": '#!/bin/sh\necho "apt-get $*" >> "$STUB_LOG"\n',
    "sudo": '#!/bin/sh\necho "sudo" >> "$STUB_LOG"\nexec "$@"\n',
    # cmake: logs its arguments; a build makes a kestrix that says where it runs and on what,
    # or, with $STUB_FAIL set, prints many lines ending in an error and fails.
    "cmake": '#!/bin/sh\n'
             'echo "cmake $*" >> "$STUB_LOG"\n'
             'case "$1" in --build) ;; *) touch "$4/CMakeCache.txt"; exit 0;; esac\n'
             'if [ -n "${STUB_FAIL:-}" ]; then\n'
             '  i=0; while [ $i -lt 300 ]; do echo "compiling part $i"; i=$((i+1)); done\n'
             '  echo "machine/zenbo.cpp:1:1: error: something is wrong" >&2; exit 2\n'
             'fi\n'
             'echo "compiling part 1"\n'
             'mkdir -p "$2/roms"\n'
             'printf \'#!/bin/sh\\necho "kestrix in $PWD on $*"\\n\' > "$2/kestrix"\n'
             'chmod +x "$2/kestrix"\n',
}
INSTALLED = ["cmake", "make", "g++", "pkg-config", "64tass", "libsdl1.2-dev", "libpng-dev",
             "zlib1g-dev", "libcxxopts-dev", "liblua5.4-dev"]


class Stubs(unittest.TestCase):
    def setUp(self):
        self.bin = tempfile.mkdtemp(prefix="kestrix-stubs-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.bin]))
        for name, text in STUBS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, stat.S_IRWXU)
        self.log = os.path.join(self.bin, "log")
        open(self.log, "w").close()

    def env(self, installed, **more):
        return dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"],
                    STUB_INSTALLED=" ".join(installed), STUB_LOG=self.log, **more)

    def calls(self, program):
        with open(self.log) as f:
            return [line.split()[1:] for line in f if line.split()[0] == program]


class Deps(Stubs):
    def installs(self, installed):
        """What kestrix_deps asks apt-get to install for the build packages, with installed
        the packages dpkg-query reports."""
        open(self.log, "w").close()
        done = e2e.run_or_fail(self, ["bash", "-c", '. "$0"; kestrix_deps '
                                      '"${KESTRIX_BUILD_PACKAGES[@]}"', DEPS],
                               env=self.env(installed))
        self.assertEqual(done.returncode, 0, done.stderr)
        calls = [c for c in self.calls("apt-get") if c[0] == "install"]
        return [word for call in calls for word in call[1:] if not word.startswith("-")]

    def test_either_sdl_package_counts_as_installed(self):
        others = [p for p in INSTALLED if p != "libsdl1.2-dev"]
        cases = [
            (["libsdl1.2-dev"], [], "the classic library"),
            (["libsdl1.2-compat-dev"], [], "sdl12-compat, by Debian 12's name for it"),
            ([], ["libsdl1.2-dev"], "neither: the classic name is installed"),
        ]
        for sdl, expected, what in cases:
            with self.subTest(what):
                self.assertEqual(self.installs(others + sdl), expected)

    def test_only_missing_packages_are_installed(self):
        self.assertEqual(self.installs(["cmake", "libsdl1.2-compat-dev", "libpng-dev"]),
                         ["make", "g++", "pkg-config", "64tass", "zlib1g-dev", "libcxxopts-dev",
                          "liblua5.4-dev"])


class Run(Stubs):
    """scripts/run in a copy of the scripts folder, so that its build folder is a new one."""

    def setUp(self):
        super().setUp()
        self.root = tempfile.mkdtemp(prefix="kestrix-run-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        os.mkdir(os.path.join(self.root, "scripts"))
        for name in ("run", "deps.sh"):
            shutil.copy(os.path.join(e2e.SOURCE, "scripts", name),
                        os.path.join(self.root, "scripts", name))
        self.elsewhere = tempfile.mkdtemp(prefix="kestrix-cwd-")
        self.addCleanup(shutil.rmtree, self.elsewhere, ignore_errors=True)

    def run_script(self, *args, **env):
        return e2e.run_or_fail(self, [os.path.join(self.root, "scripts", "run")] + list(args),
                               cwd=self.elsewhere, env=self.env(INSTALLED, **env),
                               stdin=subprocess.DEVNULL, text=True)

    def test_builds_only_kestrix_quietly_and_runs_it_in_the_rom_folder(self):
        done = self.run_script("GAME.ROM")
        self.assertEqual(done.returncode, 0, done.stderr)
        build = os.path.join(self.root, "build")
        self.assertNotIn("compiling", done.stdout + done.stderr)
        self.assertEqual(done.stdout.splitlines()[-1], "kestrix in %s on %s" % (
            os.path.join(build, "roms"), os.path.join(self.elsewhere, "GAME.ROM")))
        builds = [c for c in self.calls("cmake") if c[0] == "--build"]
        self.assertEqual(len(builds), 1)
        self.assertEqual(builds[0][:4], ["--build", build, "--target", "kestrix"])
        with open(os.path.join(build, "run-build.log")) as f:
            self.assertIn("compiling part 1", f.read())

    def test_a_new_build_folder_leaves_out_the_tests_a_set_up_one_keeps_its_settings(self):
        self.run_script()
        self.run_script()
        configures = [c for c in self.calls("cmake") if c[0] == "-S"]
        self.assertEqual(len(configures), 2)
        self.assertIn("-DKESTRIX_TESTS=OFF", configures[0])
        self.assertFalse(any(word.startswith("-DKESTRIX_TESTS") for word in configures[1]))

    def test_a_failed_build_shows_every_line_and_runs_nothing(self):
        done = self.run_script(STUB_FAIL="1")
        self.assertEqual(done.returncode, 1)
        self.assertNotIn("kestrix in", done.stdout)
        for line in ["compiling part 0", "compiling part 299",
                     "machine/zenbo.cpp:1:1: error: something is wrong"]:
            self.assertIn(line + "\n", done.stderr)
        self.assertIn("the build failed", done.stderr)


if __name__ == "__main__":
    e2e.main()
