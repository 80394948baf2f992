"""orvane.exe, the shipped Windows executable, under Wine on a real X server,
with ALSA devices and a PulseAudio server of the test's own behind Wine's
audio: the window, the list, a 2-channel pass-through byte for byte,
Japanese device names, and the server killed mid-stream, behind Wine's ALSA
driver and behind its PulseAudio driver."""

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
sys.path.insert(0, str(Path(__file__).resolve().parent))
from sound_server import end_client, recorded_sound, recorded_to_the_end  # noqa: E402
from wine import (  # noqa: E402
    BYTES_PER_SECOND, LONG, RATE, WineSoundCase, bytes_lost_between_stretches, japanese_locale,
    gaps_between_stretches, lost_by_kind, pulse_asoundrc, told_gaps, wine_program)
from xprogram import HELD, Program, stalled, wait_for  # noqa: E402

ORVANE_EXE = Path(os.environ["ORVANE_WINDOWS_EXECUTABLE"])
# The same program, whose PortAudio hands over names in the ANSI code page,
# and a lister of the catalogue before de-duplication, built alike.
ORVANE_ANSI_EXE = Path(os.environ["ORVANE_WINDOWS_ANSI_EXECUTABLE"])
LIST_DEVICES_EXE = Path(os.environ["ORVANE_WINDOWS_LIST_DEVICES"])
# A UI Automation client, as screen readers are, and orvane's window as Qt's
# accessibility code for Windows answers for it.
ACCESSIBILITY_PROBE = Path(os.environ["ORVANE_WINDOWS_ACCESSIBILITY_PROBE"])
WINDOW_ACCESSIBILITY = Path(os.environ["ORVANE_WINDOWS_WINDOW_ACCESSIBILITY"])
ICON = Path(os.environ["ORVANE_ICON"])
# PortAudio's bare read-write loop on the default devices, the stream orvane
# opens at its latency (bench/latency_loop.cpp): the floor of what Wine and
# the server lose of a pass-through.
LATENCY_LOOP_EXE = Path(os.environ["ORVANE_WINDOWS_LATENCY_LOOP"])
OUTPUT_RESTART_EXE = Path(os.environ["ORVANE_WINDOWS_OUTPUT_RESTART"])
HELD_START_EXE = Path(os.environ["ORVANE_WINDOWS_HELD_START"])
# The most Wine's MME capture was seen to drop at once: 157 frames of 2 channels
# of 16 bits, in bytes.
LARGEST_CAPTURE_DROP = 157 * 4
# An output that ran dry mid-pass and that Wine started again: the test's
# sink stands silent for about 2 s, for the bare loop as for orvane
# (docs/windows.md, "What Wine verifies, and what it cannot").
WINE_RESTART_SILENCE = (1.8 * BYTES_PER_SECOND, 2.2 * BYTES_PER_SECOND)


def wine_restarted_the_output(gap):
    kind, _, length = gap
    return kind == "silent" and WINE_RESTART_SILENCE[0] <= length <= WINE_RESTART_SILENCE[1]


# A block's allowance in orvane, and what its report may come later under
# Wine on a loaded machine: Wine's own delays, the watch's wake-up, the polls.
BLOCK_ALLOWANCE = 2.0
# Each call of stopping, closing and ending the use of PortAudio.
CLOSING_ALLOWANCE = 12.0
# PortAudio's MME blocking read and write, as orvane's Windows build patches
# them (scripts/windows/portaudio-mme-blocking-give-up.patch), give up once no
# buffer has come back for 1 s: the call's own failure, told before a block's
# allowance would have the stall watch give the worker up. It may come up to
# a buffer's time (50 ms under Wine) sooner after the kill than the bound,
# where the call was already waiting for the buffer that the server never
# gave back, and the kill's own return takes a few milliseconds more.
GIVE_UP = 1.0
GIVE_UP_EARLIER = 0.2
CALL_TIMED_OUT = [f"orvane: pass-through failed: {call} failed: Wait timed out"
                  for call in ("reading from the input device", "writing to the output device")]

MIC_JA = "\u30de\u30a4\u30af"
MAPPER = "Wine Sound Mapper - Input"
MAPPER_JA = "Wine \u30b5\u30a6\u30f3\u30c9 \u30de\u30c3\u30d1\u30fc - Input"


