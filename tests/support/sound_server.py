"""Real desktop sound servers for tests and the benchmark, and the sine that
passes through them.

A server of our own (PulseAudio, or PipeWire through its PulseAudio layer
or through its own ALSA plugin) stands in for a desktop with a microphone:
its default source carries a steady 441 Hz sine, and its default sink `out`
is a null sink whose monitor records what was played. A program that passes its default input to its
default output carries the sine to `out`. On PulseAudio the source is the
server's own sine source, a steady real-time source as a sound card's is;
PipeWire has none, so there the sine is played into a null sink `feed`
whose monitor is the default source.
"""

import math
import os
import signal
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

from xprogram import DEADLINE, die_with_parent, end_helper, wait_for

RATE = 48000
# pipewire-alsa, unpacked (scripts/install-dependencies.sh --tests) but not
# installed: it conflicts with the PulseAudio the other servers need.
PIPEWIRE_ALSA_ROOT = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache"),
                          "orvane", "pipewire-alsa")
SINE_HZ = 441
SINE_AMPLITUDE = 16384  # half the full scale, as PulseAudio's sine source has it


def sine_second(rate, channels):
    """One second of the sine: 441 whole periods, so it repeats seamlessly."""
    samples = (round(SINE_AMPLITUDE * math.sin(2 * math.pi * SINE_HZ * n / rate))
               for n in range(rate))
    return b"".join(struct.pack("<h", x) * channels for x in samples)


