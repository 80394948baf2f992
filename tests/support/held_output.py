"""An output that a program's writes wait on, as a user's can: a terminal
paused with Ctrl+S (or a console with a selection in it on Windows), or a
pipe nobody reads. What the program wrote is read once it is let go."""

import fcntl
import os
import pty
import termios
import tty

F_SETPIPE_SZ = 1031  # fcntl.F_SETPIPE_SZ, from Python 3.10 on
FILLER = b"\0" * 4096


class StoppedTerminal:
    def __init__(self):
        self.master, self.fd = pty.openpty()
        tty.setraw(self.fd)
        os.set_blocking(self.master, False)
        self.written = b""

    def hold(self):
        termios.tcflow(self.fd, termios.TCOOFF)

    def release(self):
        termios.tcflow(self.fd, termios.TCOON)

    def read(self):
        """Everything the program wrote so far that has come through."""
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except (BlockingIOError, OSError):  # OSError: EIO once no writer is left
                break
            if not chunk:
                break
            self.written += chunk
        return self.written

    def close(self):
        os.close(self.master)
        os.close(self.fd)


class FullPipe:
    """A pipe of one page, filled before the program starts: its first write
    waits until the filler is read."""

    def __init__(self):
        self.reader, self.fd = os.pipe()
        fcntl.fcntl(self.fd, F_SETPIPE_SZ, len(FILLER))
        os.write(self.fd, FILLER)
        os.set_blocking(self.reader, False)
        self.written = b""
        self.held = True

    def hold(self):
        if not self.held:
            raise AssertionError("a pipe that was let go is not held again")

    def release(self):
        self.held = False

    def read(self):
        if not self.held:
            while True:
                try:
                    chunk = os.read(self.reader, 65536)
                except BlockingIOError:
                    break
                if not chunk:
                    break
                self.written += chunk
        return self.written[len(FILLER):] if len(self.written) >= len(FILLER) else b""

    def give_writer(self):
        """The write end stays only with the program."""
        os.close(self.fd)

    def close(self):
        os.close(self.reader)


OUTPUTS = {"a stopped terminal": StoppedTerminal, "a full pipe": FullPipe}
