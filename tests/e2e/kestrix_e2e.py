"""What the end-to-end tests share: where the build and the sources are, fresh folders holding
the boot ROM and a cartridge, runs of a program that fail their test when they do not end, a
virtual X display and the ending of process groups, and readers for what the programs and the
assembler write (64tass label files, WAV and PNG files, a recorded tone's pitch), and main(),
which runs a test file's tests so that a SIGTERM still ends the process groups they started.

The tests import it from their own folder; its name keeps it out of the test_*.py glob.
"""
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(os.environ.get("KESTRIX_BUILD_DIR") or
                        os.path.join(HERE, "..", "..", "build"))
SOURCE = os.path.abspath(os.environ.get("KESTRIX_SOURCE_DIR") or os.path.join(HERE, "..", ".."))

KESTRIX = os.path.join(BUILD, "kestrix")
HEADLESS = os.path.join(BUILD, "kestrix-headless")
DASM = os.path.join(BUILD, "kestrix-dasm")
BOOT_ROM = os.path.join(BUILD, "roms", "ZENBOOT.ROM")
DEMO_ROM = os.path.join(BUILD, "roms", "CART.ROM")
TEST_ROMS = os.path.join(BUILD, "tests", "roms")
EXPECTED = os.path.join(SOURCE, "tests", "expected")

# SDL with neither a window nor an audio device.
DUMMY_ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
# The line kestrix adds to standard error when the SDL 1.2 library converts the audio stream
# itself, as one running over SDL 2 does; test_audio checks when it appears.
CONVERSION_NOTE = re.compile(rb"sdl audio converted by SDL [^\n]*\n")
TIMEOUT = 30         # seconds a run may take before its test fails
STOP_WAIT = 10       # seconds for a process group to end after SIGTERM
XVFB_TRIES = 8       # Xvfb starts tried before the tests give up on a display


def without_conversion_note(stderr):
    """kestrix's standard error (bytes) less the audio conversion line."""
    return CONVERSION_NOTE.sub(b"", stderr)


def cart_path(name):
    """The assembled test cartridge tests/roms/NAME.asm."""
    return os.path.join(TEST_ROMS, name + ".bin")


def read_labels(path):
    """The label file of a 64tass build: NAME = value (decimal or $hex) per line."""
    labels = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"(\w+)\s*=\s*(\$?)([0-9a-fA-F]+)", line)
            if m:
                labels[m.group(1)] = int(m.group(3), 16 if m.group(2) else 10)
    return labels


def cart_labels(name):
    """The labels of the assembled test cartridge tests/roms/NAME.asm."""
    return read_labels(os.path.join(TEST_ROMS, name + ".lbl"))


def fresh_folder(test, prefix, cart=None, cart_name="CART.ROM", boot=True):
    """A new folder, removed when the test is over, holding the build's boot ROM as ZENBOOT.ROM
    (unless boot is false) and the file cart, when given, as cart_name."""
    folder = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    if boot:
        shutil.copy(BOOT_ROM, os.path.join(folder, "ZENBOOT.ROM"))
    if cart is not None:
        shutil.copy(cart, os.path.join(folder, cart_name))
    return folder


