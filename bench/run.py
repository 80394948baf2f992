"""orvane against the floor and a peer, on one paced JACK dummy device, in one run.

    python3 bench/run.py BUILD_DIR [--short]

Prints a table of figures, their ratios and targets; exits 1 when a target is
missed (--short only checks that every measurement still runs).
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
from Xlib import X  # noqa: E402
from xprogram import JackServer, Program, XServer, wait_for  # noqa: E402

RATE = 48000
BLOCK = 1024
BLOCK_SECONDS = BLOCK / RATE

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

    def row(self, what, value, unit, floor=None, target=None, peer=None):
        ratio = value / floor if floor else None
        ok = True
        if target is not None and ratio is not None:
            ok = ratio <= target
        if peer is not None:
            ok = ok and value < peer
        self.rows.append((what, value, unit, floor, ratio, target, peer, ok))

    def stream_ports(self):
        """JACK ports of the measured program's streams, not the marker's."""
        return [p for p in self.jack.client_ports() if not p.startswith("orvane-bench:")]

    # --- the programs -------------------------------------------------------
    def orvane(self):
        program = Program(self.x, self.build / "orvane", ASOUNDRC, cwd=ROOT / "assets",
                          jack=self.jack)
        return program, program.window()

    def marker(self):
        client = subprocess.Popen([self.build / "bench" / "marker-client"], env=self.env,
                                  stdout=subprocess.PIPE, text=True)
        assert client.stdout.readline().strip() == "ready"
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
    def passthrough_cpu_memory_and_delay(self):
        marker = self.marker()
        program, window = self.orvane()
        program.press_button(window)
        wait_for(self.stream_ports, "orvane's stream")
        cpu = self.measure_cpu([program.process.pid])
        rss = peak_rss_kib(program.process.pid)
        program.request_close(window)
        program.wait()
        program.close()
        delay = self.marker_result(marker)

        marker = self.marker()
        floor = subprocess.Popen([self.build / "bench" / "floor-passthrough", "3600"],
                                 env=self.env, stdout=subprocess.PIPE, text=True)
        wait_for(self.stream_ports, "the floor's stream")
        floor_cpu = self.measure_cpu([floor.pid])
        floor.terminate()
        floor_counts = floor.communicate(timeout=10)[0].split()
        floor_delay = self.marker_result(marker)

        marker = self.marker()
        audio = ["-q", "-D", "peer", "-f", "S16_LE", "-c", "2", "-r", str(RATE),
                 f"--period-size={BLOCK}", "-t", "raw"]
        record = subprocess.Popen(["arecord", *audio], env=self.env, stdout=subprocess.PIPE)
        play = subprocess.Popen(["aplay", *audio], env=self.env, stdin=record.stdout)
        record.stdout.close()
        wait_for(lambda: len(self.stream_ports()) >= 4, "the peer's streams")
        peer_cpu = self.measure_cpu([record.pid, play.pid])
        record.terminate()
        play.terminate()
        record.wait()
        play.wait()
        self.marker_result(marker)

        self.row("CPU while passing through", 100 * cpu, "% of a core", 100 * floor_cpu,
                 1.10, 100 * peer_cpu)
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
            while True:
                event = display.next_event()
                if event.type == X.MapNotify and event.window.get_wm_name():
                    elapsed = time.monotonic() - started
                    break
            time.sleep(0.5)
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
            wait_for(self.stream_ports, "the stream")
            time.sleep(0.3)
            before = len(program.stdout_lines())
            pressed = time.monotonic()
            program.press_button(window)
            wait_for(lambda: program.stdout_lines()[before:] == ["stop"], "stop")
            delays.append((time.monotonic() - pressed) / BLOCK_SECONDS)
            wait_for(lambda: not self.stream_ports(), "the stream to close")
        program.request_close(window)
        program.wait()
        program.close()
        self.marker_result(marker)
        self.row("Stop delay, median (press to \"stop\")", statistics.median(delays), "blocks",
                 target=None)
        self.rows[-1] = self.rows[-1][:5] + (1.2, None, statistics.median(delays) <= 1.2)
        self.row("Stop delay, maximum", max(delays), "blocks")

    def run(self):
        rss, delay, floor_delay, floor_counts = self.passthrough_cpu_memory_and_delay()
        window_rss = self.startup_and_window_memory()
        self.stop_delay()
        self.row("Peak memory while passing through", rss / 1024, "MiB", window_rss / 1024, 1.15)
        self.row("Pass-through delay, median", delay.get("median", -1) / BLOCK, "blocks",
                 floor_delay.get("median", -1) / BLOCK)
        self.row("Pass-through delay, min to max",
                 delay.get("max", -1) / BLOCK - delay.get("min", -1) / BLOCK, "blocks")
        self.row("Clicks heard through orvane", delay.get("heard", 0), "of " +
                 str(delay.get("clicks", 0)))
        self.row("Floor's overflows and underflows",
                 int(floor_counts[1]) + int(floor_counts[3]) if len(floor_counts) == 4 else -1,
                 "")

    def report(self):
        print(f"{'figure':42} {'orvane':>10} {'unit':14} {'floor':>9} {'ratio':>7} "
              f"{'target':>7}  {'peer':>7}  result")
        for what, value, unit, floor, ratio, target, peer, ok in self.rows:
            fmt = lambda v, spec: format(v, spec) if v is not None else ""  # noqa: E731
            print(f"{what:42} {value:10.2f} {unit:14} {fmt(floor, '9.2f'):>9} "
                  f"{fmt(ratio, '7.2f'):>7} {fmt(target, '7.2f'):>7}  {fmt(peer, '7.2f'):>7}  "
                  f"{'' if target is None and peer is None else ('ok' if ok else 'MISSED')}")
        return all(row[-1] for row in self.rows)


def main():
    build = sys.argv[1]
    short = "--short" in sys.argv
    bench = Bench(build, short)
    try:
        bench.run()
    finally:
        bench.close()
    met = bench.report()
    if short:
        print("short run: figures not checked against targets")
        return 0
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
