"""Windows executables under Wine, on an X server and ALSA devices of the test's own."""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path, PureWindowsPath

from sound_server import PulseServer, SoundServer, recorded_sound
from xprogram import DEADLINE, XTestCase, die_with_parent

# Wine's own start-up needs neither Mono nor Gecko; without these it asks for them.
# Of Wine's messages, its errors only: a program that ends early or fails is
# told with them (xprogram's `ended`), and they stay out of its stderr (its
# `wine_errors`). Debian's wine, given a WINEDEBUG that starts with -all, does
# not ask for the 32-bit Wine on stderr.
WINE_ENV = {"WINEDEBUG": "-all,err+all", "WINEDLLOVERRIDES": "mscoree=d;mshtml=d"}
# Every Wine program here starts without address randomisation. Debian's
# wine64 has no preloader: it is loaded at 0x7d000000, and its heap begins
# anywhere up to 1 GB above, so now and then the heap already covers
# 0x7ffe0000 when Wine maps the shared user data there; Wine then ends with
# status 1 within milliseconds, its error hidden by WINEDEBUG=-all
# (docs/windows.md gives the figures).
NO_RANDOMISATION = ["setarch", "-R"]
# Wine starts slowly on a loaded machine: a guard against hangs, not a measure.
LONG = 60.0  # seconds
# A process that ends itself mid-stream under Wine: Wine's server ends its
# other threads first, and one that held the lock of PulseAudio's client
# thread (ALSA's pulse plugin starts it, and Wine does not know it) leaves
# that lock to a dead owner. The client thread, locking it, fails glibc's
# assertion; its abort meets Wine's signal handler on a thread that is not
# Wine's, and the process ends by SIGSEGV. The bare loop does the same
# (bench/wine_terminate_mid_stream.py; docs/windows.md).
PULSE_LOCK_OWNER_DIED = ("__pthread_mutex_lock_full: Assertion "
                         "`robust || (oldval & FUTEX_OWNER_DIED) == 0' failed.")
RATE = 44100  # every Wine device's, so the server passes the bytes on unchanged
BYTES_PER_SECOND = RATE * 2 * 2


def pulse_asoundrc(server):
    """An ALSA configuration whose default device, and so Wine's, is the
    test's PulseAudio server, which gives Wine's timing a clock and whose
    default source the test feeds (a file device cannot capture for Wine:
    its reads exceed the file plugin's buffer, and the slave's sound comes
    through instead). The server is named in the device, not in
    PULSE_SERVER: where a server answers there, the PulseAudio plugin's own
    configuration replaces ALSA's `default` with itself."""
    return f'pcm.!default {{\n  type pulse\n  server "unix:{server.socket}"\n}}\n'


class WinePulseServer(PulseServer):
    """PulseAudio whose microphone is the sine played into the null sink
    `feed`, as on PipeWire, not its sine source: module-sine-source posts
    its sound two seconds at a time, and a capture through Wine's MME that
    waits for the post lets the output run dry, after which the null sink
    renders two seconds of silence ahead and the next write waits for them.
    A bare PortAudio loop under Wine (bench's latency-loop and the like) met
    that 4 to 12 s into 12 of its 20 streams, idle or loaded: a write of
    1.89 to 2.01 s after an underflow, a block's whole allowance in orvane.
    Fed from pacat, no write after the first block took over 0.16 s in 16."""

    _add_microphone = SoundServer._add_microphone


