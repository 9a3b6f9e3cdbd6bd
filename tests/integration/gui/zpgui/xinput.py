"""Keys and pointer through the X server (XTEST, by xdotool), as a user's keyboard and mouse."""

import subprocess

XDOTOOL_TIMEOUT_S = 20.0


class XInput:
    """Sends input to the display `env` names; the keys go to the window that has the focus."""

    def __init__(self, env):
        self._env = env

    def xdotool(self, *args):
        argv = ["xdotool", *map(str, args)]
        try:
            r = subprocess.run(argv, env=self._env, capture_output=True, timeout=XDOTOOL_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{' '.join(argv)}: no answer after {XDOTOOL_TIMEOUT_S:g} s") from None
        if r.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed: {r.stderr.decode(errors='replace')}")
        return r.stdout.decode(errors="replace")

    def type(self, text):
        """Types `text` (any characters; those the keymap lacks are mapped for the moment)."""
        self.xdotool("type", "--clearmodifiers", "--", text)

    def key(self, *keys):
        """Presses keys one after the other, e.g. key("ctrl+a", "BackSpace", "Return")."""
        self.xdotool("key", "--clearmodifiers", "--", *keys)

    def click_at(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", x, y, "click", button)

    def activate(self, window_id):
        """Asks the window manager to activate the X window and waits until it did."""
        self.xdotool("windowactivate", "--sync", window_id)
