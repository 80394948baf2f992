"""orvane against the floor and a peer, in one run, one table per device class:
a paced JACK dummy server, and a PulseAudio and a PipeWire server whose
default source carries a sine (PipeWire reached both through ALSA's
PulseAudio plugin and through its own ALSA plugin).

    python3 bench/run.py BUILD_DIR [--short]

ORVANE_BENCH_ONLY=jack, pulseaudio, pipewire or pipewire-alsa measures that
table alone.

Prints the tables of figures, their ratios and targets; exits 1 when a target
is missed (--short only checks that every measurement still runs).
"""

import contextlib
import dataclasses
import math
import os
import random
import select
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
from Xlib import X  # noqa: E402
from sound_server import SERVERS, break_times, end_client, recorded_to_the_end  # noqa: E402
import stream_shape  # noqa: E402
from machine import machine  # noqa: E402
from xprogram import DEADLINE, JackServer, Program, XServer, wait_for  # noqa: E402

RATE = 48000
# A stream's first seconds of sound, whose breaks get a row of their own:
# breaks at a stream's start, where the floor's start has none, would be
# lost in a count over the whole stream.
START_SECONDS = 10
# Where a stream starts within the PulseAudio server's two-second cycles
# decides whether its first seconds break, for any program
# (bench/start_breaks.py), and each program's runs met that cycle at a
# moment of their own. So a whole run starts each sound server's stream at
# a moment drawn at random over such a cycle.
START_CYCLE = 2.0


def block_seconds():
    """How long one of orvane's blocks lasts at RATE."""
    return stream_shape.stream_shape().chunk / RATE


def frames_ms(frames):
    return 1000 * frames / RATE


# The default devices are a JACK client whose input is the marker client's
# output and whose output is its input, so a click can be timed through.
ASOUNDRC = """pcm.!default {
  type jack
  capture_ports { 0 orvane-bench:out_1 1 orvane-bench:out_2 }
  playback_ports { 0 orvane-bench:in_1 1 orvane-bench:in_2 }
}
# The JACK pcm takes floats only; arecord and aplay convert through this, as
# PortAudio converts inside itself.
pcm.peer {
  type plug
  slave.pcm "default"
}
"""


def cpu_ns(pids):
    """CPU time of every thread of the processes, in nanoseconds."""
    total = 0
    for pid in pids:
        for task in Path(f"/proc/{pid}/task").iterdir():
            try:
                total += int((task / "schedstat").read_text().split()[0])
            except (FileNotFoundError, ProcessLookupError):
                pass
    return total


def floor_figures(process):
    """Ends a running floor and reads what it printed: overflows, underflows,
    its stream's input_ms and output_ms, and shutdown_ms. A floor whose
    stream does not let it end is killed, and its figures count as unknown."""
    process.terminate()
    try:
        fields = process.communicate(timeout=20)[0].split()
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        print("the floor did not end within 20 s of SIGTERM; killed", file=sys.stderr)
        return {"overflows": 0, "underflows": 0, "input_ms": math.nan, "output_ms": math.nan,
                "shutdown_ms": math.nan}
    return {k: float(v) for k, v in zip(fields[::2], fields[1::2])}


def stop_delay_blocks(program, window):
    """Clicks the running program's button and times it to the "stop" line."""
    before = len(program.stdout_lines())
    released = program.click_button(window)
    # Looked for every millisecond: the figure is the program's, not the poll's.
    wait_for(lambda: program.stdout_lines()[before:] == ["stop"], "stop", interval=0.001)
    return (time.monotonic() - released) / block_seconds()


def median_known(values):
    known = [v for v in values if not math.isnan(v)]
    return statistics.median(known) if known else math.nan


def host_ticks():
    """The machine's clock ticks so far: (stolen by the hypervisor, all)."""
    fields = [int(x) for x in Path("/proc/stat").read_text().split("\n", 1)[0].split()[1:9]]
    return fields[7], sum(fields)


class StealSampler:
    """The hypervisor's share of the machine's time, sampled every tenth of a
    second while in use, so that a stall of a fraction of a second, which is
    what makes a sound server slip, shows beside the stretch's mean."""

    INTERVAL = 0.1

    def __enter__(self):
        self.shares = []
        self._done = threading.Event()
        self._first = host_ticks()
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()
        return self

    def _sample(self):
        previous = self._first
        # Waiting out the interval is the sampling itself.
        while not self._done.wait(self.INTERVAL):
            now = host_ticks()
            self.shares.append(share_stolen(previous, now))
            previous = now

    def __exit__(self, *exc):
        self._done.set()
        self._thread.join()
        self.mean = share_stolen(self._first, host_ticks())

    @property
    def worst(self):
        return max(self.shares, default=self.mean)