class SoundServer:
    """What both servers share: the PulseAudio protocol on a socket in a
    directory of our own, the two null sinks and the sine."""

    name = "sound server"
    alsa_plugin = "ALSA's PulseAudio plugin"  # how the asoundrc's default reaches it
    plugin_application = "ALSA plug-in"  # how that plugin names a program's streams
    reports_latency = True
    null_sink_options = ()

    def __init__(self, rate=RATE, channels=2):
        self.dir = tempfile.TemporaryDirectory(prefix="orvane-sound-server-")
        self.path = Path(self.dir.name)
        home = self.path / "home"
        self.runtime = self.path / "runtime"
        home.mkdir()
        self.runtime.mkdir(mode=0o700)
        self.sine = self.path / "sine.raw"
        self.sine.write_bytes(sine_second(rate, channels))
        self.feed = None
        self.rate = rate
        self.channels = channels
        self.env = dict(os.environ, HOME=str(home), XDG_RUNTIME_DIR=str(self.runtime),
                        PULSE_SERVER=f"unix:{self.socket}")
        self.process = None
        try:
            self.start()
        except BaseException:
            self.close()  # the caller never gets a server to close
            raise

    def start(self):
        """Starts the server, again after a kill if need be."""
        self.process = self._launch()

        def answers():
            if self.process.poll() is not None:
                raise RuntimeError(f"{self.name} ended at start")
            return self.pactl("info", check=False).returncode == 0
        wait_for(answers, self.name)
        self._load_null_sink("out")
        self._set_default("sink", "out")
        self._add_microphone()

    def _add_microphone(self):
        # The sine, looped for as long as the server lives; the loop ends with
        # the player, whose end breaks the pipe.
        self.feed = self._feed_input(["sh", "-c", 'while cat "$0"; do :; done | pacat '
                                      + " ".join(self._player_options()), str(self.sine)])
        wait_for(lambda: self._listed("sink-inputs", "pacat"), "the sine")

    def _feed_input(self, command):
        """Runs a player into the null sink `feed`, made the default source's."""
        if "feed" not in self.pactl("list", "short", "sinks").stdout:
            self._load_null_sink("feed")
        self._set_default("source", "feed.monitor")
        return self._client(command)

    def _set_default(self, kind, name):
        # PipeWire's layer refuses a default until its session manager has
        # set up where defaults are kept, which may come after the sink.
        last = None

        def taken():
            nonlocal last
            last = self.pactl(f"set-default-{kind}", name, check=False)
            return last.returncode == 0
        try:
            wait_for(taken, f"the default {kind} {name}")
        except AssertionError as error:
            raise AssertionError(f"{error}: {last.stderr.strip()}") from None

    def _load_null_sink(self, name):
        self.pactl("load-module", "module-null-sink", f"sink_name={name}", f"rate={self.rate}",
                   f"channels={self.channels}", *self.null_sink_options)
        # PipeWire's layer answers before the sink exists.
        wait_for(lambda: name in self.pactl("list", "short", "sinks").stdout.split(),
                 f"the null sink {name}")

    def _player_options(self):
        return ["--playback", "--raw", "--format=s16le", f"--rate={self.rate}",
                f"--channels={self.channels}", "--device=feed"]

    def pactl(self, *args, check=True):
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True,
                              timeout=DEADLINE, check=check)

    def client_env(self):
        """What a client of this server needs in its environment."""
        return {"PULSE_SERVER": f"unix:{self.socket}"}

    def asoundrc(self):
        """ALSA's default for a client: the server, through ALSA's PulseAudio plugin."""
        return 'pcm.!default {\n  type pulse\n}\nctl.!default {\n  type pulse\n}\n'

    def _listed(self, kind, application):
        listing = self.pactl("list", kind, check=False).stdout
        return [stream for stream in listing.split("\n\n")
                if f'application.name = "{application}' in stream
                or f'application.process.binary = "{application}"' in stream]

    def program_streams(self, kind=None):
        """The streams of programs that reach the server through its ALSA
        plugin, as `pactl list` shows them: the program's, not the sine's or
        the recorder's. A stream that came another way is not among them."""
        kinds = [kind] if kind else ["source-outputs", "sink-inputs"]
        return [s for k in kinds for s in self._listed(k, self.plugin_application)]

    def state(self):
        """The server's state for a failure message: its sinks and sources
        (running, idle or suspended), and every stream on it, as `pactl list`
        shows them: whether it is corked, its latencies, where it goes."""
        if self.process is None or self.process.poll() is not None:
            return f"{self.name} is not running"
        keys = ("Sink Input #", "Source Output #", "application.name", "Sink:", "Source:",
                "Corked:", "Mute:", "Buffer Latency:", "Sink Latency:", "Source Latency:",
                "Sample ", "Resample method:")  # "Sample …": the stream's format
        lines = [f"{self.name}'s sinks and sources:",
                 *(self.pactl("list", "short", kind, check=False).stdout.rstrip()
                   for kind in ("sinks", "sources")), "its streams:"]
        for kind in ("sink-inputs", "source-outputs"):
            for stream in self.pactl("list", kind, check=False).stdout.split("\n\n"):
                lines += [line.strip() for line in stream.splitlines()
                          if line.strip().startswith(keys)]
        return "\n".join(lines)

    def record_output(self, path, monitor="out.monitor"):
        """Records what `out` plays (or another sink's monitor); the recorder keeps
        its default latency, since a low one would drive the sink at that latency
        and break every stream."""
        return self._client(["parec", "--raw", "--format=s16le", f"--rate={self.rate}",
                             f"--channels={self.channels}", f"--device={monitor}",
                             "--file-format=raw", str(path)])

    def play_as_input(self, path):
        """Plays the raw file as the default source instead of the sine: what
        a program captures is then the file's bytes, unchanged."""
        end_client(self.feed)
        self.feed = self._feed_input(["pacat", *self._player_options(), str(path)])
        return self.feed

    def latency_ms(self):
        """The pass-through delay as the server counts it for the programs'
        streams: the captured sound waiting for the program, then the played
        sound waiting for the sink and the sink's own latency; None where the
        server reports no such figures."""
        if not self.reports_latency:
            return None
        total = 0.0
        for stream in self.program_streams():
            for line in stream.splitlines():
                name, _, value = line.strip().partition(":")
                if name in ("Buffer Latency", "Sink Latency"):
                    total += float(value.split()[0]) / 1000
        return total

    def _client(self, command):
        # A group of its own, so that ending it ends a pipeline's every part.
        return subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True,
                                preexec_fn=die_with_parent)

    def kill(self):
        """The hard way, as a crash would."""
        self._kill()
        end_client(self.feed)

    def close(self):
        if self.feed is not None:
            end_client(self.feed)
        if self.process is not None:
            self._stop()
        self.dir.cleanup()


class PulseServer(SoundServer):
    """`pulseaudio` of our own."""

    name = "pulseaudio"
    title = "PulseAudio 16 server"

    @property
    def socket(self):
        return self.path / "native"

    def _launch(self):
        command = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--disallow-exit", "--log-target=stderr", "-L",
                   f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"]
        return subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)

    def _add_microphone(self):
        self.pactl("load-module", "module-sine-source", "source_name=mic", f"rate={self.rate}",
                   f"frequency={SINE_HZ}")
        self._set_default("source", "mic")

    def _kill(self):
        self.process.kill()
        self.process.wait()

    def _stop(self):
        end_helper(self.process)


