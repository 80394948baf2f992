"""The real orvane executable under a real X server (Xvfb), seen through X."""

import ctypes
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from Xlib import X, display, protocol
from Xlib.ext import xtest

from stream_shape import stream_shape

DEADLINE = 20.0  # seconds; a guard against hangs, never a speed check
SHARED_MEMORY = Path("/dev/shm")
# The client of PortAudio's JACK host API: orvane's, named after its process,
# or a bare PortAudio program's (the benchmark's floors); libjack makes a taken
# name unique with "-01", "-02"...
PORTAUDIO_CLIENT = re.compile(r"(orvane\.\d+|PortAudio)(-\d+)?")
RESTART_ADVICE = "; restart orvane to use the audio devices again"


def stalled(during):
    """orvane's report of a step the audio device has not returned from:
    "while the stream was opening", "during a block", "while the stream was
    closing"."""
    return f"orvane: pass-through failed: the audio device stopped answering {during}" \
        + RESTART_ADVICE


STALLED_IN_BLOCK = stalled("during a block")
# A press while a call that has not returned holds the audio system.
HELD = ("orvane: pass-through not started: the audio system is still held by a call that "
        "has not returned" + RESTART_ADVICE)


def wait_for(condition, what, limit=DEADLINE, interval=0.02, explain=None):
    """`explain`: what the failure message adds, read when the wait fails
    (the state of whatever was waited on)."""
    end = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}"
                                 + (f"\n{explain()}" if explain else ""))
        time.sleep(interval)


def exit_status(code):
    """A process's exit status as a failure names it: a signal's name, or the
    number (under Wine, the low byte of the Windows exit code)."""
    if code is None:
        return "still running"
    if code < 0:
        try:
            return f"killed by {signal.Signals(-code).name}"
        except ValueError:
            return f"killed by signal {-code}"
    return f"status {code}"


def end_helper(process):
    """Asks a helper process to end, and makes it end."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def die_with_parent():
    # Whatever this starts goes with the test, however the test ends.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def x_server_holds(number):
    """Whether a live X server holds the display number. A lock file whose
    process is gone is a killed server's, which Xvfb itself takes over."""
    try:
        pid = int(Path(f"/tmp/.X{number}-lock").read_text().strip())
    except FileNotFoundError:
        return False
    except ValueError:  # being written, or not a server's: keep off it
        return True
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:  # another user's, alive
        pass
    return True


class XServer:
    """An Xvfb of our own on a display number no other test holds."""

    def __init__(self):
        # Xvfb's own choice of a free number (-displayfd) races with servers
        # that start or stop at the same moment; each test holds a lock on the
        # number it uses instead.
        for number in range(90, 190):
            lock = open(os.path.join(tempfile.gettempdir(), f"orvane-xvfb-{number}.lock"), "w")
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                lock.close()
                continue
            if x_server_holds(number):  # someone else's server
                lock.close()
                continue
            self.lock = lock
            self.number = number
            self.name = f":{number}"
            break
        else:
            raise RuntimeError("no free X display number")
        # Without -noreset the server clears the root window's resources (and
        # with them Xft.dpi) whenever its last client leaves.
        self.process = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)

        def connect():
            if self.process.poll() is not None:
                raise RuntimeError(f"Xvfb {self.name} ended at start")
            try:
                return display.Display(self.name)
            except Exception:  # not listening yet
                return None
        self.display = wait_for(connect, "Xvfb")

    def kill(self):
        """The hard way, as a session that ends takes its display."""
        self.process.kill()
        self.process.wait()
        # A killed server leaves its lock file and socket; the number is
        # still ours (we hold its lock), so nobody else's are removed.
        for leftover in (f"/tmp/.X{self.number}-lock", f"/tmp/.X11-unix/X{self.number}"):
            Path(leftover).unlink(missing_ok=True)

    def merge_resources(self, text):
        """Sets X resources, such as Xft.dpi, for the programs started after."""
        subprocess.run(["xrdb", "-merge"], input=text.encode(), check=True, timeout=DEADLINE,
                       env=dict(os.environ, DISPLAY=self.name))

    def close(self):
        if self.process.poll() is None:  # a killed server's connection is gone
            self.display.close()
        end_helper(self.process)
        self.lock.close()