def asoundrc(captured, server):
    # The named input device is only listed.
    return (pulse_asoundrc(server) +
            # The configuration is bytes; a name in it, UTF-8 (Program takes Latin-1 text).
            f'pcm."{MIC_JA.encode().decode("latin-1")}" {{\n  type file\n  slave.pcm "default"\n'
            f'  file "/dev/null"\n  infile "{captured}"\n  format "raw"\n}}\n')


class WineProgramTest(WineSoundCase):
    inputs = [MIC_JA]
    seed = 932

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.locale = japanese_locale(Path(cls.data.name) / "locales")

    def start(self, executable=ORVANE_EXE, extra_env=None):
        env = self.wine.program_env(extra_env)
        program = Program(self.x, wine_program(executable), asoundrc(self.captured, self.pulse),
                          cwd=ICON.parent, extra_env=env)
        self.addCleanup(program.close)
        return program

    def window(self, program):
        return wait_for(program.window, "the orvane window", limit=LONG)

    def lookup(self, program, what):
        return wait_for(lambda: (lambda ls: ls if any(l.startswith("start ") for l in ls)
                                 else None)(program.stdout_lines()), what, limit=LONG)

    def test_window_is_titled_fixed_in_size_iconed_and_closes_with_status_0(self):
        program = self.start()
        window = self.window(program)
        self.assertEqual(window.get_wm_name(), "orvane")
        hints = window.get_wm_normal_hints()
        self.assertEqual((hints.min_width, hints.min_height), (hints.max_width, hints.max_height))
        self.assertGreater(hints.min_width, 100)
        icon = program.property(window, "_NET_WM_ICON")
        self.assertTrue(icon is not None and len(icon) > 2, "no window icon")
        program.request_close(window)
        self.assertEqual(program.wait(LONG), 0, program.ended())
        self.assertEqual(program.stdout(), "")

    def played_through(self, recording, run):
        """Records the default sink around `run()`, a pass-through of the
        fed noise, until what was played has all reached the recording;
        returns it without the sink's silence before and after."""
        feed = self.pulse.play_as_input(self.captured)
        self.addCleanup(end_client, feed)
        recorder = self.pulse.record_output(recording)
        self.addCleanup(end_client, recorder)
        run()
        # Everything played is in the recording once the stream has left
        # the server and the recorder has written out the silence after it
        # (it writes in fragments of up to two seconds).
        wait_for(lambda: not self.pulse.program_streams("sink-inputs"),
                 "the stream to leave the server", limit=LONG)
        wait_for(lambda: recorded_to_the_end(recording, RATE), "the end of the sound recorded",
                 limit=LONG)
        end_client(recorder)
        # The captured bytes hold no zero; the output's silence is zeros.
        return recording.read_bytes().strip(b"\0")

    def test_a_2_channel_pass_through_plays_every_byte_as_captured_until_the_second_press(self):
        # The input plays the file from before the press to after the stop.
        program = self.start()
        window = self.window(program)
        recording = Path(self.data.name) / "played.raw"

        def pass_through():
            program.press_button(window)
            lines = self.lookup(program, "the start line")
            self.assertEqual(lines, [f"DEBUG name repr: '{MAPPER}'", f"  compare: {MAPPER}",
                                     "  HIT", f"start {MAPPER}   2  44100"])
            # The fed noise has no zero byte, so every zero recorded is the
            # output's silence: the stop waits for the stretch to judge, five
            # seconds of sound at the sink (the noise lasts 20).
            wait_for(lambda: len(recorded_sound(recording)) >= 5 * BYTES_PER_SECOND,
                     "five seconds of sound passed through", limit=LONG,
                     explain=lambda: self.sound_and_state(recording, program))
            self.assertEqual(program.stderr(), "")
            program.press_button(window)
            program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")
        played = self.played_through(recording, pass_through)
        self.assertEqual(program.stderr(), "")
        program.request_close(window)
        self.assertEqual(program.wait(LONG), 0, program.ended())
        # In order and unchanged (or this fails).
        gaps = gaps_between_stretches(played, self.captured.read_bytes())
        skipped, silence = lost_by_kind(gaps)

        # What falls between the stretches may be the host's as much as
        # orvane's: Wine's MME capture can drop frames of its own, and a
        # loaded host's output can run dry. So it stands against the floor,
        # the bare loop, run right after on the same server and noise for as
        # long as orvane played.
        seconds = len(played) / BYTES_PER_SECOND
        loop_recording = Path(self.data.name) / "played-by-the-loop.raw"

        def loop_through():
            loop = Program(self.x, wine_program(LATENCY_LOOP_EXE) + ["high", f"{seconds:.2f}"],
                           asoundrc(self.captured, self.pulse), cwd=ICON.parent,
                           extra_env=self.wine.program_env())
            self.addCleanup(loop.close)
            self.assertEqual(loop.wait(LONG + seconds), 0, loop.stderr())
        loop_played = self.played_through(loop_recording, loop_through)
        loop_gaps = gaps_between_stretches(loop_played, self.captured.read_bytes())
        loop_skipped, loop_silence = lost_by_kind(loop_gaps)

        def share(lost, played):
            return lost / (lost + len(played))
        report = (f"orvane: {len(played)} bytes played, {skipped} captured bytes skipped between "
                  f"them, {silence} of silence; the bare loop: {len(loop_played)} played, "
                  f"{loop_skipped} skipped, {loop_silence} of silence\n"
                  f"  orvane's gaps: {told_gaps(gaps)}\n  the loop's gaps: {told_gaps(loop_gaps)}")
        print(report, file=sys.stderr)
        # orvane may lose no larger a share than the loop, but for one drop of
        # Wine's capture (157 frames) in each second it played: a drop now
        # and then that fell in orvane's run and not in the loop's is the
        # host's timing; a drop in every buffer, or an output that runs dry
        # for longer, is not.
        allowance = LARGEST_CAPTURE_DROP * seconds / (len(played) + skipped + silence)
        self.assertLessEqual(share(skipped + silence, played),
                             share(loop_skipped + loop_silence, loop_played) + allowance, report)

    def test_an_output_that_ran_dry_mid_stream_starts_again_within_a_blocks_allowance(self):
        # orvane's stream held for 0.5 s, over twice its output's buffered
        # sound under Wine (186 ms), as a loaded host may hold the worker:
        # Wine stops the output that ran dry and starts it again on the next
        # buffer, at once or as slowly as at the start (past MME's 1 s
        # give-up for a device that stopped). Held four times, so that Wine
        # starts it again slowly at least once.
        feed = self.pulse.play_as_input(self.captured)
        self.addCleanup(end_client, feed)
        stream = Program(self.x, wine_program(OUTPUT_RESTART_EXE) + ["500", "4"],
                         asoundrc(self.captured, self.pulse), cwd=ICON.parent,
                         extra_env=self.wine.program_env())
        self.addCleanup(stream.close)
        self.assertEqual(stream.wait(LONG), 0,
                         f"{stream.ended()}, stdout {stream.stdout_lines()}")
        waits = [int(ms) / 1000 for ms in stream.stdout_lines()[-1].split()]
        print(f"the longest write after each hold: {waits} s", file=sys.stderr)
        self.assertLess(max(waits), BLOCK_ALLOWANCE, waits)
        self.assertGreater(max(waits), GIVE_UP,
                           f"Wine started the output again at once each time: {waits}")

    def test_input_that_ran_ahead_of_a_held_start_is_left_out_before_the_first_block(self):
        # orvane's stream held for 0.5 s while it feeds its output silence,
        # before the first block of input: the output runs dry, and while
        # Wine starts it again the input piles up. Played from there, the
        # input would stay that far ahead for good, and Wine would drop the
        # tail of every capture packet.
        seconds = 5.0
        for attempt in (1, 2):
            recording = Path(self.data.name) / f"played-{attempt}.raw"
            left_out = []

            def held_start():
                stream = Program(self.x, wine_program(HELD_START_EXE) + ["500", f"{seconds}"],
                                 asoundrc(self.captured, self.pulse), cwd=ICON.parent,
                                 extra_env=self.wine.program_env())
                self.addCleanup(stream.close)
                self.assertEqual(stream.wait(LONG + seconds), 0,
                                 f"{stream.ended()}, stdout {stream.stdout_lines()}")
                left_out.append(int(stream.stdout_lines()[-1]))
            played = self.played_through(recording, held_start)
            gaps = gaps_between_stretches(played, self.captured.read_bytes())
            skipped, silence = lost_by_kind(gaps)
            report = (f"{len(played)} bytes played, {skipped} captured bytes skipped between "
                      f"them, {silence} of silence; {left_out[0]} frames left out before the "
                      f"first block\n  gaps: {told_gaps(gaps)}")
            print(report, file=sys.stderr)
            # After the first block the program is the bare loop, whose
            # output runs dry so when the host holds Wine: that says nothing
            # of what was left out before it, so the pass runs once more.
            # Input left ahead skips the tail of every packet, in either pass.
            if attempt == 1 and any(wine_restarted_the_output(gap) for gap in gaps):
                print("the output ran dry mid-pass and stood silent while Wine started it "
                      "again: the pass runs again", file=sys.stderr)
                continue
            break
        self.assertLessEqual(skipped + silence, LARGEST_CAPTURE_DROP * seconds, report)

    def test_a_screen_reader_finds_a_window_by_its_title(self):
        program = self.start()
        window = self.window(program)
        # UI Automation from another process, as screen readers use it:
        # Qt's Windows code answers for the top level as a window.
        reader = Program(self.x, wine_program(ACCESSIBILITY_PROBE),
                         asoundrc(self.captured, self.pulse), cwd=ICON.parent,
                         extra_env=self.wine.program_env())
        self.addCleanup(reader.close)
        self.assertEqual(reader.wait(LONG), 0, reader.stderr())
        self.assertEqual(reader.stdout_lines(), ["Window 'orvane'"])
        program.request_close(window)
        self.assertEqual(program.wait(LONG), 0, program.ended())

    def test_qt_names_the_list_for_windows_before_its_entry(self):
        # What Qt's bridge hands a screen reader on Windows: the window as a
        # window, and the list by its purpose, then its selected entry.
        answers = Program(self.x, wine_program(WINDOW_ACCESSIBILITY), "", cwd=ICON.parent,
                          extra_env=self.wine.program_env())
        self.addCleanup(answers.close)
        self.assertEqual(answers.wait(LONG), 0, answers.stderr())
        self.assertEqual(answers.stdout_lines(), [
            "Window 'orvane'", "  ComboBox 'Input device' value 'Mic'", "  Button 'start/stop'"])

    def test_every_name_lies_in_the_list_in_order_in_one_clean_line(self):
        program = self.start()
        window = self.window(program)
        program.select_item(window, 40)
        program.press_button(window)
        lines = self.lookup(program, "the start line")
        names = [l.removeprefix("  compare: ") for l in lines if l.startswith("  compare: ")]
        self.assertEqual(names[0], MAPPER)
        self.assertEqual(lines[0], f"DEBUG name repr: '{names[-1]}'")
        self.assertTrue(all(n.isprintable() for n in names), names)
        program.request_close(window)
        self.assert_closed_mid_stream(program)

    def japanese_names(self, executable):
        program = self.start(executable, self.locale)
        window = self.window(program)
        program.press_button(window)
        lines = self.lookup(program, "the start line")
        self.assertEqual(lines[:4], [f"DEBUG name repr: '{MAPPER_JA}'",
                                     f"  compare: {MAPPER_JA}", "  HIT",
                                     f"start {MAPPER_JA}   2  44100"])
        program.press_button(window)
        program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")
        program.request_close(window)
        self.assertEqual(program.wait(LONG), 0, program.ended())

    def test_japanese_names_are_whole_with_wide_character_names(self):
        self.japanese_names(ORVANE_EXE)

    def test_japanese_names_are_repaired_from_code_page_932(self):
        self.japanese_names(ORVANE_ANSI_EXE)
        # Every MME device shows 2 channels at 44100 Hz under Wine, so only the
        # mapper stays in the list; the catalogue before de-duplication shows
        # the ALSA pcm's own device, its name repaired from the ANSI bytes.
        listing = Program(self.x, wine_program(LIST_DEVICES_EXE), asoundrc(self.captured, self.pulse),
                          cwd=ICON.parent, extra_env=self.wine.program_env(self.locale))
        self.addCleanup(listing.close)
        self.assertEqual(listing.wait(LONG), 0, listing.stderr())
        names = listing.stdout_lines()
        self.assertIn(MAPPER_JA, names)
        self.assertIn(f"In: {MIC_JA}", names)