class PipeWireServer(SoundServer):
    """`pipewire` with its session manager and its PulseAudio layer, on a
    session bus of their own, all in one process group."""

    name = "pipewire"
    title = "PipeWire 0.3.65 server through pipewire-pulse"
    reports_latency = False  # its PulseAudio layer shows every latency as 0
    # Each null sink is a driver with a timer of its own, as two sound cards
    # with two clocks are, and a stream from one to the other slips now and
    # then (the bare loop up to three times a minute). One group is one
    # driver, as one card's clock drives its microphone and speakers.
    null_sink_options = ("sink_properties=node.group=orvane-sound-server",)

    @property
    def socket(self):
        return self.runtime / "pulse" / "native"

    def _launch(self):
        # A killed server leaves its socket behind, and WirePlumber, started
        # on seeing it before the new server listens there, finds no server
        # and ends: then no default can ever be set. The old socket goes.
        for stale in ("pipewire-0", "pipewire-0.lock"):
            (self.runtime / stale).unlink(missing_ok=True)
        script = ("pipewire & until [ -S \"$XDG_RUNTIME_DIR/pipewire-0\" ]; do sleep 0.05; done; "
                  "wireplumber & pipewire-pulse & wait")
        return subprocess.Popen(["dbus-run-session", "--", "sh", "-c", script], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True, preexec_fn=die_with_parent)

    def _kill(self):
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()

    def _stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        except ProcessLookupError:
            pass


class PipeWireAlsaServer(PipeWireServer):
    """The same PipeWire, its clients reaching it through PipeWire's own ALSA
    plugin, as ALSA's default is on most PipeWire desktops; the plugin is
    confined to the client's .asoundrc. Its streams show in `pactl list` as
    "PipeWire ALSA [program]", the PulseAudio plugin's as "ALSA plug-in
    [program]"."""

    name = "pipewire-alsa"
    title = "PipeWire 0.3.65 server"
    alsa_plugin = "PipeWire's own ALSA plugin (pipewire-alsa)"
    plugin_application = "PipeWire ALSA"

    def client_env(self):
        # The PulseAudio package's ALSA hook (99-pulse.conf), here for the
        # PulseAudio server's tests and not on a PipeWire desktop, makes the
        # PulseAudio plugin ALSA's default over any .asoundrc whenever a
        # PulseAudio server answers, as pipewire-pulse does: the client is
        # pointed at none.
        return {"XDG_RUNTIME_DIR": str(self.runtime),
                "PULSE_SERVER": f"unix:{self.runtime / 'no-pulseaudio-here'}"}

    def asoundrc(self):
        plugins = PIPEWIRE_ALSA_ROOT / "usr/lib/x86_64-linux-gnu/alsa-lib"
        definitions = PIPEWIRE_ALSA_ROOT / "usr/share/alsa/alsa.conf.d"
        if not (plugins / "libasound_module_pcm_pipewire.so").is_file():
            raise RuntimeError(f"pipewire-alsa is not unpacked in {PIPEWIRE_ALSA_ROOT}; "
                               "scripts/install-dependencies.sh --tests does that")
        return (f'pcm_type.pipewire {{\n  lib "{plugins}/libasound_module_pcm_pipewire.so"\n}}\n'
                f'ctl_type.pipewire {{\n  lib "{plugins}/libasound_module_ctl_pipewire.so"\n}}\n'
                + (definitions / "50-pipewire.conf").read_text()
                + (definitions / "99-pipewire-default.conf").read_text())


SERVERS = (PulseServer, PipeWireServer, PipeWireAlsaServer)