class WinePrefix:
    """A Wine prefix whose audio goes to ALSA, listing the given ALSA pcms as
    Windows devices ("In: NAME" and "Out: NAME" beside the sound mapper)."""

    def __init__(self, home, inputs=(), outputs=()):
        self.dir = tempfile.TemporaryDirectory(prefix="orvane-wine-")
        self.path = Path(self.dir.name) / "prefix"
        self.home = Path(home)
        # Debian's Wine keeps a prefix's server under TMPDIR, in a directory
        # the prefix names: a process of another TMPDIR starts a server of
        # its own, which `wineserver -k` and `-w` then miss. Every process of
        # the prefix gets this one.
        self.env = dict(os.environ, **WINE_ENV, WINEPREFIX=str(self.path), HOME=str(self.home),
                        LANG="C.UTF-8", TMPDIR=tempfile.gettempdir())
        self.env.pop("DISPLAY", None)  # nothing to show while the prefix is made
        self.run("wineboot", "-i")
        drivers = r"HKCU\Software\Wine\Drivers"
        self.run("wine", "reg", "add", drivers, "/v", "Audio", "/d", "alsa", "/f")
        for value, names in (("ALSAInputDevices", inputs), ("ALSAOutputDevices", outputs)):
            if names:
                self.run("wine", "reg", "add", drivers + r"\winealsa.drv", "/v", value, "/t",
                         "REG_MULTI_SZ", "/d", "\\0".join(names), "/f")
        self.wait()

    def run(self, *command):
        # Into a file, not a pipe: the prefix's server and services that the
        # command starts keep its stderr open after it has ended.
        with tempfile.TemporaryFile() as stderr:
            done = subprocess.run([*NO_RANDOMISATION, *command], env=self.env,
                                  stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=stderr, timeout=120,
                                  preexec_fn=die_with_parent)
            if done.returncode != 0:
                stderr.seek(0)
                told = stderr.read().decode("utf-8", "replace").strip()[-2000:]
                raise AssertionError(f"{' '.join(command)} ended with {done.returncode} while "
                                     f"the prefix was made: {told!r}")

    def wait(self):
        """Until the prefix's wineserver has ended, and with it everything it ran."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)

    def system_colour(self, name):
        """One of Windows' own colours as the prefix holds it, such as
        "ButtonFace" (HKCU\\Control Panel\\Colors, "R G B"), as 0xRRGGBB."""
        registry = (self.path / "user.reg").read_text(encoding="utf-8", errors="replace")
        colours = registry.split("[Control Panel\\\\Colors]", 1)[1].split("\n[", 1)[0]
        red, green, blue = map(int, re.search(rf'^"{name}"="(\d+) (\d+) (\d+)"$', colours,
                                              re.MULTILINE).groups())
        return red << 16 | green << 8 | blue

    def program_env(self, extra=None):
        """What a program in this prefix runs with (Program gives HOME and DISPLAY)."""
        env = {**WINE_ENV, "WINEPREFIX": str(self.path), "TMPDIR": self.env["TMPDIR"]}
        env.update(extra or {})
        return env

    def stacks(self):
        """Every Windows thread's stack in the prefix's processes, as winedbg
        tells them (Wine's own DLLs by name and function), for a failure
        message; a Unix stack (`Program.threads`) stops at Wine's frames."""
        try:
            return subprocess.run([*NO_RANDOMISATION, "winedbg", "--command", "bt all"],
                                  env=self.env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  errors="replace", timeout=120).stdout
        except subprocess.TimeoutExpired:
            return "winedbg took too long"

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)
        self.dir.cleanup()


def japanese_locale(directory):
    """ja_JP.UTF-8 built into `directory`, for LOCPATH: the machine's own set
    of locales stays as it is."""
    Path(directory).mkdir(parents=True, exist_ok=True)
    target = Path(directory) / "ja_JP.UTF-8"
    if not target.exists():
        subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", str(target)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=DEADLINE * 6)
    return {"LOCPATH": str(directory), "LC_ALL": "ja_JP.UTF-8", "LANG": "ja_JP.UTF-8"}


def windows_path(path):
    """The Windows name of a build machine's path under Wine's drive Z:."""
    return str(PureWindowsPath("Z:/", *Path(path).resolve().parts[1:]))


def wine_program(executable):
    """The command that runs a Windows executable."""
    return [*NO_RANDOMISATION, shutil.which("wine") or "wine", str(executable)]


def where_captured(played, position, captured):
    """Where the played bytes from `position` on lie in `captured`, for a
    failure message: earlier (played again, or out of order), or nowhere
    (never captured), and how far their stretch goes."""
    earlier = captured.find(played[position:position + 64])
    if earlier < 0:
        kinds = set(played[position:position + 4096])
        return (f"nowhere in the capture ({len(played) - position} bytes follow; "
                f"{len(kinds)} distinct byte values in the next 4096, "
                f"first bytes {played[position:position + 16].hex()})")
    length = 0
    while (position + length < len(played) and earlier + length < len(captured)
           and played[position + length] == captured[earlier + length]):
        length += 1
    return f"captured earlier, at {earlier}, for {length} bytes"


