"""ThreadSanitizer's suppressions (tsan.supp) against the race they must never
hide: a plain variable written on the window's thread, inside Qt's event loop,
and by a thread of the program's own, as orvane's window and its worker would.
The probe runs on a real X server, on Qt's xcb plugin, as orvane does; the
race is reported, and Qt's own threads add nothing to a probe with none."""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from xprogram import DEADLINE, XTestCase  # noqa: E402

PROBE = Path(os.environ["ORVANE_RACE_PROBE"])
SUPPRESSIONS = Path(os.environ["ORVANE_TSAN_SUPPRESSIONS"])
RACE_EXIT = 66

# (mode, whether the two writes race)
CASES = (("from_main", True), ("from_handler", True), ("ordered", False))


class EventLoopRace(XTestCase):
    maxDiff = None  # a report is told whole

    def run_probe(self, mode):
        """The probe's exit status and its sanitizer reports."""
        with tempfile.TemporaryDirectory(prefix="orvane-race-probe-") as home:
            runtime = Path(home) / "runtime"
            runtime.mkdir(mode=0o700)
            # The suite's options, then the ones this test rests on.
            options = (f"{os.environ.get('TSAN_OPTIONS', '')}:halt_on_error=1:"
                       f"exitcode={RACE_EXIT}:suppressions={SUPPRESSIONS}:log_path={home}/tsan")
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                   "DISPLAY": self.x.name, "XDG_RUNTIME_DIR": str(runtime), "LANG": "C.UTF-8",
                   "TSAN_OPTIONS": options}
            run = subprocess.run([str(PROBE), mode], env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, errors="replace",
                                 timeout=6 * DEADLINE)
            reports = [p.read_text(errors="replace") for p in sorted(Path(home).glob("tsan*"))]
            return run.returncode, reports, run.stderr

    def test_a_race_with_the_event_loop_is_reported_and_qt_reports_nothing(self):
        for mode, races in CASES:
            with self.subTest(mode):
                status, reports, stderr = self.run_probe(mode)
                text = "\n".join(reports)
                if not races:
                    self.assertEqual(text, "", "reports where nothing of the probe's races")
                    self.assertEqual(status, 0, stderr)
                    continue
                self.assertEqual(status, RACE_EXIT, f"the race was not reported:\n{text}{stderr}")
                self.assertEqual(text.count("WARNING: ThreadSanitizer:"), 1, text)
                self.assertIn("WARNING: ThreadSanitizer: data race", text)
                # The report is the probe's race, both sides of it.
                self.assertIn("write_from_thread", text)
                self.assertIn("write_from_timer_handler", text)


if __name__ == "__main__":
    outcome.main()