class JackServer:
    """A paced JACK dummy server that no sound card backs."""

    def __init__(self, rate=48000, capture=2, playback=2, name=None, runner=()):
        # A test that kills its server names it: a killed server keeps its
        # slot in JACK's registry of eight until one of the same name starts.
        self.name = name or f"orvane-xtest-{os.getpid()}-{time.monotonic_ns()}"
        # A server's clients are its own user's: `runner` (such as setpriv)
        # starts it as another.
        self.runner = list(runner)
        name = re.escape(self.name)
        self._semaphore = re.compile(rf"jack_sem\.\d+_{name}_(.+)")
        self._socket = re.compile(rf"jack_{name}_\d+_\d+")
        self._remove_leftovers()
        # Its errors go to a file, read back only when it ends other than asked.
        self._errors = tempfile.TemporaryFile()
        self._killed = self._closed = False
        self.process = subprocess.Popen(
            [*self.runner, "jackd", "-n", self.name, "-d", "dummy", "-r", str(rate),
             "-p", str(stream_shape().chunk), "-C", str(capture), "-P", str(playback)],
            stdout=subprocess.DEVNULL, stderr=self._errors, preexec_fn=die_with_parent)
        def answers():
            if self.process.poll() is not None:
                raise RuntimeError(f"jackd {self.name} ended at start with status "
                                   f"{self.process.returncode}: {self._last_errors()}")
            return "freewheel" in self.clients_with_own()
        wait_for(answers, "jackd")

    def _remove_leftovers(self):
        """What a killed server of this name left would answer for the next."""
        for entry in SHARED_MEMORY.iterdir():
            if self._semaphore.fullmatch(entry.name) or self._socket.fullmatch(entry.name):
                entry.unlink(missing_ok=True)

    def _last_errors(self):
        self._errors.seek(0)
        told = [line for line in self._errors.read().decode(errors="replace").splitlines()
                if line.strip() and line != "no message buffer overruns"]
        return " | ".join(told[-4:])

    # The server is read off the files it keeps in /dev/shm rather than asked
    # as a JACK client (jack_lsp): a client connecting or closing has hung in
    # libjack on a loaded machine, a directory listing cannot. jackd holds a
    # semaphore per client, `jack_sem.<uid>_<server>_<client>`, from its
    # registration to its close, or to its death; "system" (the driver) and
    # "freewheel" are the server's own, and "freewheel" is made once the
    # server listens for clients.
    def clients_with_own(self):
        """Every client the server holds, its own included."""
        return [match[1] for entry in SHARED_MEMORY.iterdir()
                if (match := self._semaphore.fullmatch(entry.name))]

    def clients(self):
        """Clients other than the server's own and the one that PortAudio's
        JACK host API holds, without ports, from PortAudio's initialisation
        to its end: those of open streams."""
        return sorted(c for c in self.clients_with_own()
                      if c not in ("system", "freewheel") and not PORTAUDIO_CLIENT.fullmatch(c))

    def stream_open(self):
        """True while a capture and a playback client are held at once.

        ALSA's jack plugin opens a client per direction, `<program>.C.…` and
        `<program>.P.…`; PortAudio opens each on its own and closes it again
        while it looks the devices up, and holds both only for a stream.
        """
        clients = self.clients()
        return any(".C." in c for c in clients) and any(".P." in c for c in clients)

    def kill(self):
        """The hard way, as a crash would."""
        self._killed = True
        self.process.kill()
        self.process.wait()

    def freeze(self):
        """Stops the server where it is, as a host that pauses it would."""
        self.process.send_signal(signal.SIGSTOP)

    def thaw(self):
        self.process.send_signal(signal.SIGCONT)

    def close(self):
        """Ends the server; fails if it had ended before without being
        killed. A server that did not end by its own shutdown keeps its slot
        in JACK's registry of eight, which the next server of its name takes
        back: one is started and ended here for that."""
        if self._closed:
            return
        self._closed = True
        ended = self.process.poll()
        if ended is None:
            self.thaw()
            end_helper(self.process)
        try:
            if self.process.returncode != 0:
                if ended is None:
                    # At its shutdown jackd lets SIGPIPE in again, with a
                    # handler that ends it at the second: the notifications
                    # it writes to a client whose process was killed do.
                    print(f"jackd {self.name} ended with status {self.process.returncode} when "
                          f"told to: {self._last_errors()}; its registry slot taken back",
                          file=sys.stderr)
                # Taken back first, so that a failure here fails no other test.
                self._take_back_slot()
            if ended is not None and not self._killed:
                raise AssertionError(f"jackd {self.name} ended before it was told to, with "
                                     f"status {ended}: {self._last_errors()}")
        finally:
            self._errors.close()

    def _take_back_slot(self):
        self._remove_leftovers()
        with tempfile.TemporaryFile() as errors:
            heir = subprocess.Popen([*self.runner, "jackd", "-n", self.name, "-d", "dummy"],
                                    stdout=subprocess.DEVNULL, stderr=errors,
                                    preexec_fn=die_with_parent)
            try:
                wait_for(lambda: heir.poll() is not None or "freewheel" in self.clients_with_own(),
                         "a server to take the registry slot back")
            finally:
                end_helper(heir)
            self._remove_leftovers()
            if heir.returncode != 0:
                errors.seek(0)
                raise AssertionError(
                    f"jackd {self.name} left its registry slot, and a server of its name could "
                    f"not take it back (status {heir.returncode}): "
                    f"{errors.read().decode(errors='replace').strip()[-300:]}")


