"""The accessibility bus as a screen reader meets it: a session bus of the
test's own, AT-SPI's bus launcher on it, and the bus switched on the way a
screen reader switches it on (org.a11y.Status.IsEnabled), with no Qt
variable. pyatspi is imported only once the bus is there."""

import os
import subprocess
import tempfile

from xprogram import die_with_parent, end_helper, wait_for

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def missing():
    """What this machine lacks for these tests, or None."""
    if not os.access(LAUNCHER, os.X_OK):
        return f"{LAUNCHER} (at-spi2-core) is not installed"
    try:
        import gi  # noqa: F401  (python3-gi, beside pyatspi)
        from importlib.util import find_spec
        if find_spec("pyatspi") is None:
            return "pyatspi (python3-pyatspi) is not installed"
    except ImportError:
        return "python3-gi is not installed"
    return None


class AccessibilityBus:
    def __init__(self, x):
        self.runtime = tempfile.TemporaryDirectory(prefix="orvane-atspi-")
        env = dict(os.environ, DISPLAY=x.name, XDG_RUNTIME_DIR=self.runtime.name)
        self.session = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            preexec_fn=die_with_parent)
        self.address = self.session.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("the session bus did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         preexec_fn=die_with_parent)

        def switched_on():
            if self.launcher.poll() is not None:
                raise RuntimeError("at-spi-bus-launcher ended at start")
            return subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                 "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                 "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        wait_for(switched_on, "the accessibility bus")
        # The reader's side of the bus is this process.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address
        import pyatspi
        self.pyatspi = pyatspi

    def env(self):
        """What a program on this bus runs with."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def application(self, name):
        """The application of that name on the bus, once it is there."""
        def find():
            desktop = self.pyatspi.Registry.getDesktop(0)
            return next((a for a in desktop if a is not None and a.name == name), None)
        return wait_for(find, f"the application {name} on the accessibility bus")

    def close(self):
        # The launcher ends the accessibility bus and its registry with it.
        end_helper(self.launcher)
        end_helper(self.session)
        self.session.stdout.close()
        self.runtime.cleanup()
