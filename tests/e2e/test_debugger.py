"""The built-in debugger end to end: scripted sessions on the real kestrix through standard input,
checked line by line.

The debugger session cartridge (tests/roms/debug_session.asm) reaches its main loop at $8020
with every register, zero page, the stack top, the VDP registers and the first 256 bytes of video
memory in a known state; main counts X to 3 in $10, stores $41 at $0200 and ends in the loop at
$802E. The sessions stop there with -trap 8020.
"""
import os
import select
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrix_e2e as e2e  # noqa: E402

TIMEOUT = e2e.TIMEOUT

PROMPT = "\n[Command,'?']-> "
HELP = """
***** Built-in 6502 Debugger Commands *****
<CR>       : Break at the next instruction
= <addr>   : Break at addr
+ <offset> : Break at PC + offset
c          : Continue without break
j <addr>   : Continue from addr
m <addr>   : Memory dump at addr
s <addr>   : VDP Memory dump at addr
x          : Show VDP registers
d <addr>   : Disassembly at addr
v          : Show interrupt vectors
?,h        : Show this help text
q          : Exit 6502 emulation
"""


def regs(a, p, x, pc, flags, at_pc):
    return (f"A:{a}  P:{p}  X:{x}  Y:00  S:01FF  PC:{pc}  Flags:[{flags}]\n"
            f"AT PC: [{at_pc}]   AT SP: [00 00 00]\n")


def dump_line(addr, data):
    text = "".join(chr(b) if 0x20 <= b <= 0x7E else "." for b in data)
    return f"{addr:04X}: " + "".join(f"{b:02X} " for b in data) + " | " + text + "\n"


def zero_lines(first, count):
    return "".join(dump_line(first + 16 * i, bytes(16)) for i in range(count))


def boot_vectors():
    with open(e2e.BOOT_ROM, "rb") as f:
        rom = f.read()
    return struct.unpack("<3H", rom[-6:])  # NMI, reset, IRQ


STOP_MAIN = regs("00", "26", "00", "8020", "..R..IZ.", "A2 - ldx  #$00")
STOP_INX = regs("00", "26", "00", "8022", "..R..IZ.", "E8 - inx")
STOP_STX = regs("00", "24", "01", "8023", "..R..I..", "86 - stx  $10")
STOP_LDA = regs("00", "27", "03", "8029", "..R..IZC", "A9 - lda  #$41")
STOP_DONE = regs("41", "25", "03", "802E", "..R..I.C", "4C - jmp  $802E")