# Default devices on a JACK server: exactly its 2 channels and its rate...
JACK_DEFAULT_DEVICE = """pcm.!default {
  type jack
  capture_ports { 0 system:capture_1 1 system:capture_2 }
  playback_ports { 0 system:playback_1 1 system:playback_2 }
}
"""

# ...or, through ALSA's converting plugin, any channel count.
JACK_CONVERTING_DEFAULT_DEVICE = """pcm.!default {
  type plug
  slave.pcm "jack"
}
"""


def jack_capture_pcm(name, ports):
    """A JACK pcm that records the server's first `ports` capture ports."""
    capture = " ".join(f"{i} system:capture_{i + 1}" for i in range(ports))
    return f'pcm."{name}" {{\n  type jack\n  capture_ports {{ {capture} }}\n}}\n'


class XTestCase(unittest.TestCase):
    """Tests that share one X server and, with `jack_capture` set, one JACK server."""

    jack_capture = None

    @classmethod
    def setUpClass(cls):
        cls.x = XServer()
        cls.jack = JackServer(capture=cls.jack_capture) if cls.jack_capture else None

    @classmethod
    def tearDownClass(cls):
        if cls.jack is not None:
            cls.jack.close()
        cls.x.close()


def file_pcm(name, infile, outfile="/dev/null"):
    return (f'pcm."{name}" {{\n  type file\n  slave.pcm "null"\n  file "{outfile}"\n'
            f'  infile "{infile}"\n  format "raw"\n}}\n')


SANITIZERS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS")
# Wine writes its own error messages ("0024:err:channel:function text") into
# the program's stderr, and more where a test's WINEDEBUG asks for them.
WINE_ERROR = re.compile(r"^[0-9a-f]{4,8}:err:", re.MULTILINE)