def share_stolen(before, after):
    return (after[0] - before[0]) / max(1, after[1] - before[1])


class BusyCores:
    """A busy process at a lower priority on every core, as a build in the
    background."""

    def __enter__(self):
        self.processes = [subprocess.Popen(["nice", "-n", "10", "sh", "-c", "while :; do :; done"])
                          for _ in os.sched_getaffinity(0)]
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            process.kill()
            process.wait()


def peak_rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise RuntimeError("no VmHWM")


class Bench:
    def __init__(self, build, short):
        self.build = Path(build).resolve()
        self.short = short
        self.seconds = 2.0 if short else float(os.environ.get("ORVANE_BENCH_SECONDS", 20))
        self.repeats = 3 if short else 10
        self.presses = 3 if short else 20
        self.pairs = 1 if short else 3
        self.x = XServer()
        self.jack = JackServer(rate=RATE, capture=2, playback=2)
        self.home = tempfile.TemporaryDirectory(prefix="orvane-bench-")
        Path(self.home.name, ".asoundrc").write_text(ASOUNDRC)
        self.env = dict(os.environ, HOME=self.home.name, JACK_DEFAULT_SERVER=self.jack.name,
                        JACK_NO_START_SERVER="1", DISPLAY=self.x.name,
                        XDG_RUNTIME_DIR=self.home.name)
        self.rows = []

    def close(self):
        self.home.cleanup()
        self.jack.close()
        self.x.close()

    def row(self, what, value, unit, floor=None, target=None, peer=None, absolute=False):
        add_row(self.rows, what, value, unit, floor, target, peer, absolute)

    def stream_clients(self):
        """JACK clients of the measured program's streams, not the marker."""
        return [c for c in self.jack.clients() if c != "orvane-bench"]

    # --- the programs -------------------------------------------------------
    def orvane(self):
        program = Program(self.x, self.build / "orvane", ASOUNDRC, cwd=ROOT / "assets",
                          jack=self.jack)
        return program, program.window()

    def marker(self):
        client = subprocess.Popen([self.build / "bench" / "marker-client"], env=self.env,
                                  stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([client.stdout], [], [], DEADLINE)
        line = client.stdout.readline().strip() if ready else ""
        if line != "ready":
            client.kill()
            raise RuntimeError(f"the marker client did not get ready: {line!r}")
        return client

    @staticmethod
    def marker_result(client):
        client.terminate()
        out, _ = client.communicate(timeout=10)
        fields = out.split()
        values = dict(zip(fields[::2], fields[1::2]))
        return {k: int(v) for k, v in values.items()}

    def measure_cpu(self, pids):
        time.sleep(1.0)  # past the opening
        before, started = cpu_ns(pids), time.monotonic()
        time.sleep(self.seconds)
        return (cpu_ns(pids) - before) / 1e9 / (time.monotonic() - started)

    # --- the measurements ---------------------------------------------------
    def floor(self, env=None):
        return subprocess.Popen([self.build / "bench" / "floor-passthrough", "3600"],
                                env=env or self.env, stdout=subprocess.PIPE, text=True)

    def passthrough_cpu_memory_and_delay(self):
        # CPU figures of about one per cent swing between runs on a shared
        # machine: orvane and the floor take turns, and the medians count.
        orvane_cpu, floor_cpu, shutdowns, rss = [], [], [], 0
        delay = floor_delay = None
        floor_counts = {"overflows": 0, "underflows": 0}
        for _ in range(self.pairs):
            marker = self.marker()
            program, window = self.orvane()
            program.press_button(window)
            wait_for(self.jack.stream_open, "orvane's stream")
            orvane_cpu.append(self.measure_cpu([program.process.pid]))
            rss = max(rss, peak_rss_kib(program.process.pid))
            program.request_close(window)
            program.wait()
            program.close()
            result = self.marker_result(marker)
            delay = delay or result

            marker = self.marker()
            floor = self.floor()
            wait_for(self.jack.stream_open, "the floor's stream")
            floor_cpu.append(self.measure_cpu([floor.pid]))
            figures = floor_figures(floor)
            shutdowns.append(figures["shutdown_ms"])
            for key in floor_counts:
                floor_counts[key] += int(figures[key])
            result = self.marker_result(marker)
            floor_delay = floor_delay or result
        self.floor_shutdown_blocks = median_known(shutdowns) / 1000 / block_seconds()

        marker = self.marker()
        shape = stream_shape.stream_shape()
        audio = ["-q", "-D", "peer", "-f", shape.alsa_format, "-c", "2", "-r", str(RATE),
                 f"--period-size={shape.chunk}", "-t", "raw"]
        record = subprocess.Popen(["arecord", *audio], env=self.env, stdout=subprocess.PIPE)
        play = subprocess.Popen(["aplay", *audio], env=self.env, stdin=record.stdout)
        record.stdout.close()
        wait_for(self.jack.stream_open, "the peer's streams")
        peer_cpu = self.measure_cpu([record.pid, play.pid])
        record.terminate()
        play.terminate()
        record.wait()
        play.wait()
        self.marker_result(marker)

        self.row(f"CPU while passing through, median of {self.pairs}",
                 100 * statistics.median(orvane_cpu), "% of a core",
                 100 * statistics.median(floor_cpu), 1.10, 100 * peer_cpu)
        self.row("  peer: arecord | aplay", 100 * peer_cpu, "% of a core")
        return rss, delay, floor_delay, floor_counts

    def startup_and_window_memory(self):
        def mapped_after(command, cwd):
            display = self.x.display
            root = display.screen().root
            root.change_attributes(event_mask=X.SubstructureNotifyMask)
            display.sync()
            started = time.monotonic()
            process = subprocess.Popen(command, cwd=cwd, env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = started + DEADLINE
            while True:
                if not display.pending_events():
                    left = deadline - time.monotonic()
                    if left <= 0 or not select.select([display], [], [], left)[0]:
                        process.kill()
                        raise RuntimeError(f"{command[0]} mapped no window")
                    continue
                event = display.next_event()
                if event.type == X.MapNotify and event.window.get_wm_name():
                    elapsed = time.monotonic() - started
                    break
            time.sleep(0.5)  # the peak memory of its first half second, the same for both
            rss = peak_rss_kib(process.pid)
            process.kill()
            process.wait()
            return elapsed, rss

        orvane = [mapped_after([self.build / "orvane"], ROOT / "assets")
                  for _ in range(self.repeats)]
        floor = [mapped_after([self.build / "bench" / "floor-window"], ROOT)
                 for _ in range(self.repeats)]
        median = statistics.median(t for t, _ in orvane)
        floor_median = statistics.median(t for t, _ in floor)
        self.row("Start-up to the window mapped", 1000 * median, "ms", 1000 * floor_median, 1.25)
        return statistics.median(r for _, r in floor)

    def stop_delay(self):
        marker = self.marker()  # the default devices connect to it
        program, window = self.orvane()
        delays = []
        for _ in range(self.presses):
            program.press_button(window)
            wait_for(self.jack.stream_open, "the stream")
            time.sleep(0.3)  # blocks pass for a while before the stop is timed
            delays.append(stop_delay_blocks(program, window))
            wait_for(lambda: not self.stream_clients(), "the stream to close")
        program.request_close(window)
        program.wait()
        program.close()
        self.marker_result(marker)
        stop_row(self.rows, delays, self.floor_shutdown_blocks)

    def run(self):
        rss, delay, floor_delay, floor_counts = self.passthrough_cpu_memory_and_delay()
        window_rss = self.startup_and_window_memory()
        self.stop_delay()
        self.row("Peak memory while passing through", rss / 1024, "MiB", window_rss / 1024, 1.15)
        # A figure the marker client could not give shows as nan, and a
        # missing count of missed clicks misses its target.
        self.row("Pass-through delay, median", frames_ms(delay.get("median", math.nan)), "ms",
                 frames_ms(floor_delay.get("median", math.nan)))
        self.row("Pass-through delay, min to max",
                 frames_ms(delay.get("max", math.nan) - delay.get("min", math.nan)), "ms")
        self.row("Clicks heard through orvane", delay.get("heard", 0), "of " +
                 str(delay.get("clicks", 0)))
        self.row("  missed after the first one heard", delay.get("missed", math.nan), "clicks",
                 target=0, absolute=True)
        self.row("Floor's overflows and underflows",
                 floor_counts["overflows"] + floor_counts["underflows"], "")

    def report(self):
        return report(f"JACK dummy server, {RATE} Hz, 2 channels, "
                      f"through ALSA's JACK plugin", self.rows)


@dataclasses.dataclass
class ServerRun:
    """One pass-through on a sound server, orvane's or the floor's. `stop` is
    orvane's press to "stop", or the floor's own stop, close and terminate,
    in blocks; `stream_ms` is the floor's stream latency as PortAudio
    reports it."""
    break_times: list[float]  # seconds into the sound
    seconds: float
    steal: float
    worst_steal: float  # the largest share in one StealSampler.INTERVAL
    cpu: float
    stop: float
    latency: float | None  # None where the server reports none
    stream_ms: float = math.nan

    @property
    def breaks(self):
        return len(self.break_times)

    @property
    def start_breaks(self):
        return sum(1 for t in self.break_times if t < START_SECONDS)


class ServerBench:
    """orvane and the floor on a desktop sound server whose default source
    carries a steady sine: breaks heard, CPU, stop delay and the server's
    latencies. With the JACK dummy server running, ALSA's "jack" pcm is the
    first entry, 2 channels at 48000 Hz, which the stream opens on the
    server's devices."""

    def __init__(self, bench, server_class):
        self.bench = bench
        self.server = server_class(rate=RATE)
        self.home = tempfile.TemporaryDirectory(prefix="orvane-bench-server-")
        Path(self.home.name, ".asoundrc").write_text(self.server.asoundrc())
        self.env = dict(bench.env, HOME=self.home.name, **self.server.client_env())
        self.rows = []

    def close(self):
        self.home.cleanup()
        self.server.close()

    def streams_open(self):
        return lambda: len(self.server.program_streams()) == 2

    def recorded(self, run):
        """Records `out` around run(); returns run()'s result, the times of
        the breaks, the seconds of sine and the share of the machine's time
        the hypervisor took meanwhile (on a shared virtual machine, the
        stalls that make the sound servers slip), on the whole and in its
        worst interval."""
        recording = Path(self.home.name) / "recording.raw"
        recorder = self.server.record_output(recording)
        with StealSampler() as steal:
            result = run()
        wait_for(lambda: recorded_to_the_end(recording, self.server.rate, self.server.channels),
                 "the end of the sine in the recording")
        end_client(recorder)
        times, seconds = break_times(recording.read_bytes())
        recording.unlink()
        return result, times, seconds, (steal.mean, steal.worst)

    def orvane_run(self, pause=0.0):
        """`pause`: seconds between the recorder's start and the press."""
        program = Program(self.bench.x, self.bench.build / "orvane", self.server.asoundrc(),
                          cwd=ROOT / "assets", jack=self.bench.jack,
                          extra_env=self.server.client_env())
        window = program.window()

        def run():
            time.sleep(pause)
            program.press_button(window)
            wait_for(self.streams_open(), "orvane's streams")
            cpu = self.bench.measure_cpu([program.process.pid])
            latency = self.server.latency_ms()
            return cpu, stop_delay_blocks(program, window), latency
        try:
            (cpu, stop, latency), breaks, seconds, steal = self.recorded(run)
            if program.stdout_lines()[-2] != f"start jack   2  {RATE}":
                raise RuntimeError(f"orvane passed another stream through: {program.stdout()}")
        finally:
            program.request_close(window)
            program.wait()
            program.close()
        return ServerRun(breaks, seconds, *steal, cpu, stop, latency)

    def floor_run(self, pause=0.0):
        """`pause`: seconds between the recorder's start and the floor's."""
        def run():
            time.sleep(pause)
            floor = self.bench.floor(self.env)
            wait_for(self.streams_open(), "the floor's streams")
            cpu = self.bench.measure_cpu([floor.pid])
            latency = self.server.latency_ms()
            figures = floor_figures(floor)
            return (cpu, figures["shutdown_ms"] / 1000 / block_seconds(), latency,
                    figures["input_ms"] + figures["output_ms"])
        (cpu, shutdown, latency, stream_ms), breaks, seconds, steal = self.recorded(run)
        return ServerRun(breaks, seconds, *steal, cpu, shutdown, latency, stream_ms)

    def start_pause(self):
        """Seconds from the recorder's start to a stream's; none in a short run."""
        return 0.0 if self.bench.short else random.uniform(0, START_CYCLE)

    def run(self):
        figures = {}
        for load in (False, True):
            runs = {"orvane": [], "floor": []}
            with BusyCores() if load else contextlib.nullcontext():
                for _ in range(self.bench.pairs):
                    runs["orvane"].append(self.orvane_run(self.start_pause()))
                    runs["floor"].append(self.floor_run(self.start_pause()))
            figures[load] = runs
        idle = figures[False]
        for load, what in ((False, "idle"), (True, "every core busy")):
            runs = figures[load]
            seconds = sum(r.seconds for r in runs["orvane"])
            add_row(self.rows, f"Breaks heard, {what} ({seconds:.0f} s of sine)",
                    sum(r.breaks for r in runs["orvane"]), "breaks",
                    sum(r.breaks for r in runs["floor"]), 0, absolute=True)
            add_row(self.rows, f"  of them in a stream's first {START_SECONDS} s",
                    sum(r.start_breaks for r in runs["orvane"]), "breaks",
                    sum(r.start_breaks for r in runs["floor"]), absolute=True)
            add_row(self.rows, "  host's steal time meanwhile",
                    100 * statistics.mean(r.steal for r in runs["orvane"]), "% of the time",
                    100 * statistics.mean(r.steal for r in runs["floor"]), absolute=True)
            add_row(self.rows, f"  in its worst {StealSampler.INTERVAL:g} s",
                    100 * max(r.worst_steal for r in runs["orvane"]), "% of the time",
                    100 * max(r.worst_steal for r in runs["floor"]), absolute=True)
        add_row(self.rows, f"CPU while passing through, median of {self.bench.pairs}",
                100 * statistics.median(r.cpu for r in idle["orvane"]), "% of a core",
                100 * statistics.median(r.cpu for r in idle["floor"]), 1.00)
        stop_row(self.rows, [r.stop for r in idle["orvane"]],
                 median_known([r.stop for r in idle["floor"]]))
        # orvane opens the same stream as the floor, whose figures these are.
        add_row(self.rows, "Stream latency in + out, PortAudio's figures",
                median_known([r.stream_ms for r in idle["floor"]]), "ms")
        if self.server.reports_latency:
            add_row(self.rows, "Pass-through delay, server's figures",
                    statistics.median(r.latency for r in idle["orvane"]), "ms",
                    statistics.median(r.latency for r in idle["floor"]))

    def report(self):
        return report(f"{self.server.title}, {RATE} Hz, 2 channels, through "
                      f"{self.server.alsa_plugin}; breaks as orvane / floor", self.rows)


def add_row(rows, what, value, unit, floor=None, target=None, peer=None, absolute=False):
    """A figure against its floor; the target is a ratio to the floor, or
    with `absolute` a bound on the figure itself."""
    ratio = value / floor if floor and not absolute else None
    ok = True
    if target is not None:
        ok = value <= target if absolute else (ratio is None or ratio <= target)
    if peer is not None:
        ok = ok and value < peer
    rows.append((what, value, unit, floor, ratio, target, peer, ok))


def stop_row(rows, delays, floor_shutdown_blocks):
    # Nobody stops sooner than the floor's own stop, close and terminate,
    # which come before "stop" in that order: the bound is that plus the
    # block in hand and half a block for the press.
    add_row(rows, "Stop delay, median (press to \"stop\")", statistics.median(delays),
            "blocks", floor_shutdown_blocks, floor_shutdown_blocks + 1.5, absolute=True)
    add_row(rows, "Stop delay, maximum", max(delays), "blocks")


def report(title, rows):
    print(title)
    print(f"    {'figure':46} {'orvane':>10} {'unit':14} {'floor':>9} {'ratio':>7} "
          f"{'target':>7}  {'peer':>7}  result")
    for what, value, unit, floor, ratio, target, peer, ok in rows:
        fmt = lambda v, spec: format(v, spec) if v is not None else ""  # noqa: E731
        print(f"    {what:46} {value:10.2f} {unit:14} {fmt(floor, '9.2f'):>9} "
              f"{fmt(ratio, '7.2f'):>7} {fmt(target, '7.2f'):>7}  {fmt(peer, '7.2f'):>7}  "
              f"{'' if target is None and peer is None else ('ok' if ok else 'MISSED')}")
    print()
    return all(row[-1] for row in rows)


def main():
    build = sys.argv[1]
    short = "--short" in sys.argv
    print(f"bench/run.py {' '.join(sys.argv[1:])}: {machine()}", flush=True)
    # The stream's shape this build was made with: the JACK server's period
    # and the peer's stream.
    shape = Path(build, "stream_shape.json").resolve()
    if not shape.is_file():
        sys.exit(f"{shape} is missing: give a configured build directory")
    os.environ[stream_shape.VARIABLE] = str(shape)
    # "jack", "pulseaudio", "pipewire" or "pipewire-alsa"
    only = os.environ.get("ORVANE_BENCH_ONLY")
    bench = Bench(build, short)
    servers = []
    try:
        if only in (None, "jack"):
            bench.run()
        for server_class in SERVERS:
            if only in (None, server_class.name):
                servers.append(ServerBench(bench, server_class))
                servers[-1].run()
    finally:
        for server in servers:
            server.close()
        bench.close()
    met = bench.report() if only in (None, "jack") else True
    for server in servers:
        met = server.report() and met
    if short:
        print("short run: figures not checked against targets")
        return 0
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
