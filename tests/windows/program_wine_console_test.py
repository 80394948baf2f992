"""orvane.exe run from a console the user already has (cmd, under Wine, on a
terminal of the test's own): the console's code page is the user's again
once orvane has ended, however it ended."""

import os
import re
import shutil
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine import LONG, WinePrefix, windows_path  # noqa: E402
from xprogram import Program, ProgramRun, XTestCase, wait_for  # noqa: E402

ORVANE_EXE = Path(os.environ["ORVANE_WINDOWS_EXECUTABLE"])
CODE_PAGE_EXE = Path(os.environ["ORVANE_WINDOWS_CONSOLE_CODE_PAGE"])
EVENT_PROBE_EXE = Path(os.environ["ORVANE_WINDOWS_CONSOLE_EVENT_PROBE"])
# Windows' status for a process ended by a console event, which orvane keeps.
STATUS_CONTROL_C_EXIT = 0xC000013A
ICON = Path(os.environ["ORVANE_ICON"])
# Wine's terminal draws a space as a cursor movement, so none is looked for.
CODE_PAGE = re.compile(r"output\s*code\s*page\s*(\d+)")
EVENT_REPORT = re.compile(r"event\s*(\w+)\s*status\s*(\d+)\s*code\s*page\s*(\d+)")


class WineConsoleTest(XTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.data = tempfile.TemporaryDirectory(prefix="orvane-wine-console-")
        cls.wine = WinePrefix(cls.data.name)

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()
        cls.data.cleanup()
        super().tearDownClass()

    def in_console(self, line):
        """What `line` run in a console of its own wrote, without the
        terminal's escapes. Not through cmd: a Ctrl+C to the whole console
        ends cmd under Wine, which then takes the console with it."""
        command = ["script", "-qfec", f"{shutil.which('wine')} {line}", "/dev/null"]
        run = ProgramRun()
        self.addCleanup(run.close)
        run.launch(command, {**os.environ, **self.wine.program_env()}, cwd=ICON.parent)
        self.assertEqual(run.wait(LONG), 0)
        # The terminal's escapes stand between the characters of a line.
        return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\r", "",
                      run.stdout_path.read_bytes().decode("utf-8", "replace"))

    def test_each_console_event_ends_it_at_once_with_the_console_code_page_given_back(self):
        # At once: by TerminateProcess, as the window's close, so no DLL's
        # detach code runs; and so whatever the console's code page was,
        # UTF-8 already included.
        events = [(event, "932") for event in ("c", "break", "close", "logoff", "shutdown")]
        for event, page in events + [("c", "65001")]:
            with self.subTest(event=event, code_page=page):
                text = self.in_console(f"{EVENT_PROBE_EXE} {event} {page}")
                found = EVENT_REPORT.search(text)
                self.assertIsNotNone(found, text)
                self.assertEqual(found.group(1), event)
                self.assertEqual(int(found.group(2)), STATUS_CONTROL_C_EXIT)
                self.assertEqual(found.group(3), page)
                self.assertNotIn("detachcoderan", re.sub(r"\s", "", text))

    def test_closing_gives_the_console_its_code_page_back(self):
        # Wine gives a program a console only on a terminal; `script` makes
        # one. cmd sets the Japanese code page and runs orvane between two
        # looks at the console's output code page.
        probe = windows_path(CODE_PAGE_EXE)
        line = f"chcp 932 & {probe} & {windows_path(ORVANE_EXE)} & {probe}"
        command = ["script", "-qfec", f"{shutil.which('wine')} cmd /c '{line}'", "/dev/null"]
        program = Program(self.x, command, cwd=ICON.parent, extra_env=self.wine.program_env())
        self.addCleanup(program.close)
        window = wait_for(program.window, "the orvane window", limit=LONG)
        program.request_close(window)
        self.assertEqual(program.wait(LONG), 0)
        # The terminal's escapes stand between the characters of a line.
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\r", "", program.stdout_path.read_bytes().decode(
            "utf-8", "replace"))
        pages = CODE_PAGE.findall(text)
        self.assertEqual(pages, ["932", "932"])


if __name__ == "__main__":
    outcome.main()