class ProgramRun:
    """One run of a program with its own home (and so ALSA configuration),
    its stdout and stderr in files there; a subclass builds the command and
    the environment of its display and calls `launch`."""

    def __init__(self, asoundrc=""):
        self.home = tempfile.TemporaryDirectory(prefix="orvane-home-")
        self.home_path = Path(self.home.name)
        (self.home_path / ".asoundrc").write_text(asoundrc, encoding="latin-1")
        self.stdout_path = self.home_path / "stdout"
        self.stderr_path = self.home_path / "stderr"

    def sanitizer_env(self, readable=lambda options: options):
        # orvane keeps the stderr descriptor from the audio libraries, so a
        # sanitizer-built orvane must report into files.
        return {name: f"{readable(os.environ[name])}:log_path={self.home_path}/sanitizer"
                for name in SANITIZERS if name in os.environ}

    def launch(self, command, env, cwd, closed=(), stdout_pipe=False, stdout_fd=None,
               stderr_fd=None, stdin_pipe=False):
        """`closed`: standard descriptors the program starts without;
        `stdout_pipe`: its stdout is a pipe, left to the caller to read or to
        close (`self.process.stdout`); `stdout_fd`, `stderr_fd`: a descriptor
        of the caller's (a terminal, a pipe) to be its stdout or stderr;
        `stdin_pipe`: its stdin is a pipe for the caller to write
        (`self.process.stdin`), else the null device."""
        def prepare():
            die_with_parent()
            for descriptor in closed:
                os.close(descriptor)
        self.started = time.monotonic()
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([str(part) for part in command], cwd=cwd, env=env,
                                            stdin=(subprocess.PIPE if stdin_pipe else
                                                   subprocess.DEVNULL),
                                            stdout=(subprocess.PIPE if stdout_pipe else
                                                    out if stdout_fd is None else stdout_fd),
                                            stderr=err if stderr_fd is None else stderr_fd,
                                            preexec_fn=prepare)

    def stdout(self):
        return self.stdout_path.read_bytes().decode("utf-8")

    def stderr(self):
        """What the program wrote on stderr, without Wine's error messages
        (`wine_errors`); Wine's other messages, which a test asks for by
        name, stay."""
        return "".join(l for l in self._stderr_text().splitlines(keepends=True)
                       if not WINE_ERROR.match(l))

    def wine_errors(self):
        return [l for l in self._stderr_text().splitlines() if WINE_ERROR.match(l)]

    def _stderr_text(self):
        return self.stderr_path.read_bytes().decode("utf-8", "replace")

    def ended(self):
        """How the program ended, for a failure message: its exit status, its
        own stderr and Wine's error messages; None while it runs."""
        code = self.process.poll()
        if code is None:
            return None
        errors = self.wine_errors()
        return (f"{exit_status(code)} after {time.monotonic() - self.started:.1f} s, "
                f"stderr {self.stderr()!r}" + (f", Wine's errors {errors!r}" if errors else ""))

    def stdout_lines(self):
        """The lines written out whole so far. A line being written may lie in
        the file in part (one longer than the output's buffer goes out in
        more than one write): it is left out until its end has come."""
        data = self.stdout_path.read_bytes()
        return data[:data.rfind(b"\n") + 1].decode("utf-8").splitlines()

    def wait_for_lines(self, predicate, what):
        """The stdout lines, once they satisfy `predicate`."""
        def ready():
            lines = self.stdout_lines()
            if predicate(lines):
                return lines
            if (end := self.ended()) is not None:
                raise AssertionError(f"the program ended before {what}: {end}")
            return None
        return wait_for(ready, what)

    def wait(self, limit=DEADLINE):
        return self.process.wait(limit)

    def threads(self):
        """What each thread of the running program is doing, for a failure
        message: name, state and kernel wait of each, and their stacks where
        gdb is installed."""
        tasks = Path(f"/proc/{self.process.pid}/task")
        try:
            lines = []
            for task in sorted(tasks.iterdir(), key=lambda t: int(t.name)):
                state = (task / "stat").read_text().rsplit(")", 1)[1].split()[0]
                lines.append(f"{(task / 'comm').read_text().strip()} {state} "
                             f"{(task / 'wchan').read_text()}")
        except OSError as e:
            return f"no threads to show: {e}"
        if shutil.which("gdb"):
            try:
                stacks = subprocess.run(
                    ["gdb", "-p", str(self.process.pid), "-batch", "-nx",
                     "-iex", "set auto-load off", "-ex", "thread apply all bt"],
                    stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                    timeout=6 * DEADLINE).stdout
            except subprocess.TimeoutExpired:
                stacks = "gdb took too long"
            lines.append(stacks)
        return "\n".join(lines)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pipe in (self.process.stdin, self.process.stdout):
            if pipe is not None:
                pipe.close()
        reports = [p.read_text(errors="replace") for p in self.home_path.glob("sanitizer*")]
        self.home.cleanup()
        if reports:
            raise AssertionError("sanitizer reports:\n" + "\n".join(reports))


