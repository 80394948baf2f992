"""The whole program in a real Wayland compositor (sway, headless), with Qt
choosing its Wayland platform itself: the view, the list and the button from
the keyboard, sound through a PulseAudio server, and the close request."""

import os
import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from sound_server import SINE_WHOLE_BREAKS_PER_SECOND, PulseServer, pass_sine  # noqa: E402
from wayland import AS_UNPRIVILEGED, Sway, WaylandProgram  # noqa: E402
from xprogram import JackServer, file_pcm, wait_for  # noqa: E402

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
# ALSA's default reaches the PulseAudio server; with the JACK server running,
# ALSA's "jack" pcm is the first entry, 2 channels at 48000 Hz, the server's
# own format.
ASOUNDRC = 'pcm.!default {\n  type pulse\n}\nctl.!default {\n  type pulse\n}\n'
# wtype's virtual keyboard is new on each run; its keymap must reach the
# client before the first key does, which the lead of 300 ms allows for.
LEAD = ["-s", "300"]


@unittest.skipUnless(os.geteuid() == 0, "sway runs as an unprivileged user, which takes root")
class WaylandProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sway = Sway()

    @classmethod
    def tearDownClass(cls):
        cls.sway.close()

    def start(self, **options):
        program = WaylandProgram(self.sway, ORVANE, ICON, **options)
        self.addCleanup(program.close)
        return program, program.view()

    def test_view_floats_at_a_fixed_size_with_its_app_id_and_closes_at_once(self):
        # The app_id is the desktop file's name, not the binary's.
        program, view = self.start(name="orvane-0.9-test",
                                   asoundrc=file_pcm("Line In", "/dev/zero"))
        self.assertEqual(view["name"], "orvane")
        self.assertEqual(view["app_id"], "orvane")
        self.assertEqual(view["shell"], "xdg_shell")
        self.assertEqual(view["type"], "floating_con")
        size = (view["geometry"]["width"], view["geometry"]["height"])
        # sway asks the client for the new size while it runs the command;
        # the client answers with the window geometry it sets before it
        # acknowledges that configure (the only client here is orvane).
        before = len(self.sway.protocol())
        self.sway.swaymsg(f"[pid={program.process.pid}]", "resize", "set", "700", "300")
        asked = re.findall(r"-> xdg_surface@(\d+)\.configure\((\d+)\)",
                           self.sway.protocol()[before:])
        self.assertTrue(asked, "sway asked the client for no new size")
        surface, serial = asked[-1]
        acknowledged = f"xdg_surface@{surface}.ack_configure({serial})"

        def answer():
            said = self.sway.protocol()[before:]
            return said[:said.index(acknowledged)] if acknowledged in said else None
        set_sizes = re.findall(rf"xdg_surface@{surface}\.set_window_geometry\(-?\d+, -?\d+, "
                               r"(\d+), (\d+)\)", wait_for(answer, "the client's answer"))
        self.assertLessEqual({tuple(map(int, s)) for s in set_sizes}, {size})
        after = program.view()
        self.assertEqual((after["geometry"]["width"], after["geometry"]["height"]), size)

        sent = program.request_close()
        self.assertEqual(program.wait(), 0)
        print(f"view {size[0]}x{size[1]}, ended {(time.monotonic() - sent) * 1000:.0f} ms "
              "after the close request", file=sys.stderr)
        self.assertEqual(program.stderr(), "")
        self.assertEqual(program.stdout_lines(), [])

    def test_keyboard_opens_the_list_and_presses_and_the_sine_passes_through(self):
        server = PulseServer()
        self.addCleanup(server.close)
        os.chmod(server.path, 0o755)  # its socket, for the unprivileged client
        jack = JackServer(capture=2, runner=AS_UNPRIVILEGED)
        self.addCleanup(jack.close)
        program, _ = self.start(asoundrc=ASOUNDRC, extra_env={
            **server.client_env(), "JACK_DEFAULT_SERVER": jack.name,
            "JACK_NO_START_SERVER": "1"})

        def start():
            # The list opens as a popup that takes the keys until it closes;
            # then the button has the focus and the space bar presses it.
            self.sway.type(*LEAD, "-k", "F4", "-s", "1500", "-k", "Escape", "-k", "Tab", "-k",
                           "space")
            program.wait_for_lines(lambda ls: ls[-1:] == ["start jack   2  48000"],
                                   "the start line")

        def stop():
            self.sway.type(*LEAD, "-k", "space")
            program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")

        breaks, seconds = pass_sine(server, start, stop, 4)
        self.assertGreater(seconds, 2.5)
        # The sine came through; how often it breaks is the benchmark's to tell.
        self.assertLessEqual(breaks, SINE_WHOLE_BREAKS_PER_SECOND * seconds)

        # Back to the list, one entry down, picked; the press starts with it.
        before = len(program.stdout_lines())
        self.sway.type(*LEAD, "-M", "shift", "-k", "Tab", "-m", "shift", "-k", "F4", "-s", "1500",
                       "-k", "Down", "-k", "Return", "-k", "Tab", "-k", "space")
        lines = program.wait_for_lines(
            lambda ls: any(line.startswith("start ") for line in ls[before:]), "the second start")
        # The lookup compares the list's names in order up to the picked one.
        picked = lines[before + 2].removeprefix("  compare: ")
        self.assertEqual(lines[before:before + 4], [f"DEBUG name repr: '{picked}'",
                                                    "  compare: jack", f"  compare: {picked}",
                                                    "  HIT"])
        self.sway.type(*LEAD, "-k", "space")
        program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the second stop line")

        program.request_close()
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.stderr(), "")


if __name__ == "__main__":
    outcome.main()