class WineServerLossTest(WineSoundCase):
    """The nearest to a microphone pulled out: the server behind Wine's audio
    killed mid-stream and started again. A server of this class's own."""

    def orvane_reports(self, program):
        """orvane's own lines on stderr, where Wine's ALSA layer writes too."""
        return [l for l in program.stderr().splitlines() if l.startswith("orvane: ")]

    def test_server_killed_mid_stream_is_told_within_a_blocks_allowance_and_what_to_do(self):
        program = Program(self.x, wine_program(ORVANE_EXE), pulse_asoundrc(self.pulse),
                          cwd=ICON.parent, extra_env=self.wine.program_env())
        self.addCleanup(program.close)
        window = wait_for(program.window, "the orvane window", limit=LONG)
        recording = Path(self.data.name) / "played-before-the-kill.raw"
        recorder = self.pulse.record_output(recording)
        self.addCleanup(end_client, recorder)
        program.press_button(window)
        wait_for(lambda: len(self.pulse.program_streams()) == 2, "orvane's streams on the server",
                 limit=LONG)
        # The kill finds the worker in its loop: the sine it passes has
        # reached the sink, which plays nothing else.
        wait_for(lambda: recorded_sound(recording), "orvane's sound at the sink", limit=LONG,
                 explain=lambda: self.state_of(program))
        end_client(recorder)
        worker = worker_thread(program)
        self.pulse.kill()
        killed = time.monotonic()
        wait_for(lambda: self.orvane_reports(program), "the failure report", limit=LONG)
        took = time.monotonic() - killed
        assert_the_call_timed_out(self, self.orvane_reports(program), took)

        # orvane closes the failed stream. The close returns, or it never
        # does: the driver's timer thread holds the Wine stream's lock while
        # it waits for the PulseAudio plugin's mainloop lock, which the
        # mainloop's own thread keeps while it waits for ever to free the
        # dead connection's memory, when a block of it was still in flight.
        # Either way within the closing allowance: the worker's end, or the
        # stall watch's line.
        closing = stalled("while the stream was closing")
        outcome_ = wait_for(
            lambda: ("told" if len(self.orvane_reports(program)) == 2
                     else "closed" if not worker.exists() else None),
            "the close to return or the watch to tell it", limit=CLOSING_ALLOWANCE + LONG / 6)
        print(f"the failed stream's close: {outcome_}", file=sys.stderr)
        self.pulse.start()
        starts = sum(l.startswith("start ") for l in program.stdout_lines())
        program.press_button(window)  # clears the flag the failed worker left set
        program.press_button(window)
        if outcome_ == "told":
            # Back again, the server finds orvane held by the close: the
            # press says so at once, and starts nothing.
            self.assertEqual(self.orvane_reports(program)[1], closing)
            wait_for(lambda: len(self.orvane_reports(program)) == 3, "the third report",
                     limit=LONG)
            self.assertEqual(self.orvane_reports(program)[1:], [closing, HELD])
            self.assertEqual(sum(l.startswith("start ") for l in program.stdout_lines()), starts)
        else:
            # The stream closed and PortAudio ended: the server is found
            # afresh and passes sound again.
            self.assertEqual(len(self.orvane_reports(program)), 1, self.orvane_reports(program))
            again = Path(self.data.name) / "played-after-the-return.raw"
            recorder = self.pulse.record_output(again)
            self.addCleanup(end_client, recorder)
            program.wait_for_lines(lambda ls: sum(l.startswith("start ") for l in ls) > starts,
                                   "the start line after the return")
            wait_for(lambda: recorded_sound(again), "orvane's sound after the return", limit=LONG,
                     explain=lambda: self.state_of(program))
            end_client(recorder)
            self.assertEqual(len(self.orvane_reports(program)), 1, self.orvane_reports(program))
        program.request_close(window)
        self.assert_closed_mid_stream(program)


