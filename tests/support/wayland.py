"""The real orvane executable in a real Wayland compositor: sway, headless,
seen through its IPC (`swaymsg -t get_tree`) and typed at with `wtype`.

sway refuses to run as root, so it and its clients run as an unprivileged
user (nobody) in a runtime directory of that user's; what they read is made
readable to it.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from xprogram import DEADLINE, ProgramRun, die_with_parent, end_helper, wait_for

UNPRIVILEGED = 65534  # nobody, and nogroup
AS_UNPRIVILEGED = ["setpriv", f"--reuid={UNPRIVILEGED}", f"--regid={UNPRIVILEGED}",
                   "--clear-groups"]
# One output, no bar, no Xwayland: a client can only be a Wayland client.
CONFIG = "output HEADLESS-1 resolution 1024x768\nxwayland disable\n"


def give_to_unprivileged(path):
    for root, dirs, files in os.walk(path):
        for name in [root, *(os.path.join(root, n) for n in dirs + files)]:
            os.chown(name, UNPRIVILEGED, UNPRIVILEGED)


def readable_options(options, home):
    """Sanitizer options whose suppression files are copied into `home`,
    where the unprivileged user can read them wherever the clone lies."""
    parts = []
    for part in options.split(":"):
        name, _, value = part.partition("=")
        if name == "suppressions" and value:
            copy = Path(home) / f"{len(parts)}-{Path(value).name}"
            shutil.copy(value, copy)
            part = f"suppressions={copy}"
        parts.append(part)
    return ":".join(parts)


class Sway:
    """A headless sway of our own, in a runtime directory of its own, which
    writes every request and event between it and its clients to a file
    (WAYLAND_DEBUG), read by `protocol`."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="orvane-sway-")
        self.path = Path(self.dir.name)
        self.protocol_path = self.path / "protocol.log"
        os.chmod(self.path, 0o755)
        self.runtime = self.path / "runtime"
        self.runtime.mkdir(mode=0o700)
        (self.path / "config").write_text(CONFIG)
        give_to_unprivileged(self.runtime)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.runtime),
               "XDG_RUNTIME_DIR": str(self.runtime), "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
               "WAYLAND_DEBUG": "server"}
        with open(self.protocol_path, "wb") as protocol:
            self.process = subprocess.Popen(
                [*AS_UNPRIVILEGED, "sway", "-c", str(self.path / "config")], env=env,
                stdout=subprocess.DEVNULL, stderr=protocol, preexec_fn=die_with_parent)

        def ready():
            if self.process.poll() is not None:
                raise RuntimeError("sway ended at start")
            sockets = [p for p in self.runtime.glob("wayland-*") if p.suffix != ".lock"]
            ipc = list(self.runtime.glob("sway-ipc.*.sock"))
            return (sockets[0].name, ipc[0]) if sockets and ipc else None
        self.display, self.ipc = wait_for(ready, "sway")

    def client_env(self):
        return {"XDG_RUNTIME_DIR": str(self.runtime), "WAYLAND_DISPLAY": self.display,
                "XDG_SESSION_TYPE": "wayland"}

    def protocol(self):
        """What sway and its clients have said to each other so far, a line
        each: `-> ` before an event sway sent, nothing before a request a
        client made. sway writes a line as it sends or handles the message,
        so what it sent while it ran an IPC command is written before
        `swaymsg` returns."""
        return self.protocol_path.read_text(errors="replace")

    def swaymsg(self, *args):
        result = subprocess.run([*AS_UNPRIVILEGED, "swaymsg", "-s", str(self.ipc), *args],
                                capture_output=True, text=True, timeout=DEADLINE)
        if result.returncode != 0:
            raise AssertionError(f"swaymsg {' '.join(args)}: {result.stdout}{result.stderr}")
        return result.stdout

    def views(self):
        """Every view (a client's window) in the tree, floating or tiled."""
        found = []

        def walk(node):
            if node.get("pid") is not None:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.swaymsg("-t", "get_tree")))
        return found

    def type(self, *args):
        """Keys from a virtual keyboard, which lives as long as wtype runs."""
        subprocess.run([*AS_UNPRIVILEGED, "wtype", *args], check=True, timeout=DEADLINE,
                       env={"XDG_RUNTIME_DIR": str(self.runtime),
                            "WAYLAND_DISPLAY": self.display})

    def close(self):
        end_helper(self.process)
        self.dir.cleanup()


class WaylandProgram(ProgramRun):
    """A copy of the executable, named `name`, run as the unprivileged user in
    the compositor, with icon.ico beside it in its home."""

    def __init__(self, sway, executable, icon, name="orvane", asoundrc="", extra_env=None):
        super().__init__(asoundrc)
        self.sway = sway
        home = self.home_path
        os.chmod(home, 0o755)
        self.executable = home / name
        shutil.copy(executable, self.executable)
        shutil.copy(icon, home / "icon.ico")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
               "LANG": "C.UTF-8", **sway.client_env(), **(extra_env or {}),
               **self.sanitizer_env(lambda options: readable_options(options, home))}
        give_to_unprivileged(home)
        self.launch([*AS_UNPRIVILEGED, self.executable], env, home)

    def view(self):
        """The program's view, once it is mapped at its size."""
        def find():
            if (end := self.ended()) is not None:
                raise AssertionError(f"orvane ended early: {end}")
            mine = [v for v in self.sway.views() if v["pid"] == self.process.pid
                    and v.get("visible") and v["geometry"]["width"] > 0]
            return mine[0] if mine else None
        return wait_for(find, "the orvane view")

    def request_close(self):
        """The compositor's close request, as the title bar's button sends it;
        returns the monotonic time it was sent."""
        sent = time.monotonic()
        self.sway.swaymsg(f"[pid={self.process.pid}]", "kill")
        return sent