class Program(ProgramRun):
    """The executable on the X server. `executable` is a path, or a whole
    command such as Wine and its program."""

    def __init__(self, x, executable, asoundrc="", cwd=None, jack=None, extra_env=None,
                 **launch_options):
        super().__init__(asoundrc)
        self.x = x
        runtime = self.home_path / "runtime"
        runtime.mkdir(mode=0o700)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home_path),
               "DISPLAY": x.name, "XDG_RUNTIME_DIR": str(runtime), "LANG": "C.UTF-8",
               **self.sanitizer_env()}
        if jack is not None:
            env["JACK_DEFAULT_SERVER"] = jack.name
            env["JACK_NO_START_SERVER"] = "1"
        env.update(extra_env or {})
        command = executable if isinstance(executable, (list, tuple)) else [executable]
        self.launch(command, env, cwd or self.home_path, **launch_options)

    def window(self):
        """The mapped top-level window titled orvane."""
        def find():
            if (end := self.ended()) is not None:
                raise AssertionError(f"orvane ended early: {end}")
            for child in self.x.display.screen().root.query_tree().children:
                try:
                    if (child.get_wm_name() == "orvane"
                            and child.get_attributes().map_state == X.IsViewable):
                        return child
                except Exception:  # windows come and go while we look
                    continue
            return None
        return wait_for(find, "the orvane window")

    def property(self, window, name, kind=X.AnyPropertyType):
        atom = self.x.display.intern_atom(name)
        reply = window.get_full_property(atom, kind)
        return None if reply is None else reply.value

    def request_close(self, window):
        d = self.x.display
        message = protocol.event.ClientMessage(
            window=window, client_type=d.intern_atom("WM_PROTOCOLS"),
            data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        d.flush()

    def popups(self, window):
        """The ids of the viewable windows beside `window` that no window
        manager handles, as the list's popup is."""
        found = []
        for child in self.x.display.screen().root.query_tree().children:
            try:
                attributes = child.get_attributes()
                if (child.id != window.id and attributes.override_redirect
                        and attributes.map_state == X.IsViewable):
                    found.append(child.id)
            except Exception:  # windows come and go while we look
                continue
        return found

    def popup(self, window, besides=()):
        """The list's popup, a window of its own beside `window`, while it is
        open (one of `popups` not in `besides`); or None."""
        ids = [i for i in self.popups(window) if i not in besides]
        return self.x.display.create_resource_object("window", ids[0]) if ids else None

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, env=dict(os.environ, DISPLAY=self.x.name))

    def select_item(self, window, index):
        """Puts the list's selection on item `index` with the mouse wheel."""
        at = ["mousemove", "--window", str(window.id), "20", "10"]
        self.xdotool(*at, "click", "--repeat", "40", "--delay", "1", "4")  # to the top
        if index:
            self.xdotool(*at, "click", "--repeat", str(index), "--delay", "1", "5")

    def press_button(self, window):
        """A real mouse click on the start/stop button, the right-hand widget."""
        geometry = window.get_geometry()
        self.xdotool("mousemove", "--window", str(window.id), str(geometry.width - 20),
                     str(geometry.height // 2), "click", "1")

    def handled(self, window):
        """Returns once the program has handled the input sent to it so far.

        On a loaded machine a burst of clicks is still being handled well
        after xdotool has returned. Qt answers a _NET_WM_PING from its event
        loop, in turn after the events queued before it, by sending it on to
        the root window.
        """
        d = display.Display(self.x.name)
        try:
            # Qt sends the answer to the root with these masks.
            d.screen().root.change_attributes(event_mask=X.StructureNotifyMask)
            protocols, ping = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("_NET_WM_PING")
            stamp = time.monotonic_ns() & 0xFFFFFFFF
            target = d.create_resource_object("window", window.id)
            target.send_event(protocol.event.ClientMessage(
                window=target, client_type=protocols, data=(32, [ping, stamp, window.id, 0, 0])),
                event_mask=X.NoEventMask)
            d.flush()

            def answered():
                while d.pending_events():
                    event = d.next_event()
                    if (event.type == X.ClientMessage and event.client_type == protocols
                            and list(event.data[1][:2]) == [ping, stamp]):
                        return True
                return False
            wait_for(answered, "the program to handle its input")
        finally:
            d.close()

    def click_button(self, window):
        """The same click through the XTEST extension, pressed, then released
        at once: returns the monotonic time of the release, which is what
        the button acts on."""
        geometry = window.get_geometry()
        translated = window.translate_coords(self.x.display.screen().root, 0, 0)
        d = self.x.display
        xtest.fake_input(d, X.MotionNotify, x=-translated.x + geometry.width - 20,
                         y=-translated.y + geometry.height // 2)
        xtest.fake_input(d, X.ButtonPress, 1)
        d.sync()
        released = time.monotonic()
        xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()
        return released