def end_client(process):
    """Ends a client's whole group: SIGINT lets a player drain and a recorder
    write out what it holds; a shell's loop would outlive a signal of its own."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGINT)
        process.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    except ProcessLookupError:
        process.wait()


def recorded_sound(recording):
    """The bytes of a recording other than the sink's silence (zeros), as far
    as the recorder has written it; none before it has made the file."""
    try:
        return Path(recording).read_bytes().replace(b"\0", b"")
    except FileNotFoundError:
        return b""


def recorded_to_the_end(recording, rate=RATE, channels=2, quiet_seconds=0.5):
    """True once the recording holds sound followed by `quiet_seconds` of the
    sink's silence (zeros): what was played has all reached the recorder,
    which gets it in fragments of up to two seconds at its default latency."""
    try:
        data = Path(recording).read_bytes()
    except FileNotFoundError:
        return False
    sound = data.rstrip(b"\0")
    return bool(sound) and len(data) - len(sound) >= quiet_seconds * rate * channels * 2


def recorded_since_sound(recording, rate=RATE, channels=2):
    """Seconds of the recording from its first sound on, as far as the
    recorder has written it."""
    try:
        data = Path(recording).read_bytes()
    except FileNotFoundError:
        return 0.0
    return len(data.lstrip(b"\0")) / (rate * channels * 2)


def pass_sine(server, start, stop, seconds):
    """The sine through a program and back out of the server: records the
    default sink, calls `start` (which presses and waits for the program's
    start), lets the program play until the recording holds `seconds` from
    its first sound on (the stretch to judge), calls `stop` (which presses
    and waits for the program's stop), and returns (breaks, seconds of
    sine) of what was played."""
    with tempfile.TemporaryDirectory(prefix="orvane-rec-") as directory:
        recording = Path(directory) / "out.raw"
        recorder = server.record_output(recording)
        try:
            start()
            wait_for(lambda: len(server.program_streams()) == 2, "the program's streams")
            wait_for(lambda: recorded_since_sound(recording, server.rate, server.channels)
                     >= seconds, f"{seconds} s of the program's sound recorded", interval=0.1)
            stop()
            wait_for(lambda: not server.program_streams(), "the program's streams to close")
            wait_for(lambda: recorded_to_the_end(recording, server.rate, server.channels),
                     "the end of the sine in the recording")
        finally:
            end_client(recorder)
        breaks, sine_seconds = sine_breaks(recording.read_bytes(), server.rate, server.channels)
    print(f"{breaks} breaks in {sine_seconds:.2f} s of sine", file=sys.stderr)
    return breaks, sine_seconds


# What a test allows of a sine that came through "whole". A copy that goes
# wrong on every block breaks it at about ten times this rate (47 blocks a
# second at 48 kHz), every other block at five times; rarer breaks are the
# benchmark's to count, beside a bare loop's on the same
# server in the same run. On a shared virtual machine the servers slip for a
# bare loop too (up to 9 break marks in 5 s seen, when the host held the CPUs
# back), so a test that allowed a fixed few judged the host, not orvane.
SINE_WHOLE_BREAKS_PER_SECOND = 5


def sine_breaks(recording, rate=RATE, channels=2):
    """See break_times; returns (number of breaks, seconds of sine looked at)."""
    times, seconds = break_times(recording, rate, channels)
    return len(times), seconds


def break_times(recording, rate=RATE, channels=2):
    """Counts the samples of the first channel's sine that the sine's own
    recurrence, x[n] = 2cos(w) x[n-1] - x[n-2], does not predict to within 5 %
    of the amplitude: each is a click a listener hears. Only the stretch from
    the first to the last loud sample counts (the pass-through's own start and
    end are no breaks). Returns (seconds into the sine of each break, seconds
    of sine looked at)."""
    count = len(recording) // 2
    samples = struct.unpack(f"<{count}h", recording[:count * 2])[::channels]
    threshold = SINE_AMPLITUDE // 2
    first = next((i for i, x in enumerate(samples) if abs(x) > threshold), None)
    if first is None:
        return [], 0.0
    last = len(samples) - 1 - next(i for i, x in enumerate(reversed(samples))
                                   if abs(x) > threshold)
    # A period's margin on either side: the fade in and out of the stream.
    margin = rate // SINE_HZ + 1
    first, last = first + margin, last - margin
    factor = 2 * math.cos(2 * math.pi * SINE_HZ / rate)
    tolerance = 0.05 * SINE_AMPLITUDE
    breaks = []
    previous_off = False
    for n in range(first + 2, last):
        off = abs(samples[n] - (factor * samples[n - 1] - samples[n - 2])) > tolerance
        # One click spoils the few predictions that lean on it; it counts once.
        if off and not previous_off:
            breaks.append((n - first) / rate)
        previous_off = off
    return breaks, max(0, last - first) / rate