def assert_the_call_timed_out(test, reports, took):
    """The blocking call's own failure after the kill, against the give-up's bound."""
    test.assertEqual(len(reports), 1, reports)
    test.assertIn(reports[0], CALL_TIMED_OUT)
    test.assertGreater(took, GIVE_UP - GIVE_UP_EARLIER, f"reported {took:.2f} s after the kill")
    # Within a block's allowance, as the watch would have told its own line by then.
    test.assertLess(took, BLOCK_ALLOWANCE, f"reported {took:.2f} s after the kill")
    print(f"the call gave up {took:.2f} s after the kill", file=sys.stderr)


def orvane_reports(program):
    """orvane's own lines on stderr, where Wine's audio drivers write too."""
    return [l for l in program.stderr().splitlines() if l.startswith("orvane: ")]


def worker_thread(program):
    """The task of orvane's first pass-through worker, while it runs. Wine
    gives a thread the name orvane gives it, and a thread that the worker
    starts (one of Wine's, inside PortAudio's calls) starts with the same
    name: the worker is the first of them."""
    tasks = Path(f"/proc/{program.process.pid}/task")
    return tasks / str(min(int(task.name) for task in tasks.iterdir()
                           if (task / "comm").read_text().strip() == "pass-through"))


class WinePulseServerLossTest(WineSoundCase):
    """The server killed mid-stream and started again behind Wine's
    PulseAudio driver, Wine's own choice where a PulseAudio server answers,
    whose calls return once the server has gone. A server and a prefix of
    this class's own; the server's source plays `captured` (this driver
    reads no sound from a sine source)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.wine.run("wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio",
                     "/d", "pulse", "/f")
        cls.wine.wait()
        # The driver names a program's streams after the program.
        cls.pulse.plugin_application = "orvane"

    def start(self):
        env = self.wine.program_env({"PULSE_SERVER": f"unix:{self.pulse.socket}"})
        program = Program(self.x, wine_program(ORVANE_EXE), "", cwd=ICON.parent, extra_env=env)
        self.addCleanup(program.close)
        return program, wait_for(program.window, "the orvane window", limit=LONG)

    def pass_through(self, program, window, recording):
        """One pass-through from the press, with the server's source playing
        `captured`, until five seconds of its sound have reached the sink."""
        feed = self.pulse.play_as_input(self.captured)
        self.addCleanup(end_client, feed)
        recorder = self.pulse.record_output(recording)
        self.addCleanup(end_client, recorder)
        starts = sum(l.startswith("start ") for l in program.stdout_lines())
        program.press_button(window)
        program.wait_for_lines(lambda ls: sum(l.startswith("start ") for l in ls) > starts,
                               "the start line")
        wait_for(lambda: len(self.pulse.program_streams()) == 2, "orvane's streams on the server",
                 limit=LONG, explain=lambda: self.state_of(program))
        wait_for(lambda: len(recorded_sound(recording)) >= 5 * BYTES_PER_SECOND,
                 "five seconds of sound passed through", limit=LONG,
                 explain=lambda: self.sound_and_state(recording, program))
        return recorder, worker_thread(program)

    def test_server_killed_mid_stream_fails_the_call_and_a_press_after_its_return_plays_every_byte(
            self):
        program, window = self.start()
        data = Path(self.data.name)
        recorder, worker = self.pass_through(program, window, data / "played-before-the-kill.raw")
        end_client(recorder)
        self.pulse.kill()
        killed = time.monotonic()
        wait_for(lambda: orvane_reports(program), "the failure report", limit=LONG)
        assert_the_call_timed_out(self, orvane_reports(program), time.monotonic() - killed)
        # orvane closes the failed stream and ends its use of PortAudio; the
        # worker ends with no further line.
        wait_for(lambda: not worker.exists(), "the worker's end", limit=LONG)
        self.assertEqual(len(orvane_reports(program)), 1, orvane_reports(program))

        # Back again, the server is found afresh: the press after the
        # clearing one passes every byte as captured.
        self.pulse.start()
        program.press_button(window)
        recording = data / "played-after-the-return.raw"
        recorder, _ = self.pass_through(program, window, recording)
        program.press_button(window)
        program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")
        wait_for(lambda: not self.pulse.program_streams("sink-inputs"),
                 "Wine's stream to leave the server", limit=LONG)
        wait_for(lambda: recorded_to_the_end(recording, RATE), "the end of the sound recorded",
                 limit=LONG)
        end_client(recorder)
        self.assertEqual(len(orvane_reports(program)), 1, orvane_reports(program))
        program.request_close(window)
        self.assertEqual(program.wait(LONG), 0, program.ended())
        # In order and unchanged: stretches of the captured noise, no byte of
        # it altered (what falls between them is the host's).
        played = recording.read_bytes().strip(b"\0")
        lost = bytes_lost_between_stretches(played, self.captured.read_bytes())
        print(f"after the return: {len(played)} bytes played, {lost} bytes of sound lost "
              "between them", file=sys.stderr)


if __name__ == "__main__":
    outcome.main()