def gaps_between_stretches(played, captured):
    """Checks that `played` is stretches of `captured` in their order, each
    byte unchanged, and returns what lies between the stretches as a list
    of (kind, where, length): "skipped", the captured bytes left out, or
    "silent", the zero bytes (which the captured noise never holds) the
    output played where it ran dry; `where` counts played bytes."""
    start = captured.find(played[:64])
    assert start >= 0, "the first played bytes were never captured"
    at, gaps = start, []
    position = 0
    while position < len(played):
        step = 4096
        while step:  # the length of this stretch, halving the step at its end
            if played[position:position + step] == captured[at:at + step]:
                position, at = position + step, at + step
            else:
                step //= 2
            if position >= len(played):
                return gaps
        silent = len(played[position:]) - len(played[position:].lstrip(b"\0"))
        if silent:
            gaps.append(("silent", position, silent))
            position += silent
            continue
        # Anywhere later: a gap of any length is lost sound, which the
        # caller weighs; 64 bytes of the noise occur in it only once.
        following = captured.find(played[position:position + 64], at)
        assert following >= 0, (f"played bytes at {position} were never captured after {at}: "
                                + where_captured(played, position, captured))
        gaps.append(("skipped", position, following - at))
        at = following
    return gaps


def lost_by_kind(gaps):
    """The gaps' lengths summed by kind, as (skipped, silent)."""
    return (sum(length for kind, _, length in gaps if kind == "skipped"),
            sum(length for kind, _, length in gaps if kind == "silent"))


def told_gaps(gaps):
    """The gaps as one line: where each falls in seconds of what was played,
    and its length in frames."""
    frame = BYTES_PER_SECOND // RATE
    return ", ".join(f"{kind} {length // frame} frames at {where / BYTES_PER_SECOND:.2f} s"
                     for kind, where, length in gaps) or "none"


def bytes_lost_between_stretches(played, captured):
    """All the bytes lost between the stretches, of either kind."""
    return sum(lost_by_kind(gaps_between_stretches(played, captured)))


class WineSoundCase(XTestCase):
    """A test class's own Wine prefix, listing `inputs` as devices, and
    PulseAudio server, with `captured`: noise from `seed` with no zero byte,
    longer than any pass-through here, for the server's source to play."""

    inputs = ()
    seed = 0

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.data = tempfile.TemporaryDirectory(prefix="orvane-wine-data-")
        data = Path(cls.data.name)
        cls.pulse = WinePulseServer(rate=RATE)
        cls.wine = WinePrefix(data, inputs=cls.inputs)
        cls.captured = data / "captured.raw"
        noise = random.Random(cls.seed).randbytes(20 * BYTES_PER_SECOND)
        cls.captured.write_bytes(noise.replace(b"\0", b"\1"))

    def state_of(self, program):
        """What a failed wait on `program` is told with: how it ended or what
        it wrote on stderr, the server's streams and every thread's stack."""
        told = program.ended() or (f"running, stderr {program.stderr()!r}, "
                                   f"Wine's errors {program.wine_errors()!r}")
        return "\n".join([f"the program: {told}", self.pulse.state(), program.threads(),
                          self.wine.stacks()])

    def assert_closed_mid_stream(self, program):
        """That `program`, asked to close while its stream ran, ended with
        status 0, or by SIGSEGV in Wine's own end of it, as the bare loop
        ends now and then (PULSE_LOCK_OWNER_DIED), which is told on stderr."""
        status = program.wait(LONG)
        if status == -signal.SIGSEGV and PULSE_LOCK_OWNER_DIED in program.stderr():
            print(f"Wine's end of the process met PulseAudio's client thread: {program.ended()}",
                  file=sys.stderr)
            return
        self.assertEqual(status, 0, program.ended())

    def sound_and_state(self, recording, program):
        """For a wait for sound that failed: how much came, and state_of."""
        return (f"{len(recorded_sound(recording))} bytes of sound recorded\n"
                + self.state_of(program))

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()
        cls.pulse.close()
        cls.data.cleanup()
        super().tearDownClass()
