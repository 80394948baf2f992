"""orvane.exe run from a console the user already has (cmd, under Wine, on a
terminal of the test's own): the console's code page is the user's again
once orvane has ended, however it ended; and each event Windows raises to
end a program with a window and a console ends it at once."""

import os
import re
import shlex
import shutil
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine import LONG, NO_RANDOMISATION, WinePrefix, windows_path  # noqa: E402
from xprogram import Program, ProgramRun, XTestCase, wait_for  # noqa: E402

ORVANE_EXE = Path(os.environ["ORVANE_WINDOWS_EXECUTABLE"])
CODE_PAGE_EXE = Path(os.environ["ORVANE_WINDOWS_CONSOLE_CODE_PAGE"])
EVENT_PROBE_EXE = Path(os.environ["ORVANE_WINDOWS_CONSOLE_EVENT_PROBE"])
EVENT_LAUNCHER_EXE = Path(os.environ["ORVANE_WINDOWS_CONSOLE_EVENT_LAUNCHER"])
# Windows' status for a process ended by a console event, which orvane keeps.
STATUS_CONTROL_C_EXIT = 0xC000013A
ICON = Path(os.environ["ORVANE_ICON"])
# Wine's terminal draws a space as a cursor movement, so none is looked for.
CODE_PAGE = re.compile(r"output\s*code\s*page\s*(\d+)")
EVENT_REPORT = re.compile(r"event\s*([\w-]+)\s*status\s*(\d+)\s*code\s*page\s*(\d+)")
QUERY_ANSWER = re.compile(r"query\s*answered\s*(-?\d+)")
NOT_RAISED = re.compile(r"could\s*not\s*be\s*raised:\s*error\s*\d+")



def wine_command():
    """Wine as a shell line starts it, as every Wine program here starts."""
    return shlex.join([*NO_RANDOMISATION, shutil.which("wine")])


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

    def in_console(self, line, display=False, keys=None):
        """What `line` run in a console of its own wrote, without the
        terminal's escapes; on the test's X server with `display`; `keys`
        typed at the terminal once it has written "ready for the keyboard".
        Not through cmd: a Ctrl+C to the whole console ends cmd under Wine,
        which then takes the console with it; and no shell stays between:
        the terminal's Ctrl+C interrupts it too."""
        command = ["script", "-qfec", f"exec {wine_command()} {line}", "/dev/null"]
        if display:
            run = Program(self.x, command, cwd=ICON.parent, extra_env=self.wine.program_env(),
                          stdin_pipe=keys is not None)
        else:
            run = ProgramRun()
            run.launch(command, {**os.environ, **self.wine.program_env()}, cwd=ICON.parent)
        self.addCleanup(run.close)

        def text():
            # The terminal's escapes stand between the characters of a line.
            return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\r", "",
                          run.stdout_path.read_bytes().decode("utf-8", "replace"))
        if keys is not None:
            wait_for(lambda: "readyforthekeyboard" in re.sub(r"\s", "", text())
                     or run.process.poll() is not None, "the launcher ready", limit=LONG)
            if run.process.poll() is None:  # else the status below tells, with the text
                run.process.stdin.write(keys)
                run.process.stdin.flush()
        status = run.wait(LONG)
        self.assertEqual(status, 0, f"{text()}\nthe terminal's stderr:\n{run.stderr()}")
        return text()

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

    def test_each_event_windows_raises_ends_orvane_at_once_with_the_code_page_given_back(self):
        # The shipped orvane.exe, its window shown (and so user32 loaded,
        # which changes what Windows tells it), on a console whose code page
        # is the Japanese one; console_event_detach.dll in it tells whether
        # any DLL's detach code ran. Ctrl+C, Ctrl+Break and closing the
        # console come through the console's handler; logoff, shutdown and
        # the Restart Manager's close, as end-session messages to the window
        # (tests/windows/console_event_launcher.cpp tells how each is raised).
        cases = [("keyboard", STATUS_CONTROL_C_EXIT),  # Ctrl+C typed at the terminal
                 ("ctrl-c", STATUS_CONTROL_C_EXIT), ("ctrl-break", STATUS_CONTROL_C_EXIT),
                 ("thread-break", STATUS_CONTROL_C_EXIT), ("thread-close", STATUS_CONTROL_C_EXIT),
                 ("logoff", STATUS_CONTROL_C_EXIT), ("shutdown", STATUS_CONTROL_C_EXIT),
                 ("closeapp", STATUS_CONTROL_C_EXIT),
                 # Called off: orvane stays, and its window's close ends it as ever.
                 ("cancelled", 0)]
        for event, status in cases:
            with self.subTest(event=event):
                # The launcher's lines come in a file too: the console's
                # part is what orvane and the probe in it wrote.
                report = Path(self.data.name) / f"{event}.report"
                line = (f"{EVENT_LAUNCHER_EXE} '{windows_path(ORVANE_EXE)}' {event} 932 "
                        f"'{windows_path(report)}'")
                text = self.in_console(line, display=True,
                                       keys=b"\x03" if event == "keyboard" else None)
                told = report.read_text(errors="replace") if report.exists() else ""
                seen = f"launcher's report:\n{told}\nconsole:\n{text}"
                if event == "ctrl-break" and NOT_RAISED.search(told):
                    # Wine 8's server raises no console event but Ctrl+C
                    # (server/console.c, propagate_console_signal): what holds
                    # here is Wine's refusal, and orvane still running; the
                    # thread-break case delivers Ctrl+Break as the console does.
                    print(f"Wine raises no Ctrl+Break for a process group: "
                          f"{NOT_RAISED.search(told)[0]}", file=sys.stderr)
                    self.assertIn("error 6", NOT_RAISED.search(told)[0], seen)
                    continue
                found = EVENT_REPORT.search(told)
                self.assertIsNotNone(found, seen)
                self.assertEqual((found.group(1), int(found.group(2)), found.group(3)),
                                 (event, status, "932"), seen)
                if event in ("logoff", "shutdown", "closeapp", "cancelled"):
                    # orvane has nothing unsaved: it never holds a session's end back.
                    self.assertEqual(QUERY_ANSWER.findall(told), ["1"], seen)
                squeezed = re.sub(r"\s", "", text)
                self.assertIn("detachprobeloaded", squeezed, seen)
                self.assertNotIn("detachcoderan", squeezed, seen)

    def test_closing_gives_the_console_its_code_page_back(self):
        # Wine gives a program a console only on a terminal; `script` makes
        # one. cmd sets the Japanese code page and runs orvane between two
        # looks at the console's output code page.
        probe = windows_path(CODE_PAGE_EXE)
        line = f"chcp 932 & {probe} & {windows_path(ORVANE_EXE)} & {probe}"
        command = ["script", "-qfec", f"{wine_command()} cmd /c '{line}'", "/dev/null"]
        program = Program(self.x, command, cwd=ICON.parent, extra_env=self.wine.program_env())
        self.addCleanup(program.close)
        window = wait_for(program.window, "the orvane window", limit=LONG)
        program.request_close(window)
        self.assertEqual(program.wait(LONG), 0, program.ended())
        # The terminal's escapes stand between the characters of a line.
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\r", "", program.stdout_path.read_bytes().decode(
            "utf-8", "replace"))
        pages = CODE_PAGE.findall(text)
        self.assertEqual(pages, ["932", "932"])


if __name__ == "__main__":
    outcome.main()