def run_or_fail(test, argv, timeout=TIMEOUT, **kwargs):
    """Runs argv to its end with its output captured; a run that outlives timeout is killed and
    fails the test."""
    try:
        return subprocess.run(argv, capture_output=True, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired as e:
        test.fail(f"{os.path.basename(argv[0])} {argv[1:]} did not end: {e.stdout!r}")


# Every process group started through start(), until stop_group has reaped its leader: a
# SIGTERM to the test (a runner's time-out) ends them through main()'s handler, as they run in
# sessions of their own and do not get the signal themselves.
STARTED = []


def start(argv, **kwargs):
    """Starts argv as the leader of a new session and process group, registered in STARTED."""
    proc = subprocess.Popen(argv, start_new_session=True, **kwargs)
    STARTED.append(proc)
    return proc


def status(proc):
    """The exit status of proc (a negative number for a signal, as subprocess gives it), or
    None while it runs. It does not reap the process: an exited leader stays a zombie, which
    keeps its process-group id from being handed to another process until stop_group."""
    if proc.returncode is not None:
        return proc.returncode
    try:
        info = os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
    except ChildProcessError:
        return 0          # reaped behind subprocess's back: the status is lost
    if info is None:
        return None
    return info.si_status if info.si_code == os.CLD_EXITED else -info.si_status


def wait_exit(proc, timeout):
    """proc's exit status once it has exited, without reaping it; None if it still runs after
    timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        code = status(proc)
        if code is not None or time.monotonic() >= deadline:
            return code
        time.sleep(0.02)


def _signal_group(proc, sig):
    try:
        os.killpg(proc.pid, sig)
    except ProcessLookupError:
        pass


def _reaped(proc):
    """True once the leader has been reaped, after which its group id may belong to another
    process and must not be signalled."""
    if proc.returncode is not None:
        return True
    try:
        os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
    except ChildProcessError:
        return True
    return False


def stop_group(proc, timeout=STOP_WAIT):
    """Ends a process started by start() and every process left in its group: SIGTERM to the
    group, up to timeout seconds for the leader to exit, then SIGKILL to the group for whatever
    is left, and only then the leader is reaped. The group is signalled only while its leader
    is unreaped (alive or a zombie), so its id cannot have been reused."""
    if not _reaped(proc):
        _signal_group(proc, signal.SIGTERM)
        wait_exit(proc, timeout)
        _signal_group(proc, signal.SIGKILL)
    proc.wait()
    if proc in STARTED:
        STARTED.remove(proc)


def _stop_all_and_die(signum, frame):
    """SIGTERM handler: ends every group still started, then dies of the signal. The leaders
    are reaped with os.waitpid rather than through subprocess, whose wait the signal may have
    interrupted while it held its lock."""
    for proc in list(STARTED):
        if not _reaped(proc):
            _signal_group(proc, signal.SIGTERM)
            wait_exit(proc, 2)
            _signal_group(proc, signal.SIGKILL)
            try:
                os.waitpid(proc.pid, 0)
            except ChildProcessError:
                pass
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)


def main():
    """Runs the test file's tests; a SIGTERM ends the process groups they started first.

    The tests end kestrix runs with SIGTERM, which SDL turns into a quit event only when the
    program starts with SIGTERM neither ignored nor blocked, and both are inherited across
    exec. ctest starts a test with both cleared; a test file run from a launcher that ignores
    or blocks SIGTERM would see runs that never end. A handled signal is reset for a child, so
    installing the handler clears an inherited ignore, and the mask is cleared here."""
    signal.signal(signal.SIGTERM, _stop_all_and_die)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})
    unittest.main()


def _read_display(read_end, wait):
    """What Xvfb writes to its -displayfd pipe: the display number and a newline, in two
    writes, once it accepts clients. Reading stops at the newline, when Xvfb ends (it exits
    when its display is taken) or after wait seconds. The pipe must stay open until the
    newline: Xvfb dies when its second write fails."""
    said = b""
    deadline = time.monotonic() + wait
    while not said.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([read_end], [], [], left)[0]:
            break
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        said += chunk
    return said


def start_xvfb(wait=15, screen="1024x768x24"):
    """Starts Xvfb through start() on a free display; returns (process, display). wait is how
    long it may take to accept clients. The numbers tried begin at a point that depends on the
    process id, so that concurrent test files start apart, and skip displays whose lock or
    socket exists; Xvfb checks the lock itself and exits when the display is taken after all,
    so the number is used only when Xvfb reports it through -displayfd."""
    first = 100 + os.getpid() % 400
    tries = 0
    for n in range(first, first + 200):
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            continue
        read_end, write_end = os.pipe()
        try:
            try:
                # -noreset: an X server resets when its last client leaves, and SDL opens and
                # closes a connection to probe the display just before it opens the one it
                # keeps; a connection made during the reset is dropped.
                proc = start(["Xvfb", ":%d" % n, "-screen", "0", screen, "-nolisten", "tcp",
                              "-noreset", "-displayfd", str(write_end)],
                             pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            finally:
                os.close(write_end)
            said = _read_display(read_end, wait)
        finally:
            os.close(read_end)
        if said.strip() == str(n).encode() and status(proc) is None:
            return proc, ":%d" % n
        stop_group(proc)
        tries += 1
        if tries == XVFB_TRIES:
            break
    raise RuntimeError("no X display from :%d on could be had" % first)


def read_rgb(path):
    """(width, height, 8-bit RGB bytes) of any image file, through ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True, timeout=30).stdout.split()
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True, timeout=30).stdout
    return int(size[0]), int(size[1]), raw


def read_wav(path):
    """(sample rate, channels, bits, samples) of a 16-bit mono PCM WAV file as kestrix-headless
    writes it (one fmt chunk, then the data chunk)."""
    with open(path, "rb") as f:
        data = f.read()
    riff, size, wave = struct.unpack_from("<4sI4s", data, 0)
    fmt, fmt_size, pcm, channels, rate, byte_rate, align, bits = struct.unpack_from(
        "<4sIHHIIHH", data, 12)
    tag, data_size = struct.unpack_from("<4sI", data, 36)
    assert (riff, wave, fmt, tag) == (b"RIFF", b"WAVE", b"fmt ", b"data"), "not a WAV file"
    assert size == len(data) - 8 and data_size == len(data) - 44, "WAV sizes do not match"
    assert (pcm, fmt_size, byte_rate, align) == (1, 16, rate * 2, 2)
    samples = struct.unpack_from("<%dh" % (data_size // 2), data, 44)
    return rate, channels, bits, samples


def _unfilter(kind, row, prev):
    """Undoes a PNG row filter in place (3 bytes a pixel)."""
    for i in range(len(row)):
        a = row[i - 3] if i >= 3 else 0
        b = prev[i]
        c = prev[i - 3] if i >= 3 else 0
        if kind == 1:
            row[i] = (row[i] + a) & 0xFF
        elif kind == 2:
            row[i] = (row[i] + b) & 0xFF
        elif kind == 3:
            row[i] = (row[i] + (a + b) // 2) & 0xFF
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            row[i] = (row[i] + pred) & 0xFF


def read_png(path):
    """(width, height, RGB rows) of an 8-bit RGB PNG without interlace, as kestrix-headless
    writes it; anything else fails an assertion."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            assert (depth, colour) == (8, 2), "not 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        row = bytearray(line[1:])
        _unfilter(line[0], row, prev)
        rows.append(bytes(row))
        prev = row
    return width, height, rows


def tone_frequency(samples, rate):
    """(frequency in Hz, number of rising edges) of a recorded square wave: an edge is where the
    signal climbs from its lowest quarter to its highest quarter, and the frequency counts the
    whole waves between the first edge and the last."""
    low, high = min(samples), max(samples)
    enter, leave = low + (high - low) // 4, low + 3 * (high - low) // 4
    edges, armed = [], False
    for i, v in enumerate(samples):
        if v < enter:
            armed = True
        elif v > leave and armed:
            edges.append(i)
            armed = False
    if len(edges) < 2:
        return 0.0, len(edges)
    return (len(edges) - 1) * rate / (edges[-1] - edges[0]), len(edges)
