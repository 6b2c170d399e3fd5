"""The project's shell scripts, run against stand-ins for the programs they call:
scripts/deps.sh installs only what is missing and takes either SDL 1.2 development package
(the classic one or sdl12-compat) as already there; scripts/run builds only kestrix, shows the
build's lines only when it fails (then in full), and runs kestrix in the ROM folder.
"""
import os
import shutil
import socket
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
             'printf \'#!/bin/sh\\necho "kestrix in $PWD on $*"\\n'
             'echo "audio driver ${SDL_AUDIODRIVER:-}"\\n\' > "$2/kestrix"\n'
             'chmod +x "$2/kestrix"\n',
}
INSTALLED = ["cmake", "make", "g++", "pkg-config", "64tass", "libsdl1.2-dev", "libpng-dev",
             "zlib1g-dev", "libcxxopts-dev", "liblua5.4-dev", "nlohmann-json3-dev"]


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
                          "liblua5.4-dev", "nlohmann-json3-dev"])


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
        self.assertEqual(done.stdout.splitlines()[-2], "kestrix in %s on %s" % (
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

    def test_without_a_sound_device_it_says_so_in_one_line_and_runs_silent(self):
        runtime = tempfile.mkdtemp(prefix="kestrix-xdg-")
        self.addCleanup(shutil.rmtree, runtime, ignore_errors=True)
        base = dict(XDG_RUNTIME_DIR=runtime, SDL_AUDIODRIVER="", PULSE_SERVER="")
        if not self.alsa_cards():
            done = self.run_script(**base)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stderr, "scripts/run: no sound device found; kestrix runs silent\n")
            self.assertEqual(done.stdout.splitlines()[-1], "audio driver dummy")
        os.mkdir(os.path.join(runtime, "pulse"))
        server = socket.socket(socket.AF_UNIX)
        self.addCleanup(server.close)
        server.bind(os.path.join(runtime, "pulse", "native"))
        for env, driver in ((base, ""), (dict(base, SDL_AUDIODRIVER="alsa"), "alsa")):
            with self.subTest(env=env):
                done = self.run_script(**env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, "", "a sound server, or the user's driver")
                self.assertEqual(done.stdout.splitlines()[-1], "audio driver " + driver)

    @staticmethod
    def alsa_cards():
        try:
            with open("/proc/asound/cards") as f:
                return any(line.lstrip()[:1].isdigit() for line in f)
        except OSError:
            return False

    def test_a_failed_build_shows_every_line_and_runs_nothing(self):
        done = self.run_script(STUB_FAIL="1")
        self.assertEqual(done.returncode, 1)
        self.assertNotIn("kestrix in", done.stdout)
        for line in ["compiling part 0", "compiling part 299",
                     "machine/zenbo.cpp:1:1: error: something is wrong"]:
            self.assertIn(line + "\n", done.stderr)
        self.assertIn("the build failed", done.stderr)


# Stand-ins for what scripts/test runs: each reports results as the real program does, with
# $STUB_<STEP> choosing a failure.
TEST_STUBS = {
    "dpkg-query": '#!/bin/sh\nprintf "install ok installed"\n',
    "clang-format": '#!/bin/sh\nexit 0\n',
    "git": '#!/bin/sh\nexit 0\n',
    "npm": '#!/bin/sh\nexit 0\n',
    "cmake": '#!/bin/sh\n'
             'case "$*" in *--build*build-asan*) [ -z "${STUB_ASAN_BUILD:-}" ] || exit 2;;\n'
             '  *--build*) [ -z "${STUB_BUILD:-}" ] || { echo "error: broken" >&2; exit 2; };;\n'
             'esac\nexit 0\n',
    "ctest": '#!/bin/sh\n'
             'case "$*" in *build-asan*) n=300 f=${STUB_ASAN_FAILED:-0};; *) n=400 f=0;; esac\n'
             'echo "$(( (n - f) * 100 / n ))% tests passed, $f tests failed out of $n"\n'
             '[ "$f" -eq 0 ]\n',
    "node": '#!/bin/sh\necho "# tests 21"\necho "# pass $((21 - ${STUB_NODE_FAILED:-0}))"\n'
            'echo "# fail ${STUB_NODE_FAILED:-0}"\n[ "${STUB_NODE_FAILED:-0}" -eq 0 ]\n',
}
SCRIPT_STUBS = {
    "web": '#!/bin/sh\nexit 0\n',
    "fuzz": '#!/bin/sh\nfor t in state labels cartridge debugger; do echo "== fuzz_$t -runs=1"\n'
            'done\n'
            'if [ -n "${STUB_FINDING:-}" ]; then\n'
            '  echo "fuzz_labels: a finding; its input is in build-fuzz/findings" >&2; exit 1\n'
            'fi\n',
}


class TestSummary(unittest.TestCase):
    """scripts/test in a folder of its own, with stand-ins for the programs it runs."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kestrix-test-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        scripts = os.path.join(self.root, "scripts")
        self.bin = os.path.join(self.root, "bin")
        for folder in (scripts, self.bin, os.path.join(self.root, "web")):
            os.mkdir(folder)
        for name in ("test", "deps.sh"):
            shutil.copy(os.path.join(e2e.SOURCE, "scripts", name), os.path.join(scripts, name))
        for folder, stubs in ((self.bin, TEST_STUBS), (scripts, SCRIPT_STUBS)):
            for name, text in stubs.items():
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(text)
                os.chmod(path, stat.S_IRWXU)

    def run_test(self, **env):
        done = e2e.run_or_fail(self, [os.path.join(self.root, "scripts", "test")],
                               env=dict(os.environ, PATH=self.bin + os.pathsep +
                                        os.environ["PATH"], **env),
                               stdin=subprocess.DEVNULL, text=True)
        lines = done.stdout.splitlines()
        return done.returncode, lines[-1], lines[-2]

    STEPS = ("Formatting, Build, Sanitizer builds, Tests under AddressSanitizer and "
             "UndefinedBehaviorSanitizer, Tests, Page build, Page in a browser, Fuzz targets, a "
             "fixed number of inputs each")

    def test_the_last_lines_name_the_steps_and_count_their_results(self):
        # 1 formatting + 1 build + 1 sanitizer builds + 300 + 400 + 1 page build + 21 + 4 fuzz.
        cases = [
            ({}, 0, "729 passed, 0 failed", "8 steps: " + self.STEPS),
            (dict(STUB_ASAN_FAILED="2", STUB_NODE_FAILED="1", STUB_FINDING="1"), 1,
             "725 passed, 4 failed", "8 steps: " + self.STEPS),
            (dict(STUB_ASAN_BUILD="1"), 1, "428 passed, 1 failed",
             "7 steps: Formatting, Build, Sanitizer builds, Tests, Page build, Page in a browser, "
             "Fuzz targets, a fixed number of inputs each; not run: sanitizer tests"),
            (dict(STUB_BUILD="1"), 1, "1 passed, 1 failed",
             "2 steps: Formatting, Build; not run: sanitizer builds, sanitizer tests, tests, "
             "page build, page tests, fuzz"),
        ]
        for env, status, last, steps in cases:
            with self.subTest(env=env):
                self.assertEqual(self.run_test(**env), (status, last, steps))


if __name__ == "__main__":
    e2e.main()
