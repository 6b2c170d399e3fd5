"""The project's shell scripts: scripts/deps.sh, run against stand-ins for dpkg-query and
apt-get, installs only what is missing and takes either SDL 1.2 development package (the
classic one or sdl12-compat) as already there.
"""
import os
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
}


class Deps(unittest.TestCase):
    def setUp(self):
        self.bin = tempfile.mkdtemp(prefix="kestrix-stubs-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.bin]))
        for name, text in STUBS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, stat.S_IRWXU)
        self.log = os.path.join(self.bin, "log")

    def installs(self, installed):
        """What kestrix_deps asks apt-get to install for the build packages, with installed
        the packages dpkg-query reports."""
        open(self.log, "w").close()
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"],
                   STUB_INSTALLED=" ".join(installed), STUB_LOG=self.log)
        done = e2e.run_or_fail(self, ["bash", "-c", '. "$0"; kestrix_deps '
                                      '"${KESTRIX_BUILD_PACKAGES[@]}"', DEPS], env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.log) as f:
            calls = [line.split() for line in f if line.startswith("apt-get install")]
        return [word for call in calls for word in call[2:] if not word.startswith("-")]

    def test_either_sdl_package_counts_as_installed(self):
        others = ["cmake", "make", "g++", "pkg-config", "64tass", "libpng-dev", "zlib1g-dev",
                  "libcxxopts-dev"]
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
                         ["make", "g++", "pkg-config", "64tass", "zlib1g-dev", "libcxxopts-dev"])


if __name__ == "__main__":
    e2e.main()
