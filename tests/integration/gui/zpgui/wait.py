"""Bounded waiting on a condition, the only way a window test waits."""

import time

from gi.repository import GLib

WAIT_S = 20.0  # default bound of a lookup or condition; generous for a loaded 2-core machine
POLL_S = 0.05


class GuiError(AssertionError):
    """A window or control cannot do what the test asks of it (no such action, no focus, …)."""


class GuiTimeout(GuiError):
    """A window, control or condition did not appear in time; the message says what was there."""


def wait_for(probe, what, timeout=WAIT_S, detail=None):
    """Calls probe() until it returns something true and returns that; raises GuiTimeout after
    `timeout` s. AT-SPI errors while waiting (an object going away, a busy program) count as "not
    yet". `detail`, a function, adds what the failure message shows of the present state."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except GLib.Error as e:
            last_error = e
        if time.monotonic() >= deadline:
            message = f"{what}: not so after {timeout:g} s"
            if last_error is not None:
                message += f" (last AT-SPI error: {last_error.message})"
            if detail is not None:
                try:
                    message += "\n" + detail()
                except GLib.Error as e:
                    message += f"\n(cannot describe the present state: {e.message})"
            raise GuiTimeout(message)
        time.sleep(POLL_S)
