"""The examples of the cartridge guide's "Testing and debugging a cartridge", run as a reader
would run them, so that the guide cannot drift from the programs.

In that section every asm and Lua example begins with a comment naming its file
("; ball.asm: ...", "-- ball_test.lua: ..."), and is written to that file in a fresh folder
holding ZENBOOT.ROM and zenbo.inc, with the programs of a tree installed from the build into a
temporary prefix (KESTRIX_PREFIX) on the path. Every sh example is
run there in order (one naming its file, "# ci.sh: ...", is written there too and run as that
file), and must end with status 0; a plain example right after one is its standard output,
exactly.
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

GUIDE = os.path.join(e2e.SOURCE, "docs", "cartridge-guide.md")
SECTION = "## Testing and debugging a cartridge"
INCLUDE = os.path.join(e2e.SOURCE, "roms", "include")

FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.M | re.S)
# The comment that names an example's file, by language.
FILE_NAME = {
    "asm": re.compile(r"^; ([\w.-]+\.asm):"),
    "lua": re.compile(r"^-- ([\w.-]+\.lua):"),
    "sh": re.compile(r"^# ([\w.-]+\.sh):"),
}


def section_examples():
    """The fenced blocks of the section as (language, text), in order."""
    with open(GUIDE) as f:
        text = f.read()
    start = text.index(SECTION)
    end = text.find("\n## ", start + len(SECTION))
    return [(m.group(1), m.group(2)) for m in FENCE.finditer(text[start:end if end > 0 else None])]


def file_name(lang, text):
    """The file an example names in its first comment (after a #! line), or None."""
    pattern = FILE_NAME.get(lang)
    if not pattern:
        return None
    lines = text.splitlines()
    if lines and lines[0].startswith("#!"):
        lines = lines[1:]
    m = pattern.match(lines[0]) if lines else None
    return m.group(1) if m else None


class GuideExamples(unittest.TestCase):
    def test_every_example_runs_as_shown(self):
        examples = section_examples()
        self.assertTrue(any(lang == "lua" for lang, _ in examples), "the section has Lua examples")
        folder = e2e.fresh_folder(self, "kx-guide-")
        shutil.copy(os.path.join(INCLUDE, "zenbo.inc"), folder)
        prefix = os.path.join(folder, "prefix")
        r = e2e.run_or_fail(self, ["cmake", "--install", e2e.BUILD, "--prefix", prefix],
                            timeout=120, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        env = dict(e2e.DUMMY_ENV, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"],
                   KESTRIX_BUILD=e2e.BUILD, KESTRIX_INCLUDE=INCLUDE, KESTRIX_PREFIX=prefix)
        ran = 0
        for i, (lang, text) in enumerate(examples):
            name = file_name(lang, text)
            if lang in ("asm", "lua"):
                self.assertIsNotNone(name, "example %d names no file:\n%s" % (i, text[:200]))
            if name:
                with open(os.path.join(folder, name), "w") as f:
                    f.write(text)
            if lang != "sh":
                continue
            argv = ["sh", name] if name else ["sh", "-c", text]
            with self.subTest(example=text.splitlines()[0 if not name else 1][:70]):
                r = e2e.run_or_fail(self, argv, timeout=120, cwd=folder, env=env, text=True,
                                    stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                if i + 1 < len(examples) and examples[i + 1][0] == "":
                    self.assertEqual(r.stdout, examples[i + 1][1], r.stderr)
                ran += 1
        self.assertGreater(ran, 0)


if __name__ == "__main__":
    e2e.main()
