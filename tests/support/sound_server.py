"""Real desktop sound servers for tests and the benchmark, and the sine that
passes through them.

A PulseAudio server of our own stands in for a desktop with a microphone: its
default source `mic` is the server's own sine source (441 Hz, a steady
real-time source as a sound card's is), its default sink `out` is a null sink
whose monitor records what was played. A program that passes its default
input to its default output carries the sine from `mic` to `out`.
"""

import math
import os
import signal
import struct
import subprocess
import tempfile
from pathlib import Path

from xprogram import DEADLINE, _die_with_parent, _end, wait_for

RATE = 48000
SINE_HZ = 441
SINE_AMPLITUDE = 16384  # the sine source's, half the full scale


class PulseServer:
    """`pulseaudio` of our own on a socket in a directory of its own."""

    def __init__(self, rate=RATE, channels=2):
        self.dir = tempfile.TemporaryDirectory(prefix="orvane-pulse-")
        self.path = Path(self.dir.name)
        self.socket = self.path / "native"
        home = self.path / "home"
        runtime = self.path / "runtime"
        home.mkdir()
        runtime.mkdir(mode=0o700)
        self.env = dict(os.environ, HOME=str(home), XDG_RUNTIME_DIR=str(runtime),
                        PULSE_SERVER=f"unix:{self.socket}")
        self.rate = rate
        self.channels = channels
        self.process = None
        self.start()

    def start(self):
        """Starts the server, again after a kill if need be."""
        modules = [f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}",
                   f"module-sine-source source_name=mic rate={self.rate} frequency={SINE_HZ}",
                   f"module-null-sink sink_name=out rate={self.rate} channels={self.channels}"]
        command = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--disallow-exit", "--log-target=stderr"]
        for module in modules:
            command += ["-L", module]
        self.process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)

        def answers():
            if self.process.poll() is not None:
                raise RuntimeError("pulseaudio ended at start")
            return self.pactl("info", check=False).returncode == 0
        wait_for(answers, "pulseaudio")
        self.pactl("set-default-sink", "out")
        self.pactl("set-default-source", "mic")

    def pactl(self, *args, check=True):
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True,
                              timeout=DEADLINE, check=check)

    def client_env(self):
        """What a client of this server needs in its environment."""
        return {"PULSE_SERVER": f"unix:{self.socket}"}

    def streams(self):
        """The programs' own streams on the server (sink inputs and source outputs)."""
        listed = self.pactl("list", "short", "sink-inputs").stdout
        listed += self.pactl("list", "short", "source-outputs").stdout
        return [line for line in listed.splitlines() if line.strip()]

    def record_output(self, path):
        """Records what `out` plays; the recorder keeps its default latency, since a
        low one would drive the sink at that latency and break every stream."""
        return self._client(["parec", "--raw", "--format=s16le", f"--rate={self.rate}",
                             f"--channels={self.channels}", "--device=out.monitor",
                             "--file-format=raw", str(path)])

    def play_as_input(self, path):
        """Makes the default source a null sink's monitor and plays the raw
        file into that sink at the server's format: what a program captures
        is then the file's bytes, unchanged."""
        if "feed" not in self.pactl("list", "short", "sinks").stdout:
            self.pactl("load-module", "module-null-sink", "sink_name=feed",
                       f"rate={self.rate}", f"channels={self.channels}")
        self.pactl("set-default-source", "feed.monitor")
        return self._client(["pacat", "--playback", "--raw", "--format=s16le",
                             f"--rate={self.rate}", f"--channels={self.channels}",
                             "--device=feed", str(path)])

    def _client(self, command):
        process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        return process

    def kill(self):
        """The hard way, as a crash would."""
        self.process.kill()
        self.process.wait()

    def close(self):
        if self.process is not None:
            _end(self.process)
        self.dir.cleanup()


def end_client(process):
    if process.poll() is None:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            _end(process)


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
