"""The whole program as a screen reader meets it on Linux: through AT-SPI,
on an accessibility bus switched on as a reader switches it on."""

import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
import atspi  # noqa: E402
from xprogram import (  # noqa: E402
    JACK_CONVERTING_DEFAULT_DEVICE, Program, XTestCase, jack_capture_pcm, wait_for)

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])


# More entries than the list shows at once, each of its own channel count.
ASOUNDRC = JACK_CONVERTING_DEFAULT_DEVICE + "".join(
    jack_capture_pcm(f"Mic {ports}", ports) for ports in (1, 3, 4, 5, 6, 7))


class AccessibilityTest(XTestCase):
    jack_capture = 8

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bus = atspi.AccessibilityBus(cls.x)
        cls.pyatspi = cls.bus.pyatspi

    @classmethod
    def tearDownClass(cls):
        cls.bus.close()
        super().tearDownClass()

    def start(self):
        program = Program(self.x, ORVANE, ASOUNDRC, cwd=ICON.parent, jack=self.jack,
                          extra_env=self.bus.env())
        self.addCleanup(program.close)
        window = program.window()
        application = self.bus.application("orvane")
        self.assertEqual(application.childCount, 1)
        return program, window, application[0]

    def role(self, accessible):
        return accessible.getRole()

    def act(self, accessible, name):
        actions = accessible.queryAction()
        names = [actions.getName(i) for i in range(actions.nActions)]
        self.assertIn(name, names)
        actions.doAction(names.index(name))

    def test_a_window_with_a_combo_box_of_the_entries_and_a_button_that_presses(self):
        pyatspi = self.pyatspi
        program, window, frame = self.start()
        # A screen reader announces a frame as a window, by its name.
        self.assertEqual(self.role(frame), pyatspi.ROLE_FRAME)
        self.assertEqual(frame.name, "orvane")
        self.assertEqual([self.role(c) for c in frame],
                         [pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_PUSH_BUTTON])
        combo, button = frame[0], frame[1]
        self.assertEqual(button.name, "start/stop")
        # The combo box is read by its selected entry; its list holds every
        # entry, readable whether or not it is open.
        (items,) = list(combo)
        self.assertEqual(self.role(items), pyatspi.ROLE_LIST)
        entries = [item.name for item in items]
        self.assertTrue(all(self.role(item) == pyatspi.ROLE_LIST_ITEM for item in items))
        self.assertGreater(len(entries), 5)
        self.assertEqual(combo.name, entries[0])

        # The last entry picked, the reader hears it; the button's Press
        # action starts with it, and the program's own comparison of names
        # walks the list in the reader's order.
        program.select_item(window, 40)
        wait_for(lambda: combo.name == entries[-1], "the combo box to read the last entry")
        self.act(button, "Press")
        lines = program.wait_for_lines(lambda ls: ls[-1:] and ls[-1].startswith("start "),
                                       "the start line")
        self.assertEqual([l.removeprefix("  compare: ") for l in lines
                          if l.startswith("  compare: ")], entries)
        self.act(button, "Press")
        program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")
        print("read as: " + " > ".join(
            [f"{frame.getRoleName()} {frame.name!r}", f"{combo.getRoleName()} {combo.name!r}",
             f"{items.getRoleName()} of {len(entries)} {entries!r}",
             f"{button.getRoleName()} {button.name!r}"]), file=sys.stderr)

        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.stderr(), "")

    def test_tab_takes_the_focus_from_the_list_to_the_button_and_back(self):
        focused = self.pyatspi.STATE_FOCUSED
        program, window, frame = self.start()
        combo, button = frame[0], frame[1]
        program.xdotool("windowfocus", "--sync", str(window.id))
        wait_for(lambda: combo.getState().contains(focused), "the list to take the focus")
        for key, now, before in (("Tab", button, combo), ("Tab", combo, button),
                                 ("shift+Tab", button, combo)):
            program.xdotool("key", key)
            wait_for(lambda: now.getState().contains(focused), f"the focus after {key}")
            self.assertFalse(before.getState().contains(focused))
        program.request_close(window)
        self.assertEqual(program.wait(), 0)


if __name__ == "__main__":
    reason = atspi.missing()
    if reason:
        outcome.skip_script(Path(__file__).stem, reason)
    outcome.main()