class Session(unittest.TestCase):
    def setUp(self):
        self.dir = e2e.fresh_folder(self, "kestrix-debug-", e2e.cart_path("debug_session"),
                                    "DEBUG.ROM")

    def start(self, script):
        """Starts kestrix on the session cartridge with the script as its whole input."""
        proc = e2e.start([e2e.KESTRIX, "-trap", "8020", "DEBUG.ROM"], cwd=self.dir,
                         env=e2e.DUMMY_ENV, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
        self.addCleanup(self.stop, proc)
        proc.stdin.write(script.encode("latin-1"))  # small: fits the pipe's buffer
        proc.stdin.close()
        proc.stdin = None  # the input has ended; communicate() is not to touch it
        return proc

    @staticmethod
    def stop(proc):
        e2e.stop_group(proc)
        proc.stdout.close()
        proc.stderr.close()

    def session(self, script):
        """Runs a script that ends the run; returns the status and what followed the start-up."""
        proc = self.start(script)
        try:
            out, err = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("the session did not end")
        self.assertEqual(e2e.without_conversion_note(err), b"")
        out = out.decode("latin-1")
        head = "RUNNING ROM CODE...\n"
        self.assertIn(head, out)
        return proc.returncode, out[out.index(head) + len(head):]

    def read_until(self, proc, prompts):
        """Reads standard output until it holds the given number of prompts."""
        out = b""
        deadline = time.monotonic() + TIMEOUT
        while out.count(PROMPT.encode()) < prompts:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([proc.stdout], [], [], left)[0]:
                self.fail(f"waited for {prompts} prompts, got: {out!r}")
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                self.fail(f"output ended before {prompts} prompts: {out!r}")
            out += chunk
        return out

    def end_running(self, proc, out):
        """Ends a run that goes on without the debugger (SIGTERM reaches the window host as a
        close request); returns the status and all of its output."""
        time.sleep(0.5)  # let the machine run on after the last command
        proc.send_signal(signal.SIGTERM)
        try:
            rest, _ = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("the run did not end on SIGTERM")
        out = (out + rest).decode("latin-1")
        return proc.returncode, out[out.index("RUNNING ROM CODE...\n") + 20:]

    def assertLines(self, got, expect):
        self.assertEqual(got.splitlines(), expect.splitlines())
        self.assertEqual(got, expect)


class ScriptedSessionTest(Session):
    def test_stepping_breakpoints_dumps_and_quit(self):
        nmi, reset, irq = boot_vectors()
        script = "\n".join([
            "",  # step: ldx #$00
            "",  # step: inx
            "d",  # from PC
            "=",  # alone: prompt again
            "zz",  # unknown: prompt again
            "= 8029",  # run to the lda
            "M 0",
            "s 3ff0",  # wraps to the VRAM's 14 bits
            "X",
            "v",
            "?",
            "+ 5",  # to done
            "m 200",
            "J 8020",  # run main again; the trap at done stays
            "q",
        ]) + "\n"
        code, out = self.session(script)
        vram = (dump_line(0x3FF0, b"end of video RAM") + dump_line(0x0000, b"Zenbo video RAM ") +
                "".join(dump_line(0x10 + 16 * i, bytes(range(16 * i, 16 * i + 16)))
                        for i in range(14)))
        expect = (
            STOP_MAIN + PROMPT + STOP_INX + PROMPT + STOP_STX + PROMPT +
            "\n8023: stx  $10\n8025: cpx  #$03\n8027: bne  $8022\n8029: lda  #$41\n"
            "802B: sta  $0200\n802E: jmp  $802E\n8031: rti\n" + "".join(
                f"{a:04X}: nop \n" for a in range(0x8032, 0x803B)) + PROMPT +
            PROMPT +
            PROMPT + STOP_LDA + PROMPT +
            "\n" + zero_lines(0x00, 1) + dump_line(0x10, b"\x03" + bytes(15)) +
            dump_line(0x20, b"Kestrix!" + bytes(8)) + zero_lines(0x30, 13) + PROMPT +
            "\n" + vram + PROMPT +
            "\nVDP registers:\nVDP[0] = 00\nVDP[1] = c0\nVDP[2] = 0e\nVDP[3] = ff\n"
            "VDP[4] = 03\nVDP[5] = 76\nVDP[6] = 03\nVDP[7] = f4\n" + PROMPT +
            f"\n6502 Interrupt Vectors:\n[$FFFC] INIT: ${reset:04X}\n[$FFFE] IRQ:  ${irq:04X}\n"
            f"[$FFFA] NMI:  ${nmi:04X}\n" + PROMPT +
            HELP + PROMPT + STOP_DONE + PROMPT +
            "\n" + dump_line(0x200, b"A" + bytes(15)) + zero_lines(0x210, 15) + PROMPT +
            STOP_DONE + PROMPT +
            "EXITED at PC = 802Eh.\nShutting down...\n")
        self.assertLines(out, expect)
        self.assertEqual(code, 0)

    def test_quit_leaves_the_instruction_unexecuted(self):
        code, out = self.session("\n\nq\n")
        self.assertLines(out, STOP_MAIN + PROMPT + STOP_INX + PROMPT + STOP_STX + PROMPT +
                         "EXITED at PC = 8023h.\nShutting down...\n")
        self.assertEqual(code, 0)

    def test_long_line_is_cut_and_its_rest_dropped(self):
        # The first 49 characters are the command "m 12"; the "q" after them must not end the
        # run before "= 8029" runs it on.
        line = "m" + " " * 46 + "12" + "q and more"
        code, out = self.session(line + "\n= 8029\nq\n")
        memory = bytearray(0x200)
        memory[0x20:0x28] = b"Kestrix!"
        dump = "".join(dump_line(a, memory[a:a + 16]) for a in range(0x12, 0x112, 16))
        self.assertLines(out, STOP_MAIN + PROMPT + "\n" + dump + PROMPT + STOP_LDA + PROMPT +
                         "EXITED at PC = 8029h.\nShutting down...\n")
        self.assertEqual(code, 0)


class ResumeTest(Session):
    def test_continue_runs_on_without_stopping(self):
        proc = self.start("c\n")
        out = self.read_until(proc, 1)
        code, out = self.end_running(proc, out)
        self.assertLines(out, STOP_MAIN + PROMPT + "EXITED at PC = 802Eh.\nShutting down...\n")
        self.assertEqual(code, 0)

    def test_end_of_input_continues_as_c_does(self):
        # After one step the script is used up: the machine runs on (it does not step forever
        # on the last line) until it is told to stop.
        proc = self.start("\n")
        out = self.read_until(proc, 2)
        code, out = self.end_running(proc, out)
        self.assertLines(out, STOP_MAIN + PROMPT + STOP_INX + PROMPT + "\n" +
                         "EXITED at PC = 802Eh.\nShutting down...\n")
        self.assertEqual(code, 0)


if __name__ == "__main__":
    e2e.main()
