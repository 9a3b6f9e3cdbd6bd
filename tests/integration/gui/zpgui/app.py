"""A program under test: its process, its AT-SPI application and its windows.

Created by GuiSession.start_app; the session owns the process and stops it at its end.
"""

import os
import re

from .access import Node, matches
from .wait import WAIT_S, wait_for

# Where a client keeps its settings below its documents folder (storage/TzpClientConfig).
CONFIG_DIR = ("Marten Files", "All Users")
CONFIG_FILE = "ClientConfig.ini"
CONFIG_SECTION = "Params"


class Client:
    """The private folders of one client: HOME and the XDG folders, so that programs started for
    different clients share no settings, databases or sockets. Write a client's configuration
    (write_config, or files below its folders) before starting its program."""

    def __init__(self, root, name):
        self.name = name
        self.root = os.path.join(root, "clients", name)
        self.home = os.path.join(self.root, "home")
        self.config_home = os.path.join(self.root, "config")
        self.data_home = os.path.join(self.root, "data")
        self.cache_home = os.path.join(self.root, "cache")
        self.runtime_dir = os.path.join(self.root, "runtime")
        for d in (self.home, self.config_home, self.data_home, self.cache_home, self.runtime_dir):
            os.makedirs(d, mode=0o700, exist_ok=True)

    @property
    def documents(self):
        """The client's documents folder (no user-dirs.dirs in its config folder: HOME/Documents)."""
        return os.path.join(self.home, "Documents")

    @property
    def config_file(self):
        return os.path.join(self.documents, *CONFIG_DIR, CONFIG_FILE)

    def write_config(self, template, **values):
        """Writes the client's ClientConfig.ini: the program's `template` (so its Version, and the
        program keeps the file) with `values` set in its section, e.g. Server="127.0.0.1", Port=8686."""
        with open(template, encoding="utf-8") as f:
            lines = f.read().splitlines()
        section, seen, out = None, set(), []
        for line in lines:
            if line.startswith("["):
                if section == CONFIG_SECTION:
                    out += [f"{k}={v}" for k, v in values.items() if k not in seen]
                section = line.strip()[1:-1]
            key = line.split("=", 1)[0].strip()
            if section == CONFIG_SECTION and "=" in line and key in values:
                line = f"{key}={values[key]}"
                seen.add(key)
            out.append(line)
        if section == CONFIG_SECTION:
            out += [f"{k}={v}" for k, v in values.items() if k not in seen]
        os.makedirs(os.path.dirname(self.config_file), mode=0o700, exist_ok=True)
        with open(self.config_file, "w", encoding="utf-8") as f:
            f.write("\n".join(out) + "\n")

    def env(self):
        return {
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
        }


class Window(Node):
    """A top-level window of a program under test."""

    def __init__(self, acc, app):
        super().__init__(acc, app.session.input, f"{app}")
        self.app = app

    @property
    def title(self):
        return self.name

    def x_id(self, timeout=WAIT_S):
        """The X window the window manager knows under this title and the program's pid."""
        def probe():
            for wid, pid, title in self.app.session.screen.windows():
                if pid == self.app.pid and title == self.title:
                    return wid
            return None
        return wait_for(probe, f"X window {self.title!r} of {self.app}", timeout,
                        lambda: "windows: " + repr(self.app.session.screen.windows()))

    def activate(self):
        """Brings the window to the front with the keyboard focus, as a user's click would."""
        self.app.session.input.activate(self.x_id())
        self.wait_until(lambda w: w.active, "is the active window")

    def __str__(self):
        return f"window {self.title!r} of {self.app}"


class App:
    """A running program with its AT-SPI application (found by its process id)."""

    def __init__(self, session, proc, client):
        self.session = session
        self.proc = proc
        self.client = client
        self.accessible = Node(self._wait_application(), session.input, str(self))

    @property
    def pid(self):
        return self.proc.pid

    def __str__(self):
        return f"{self.proc.name} (pid {self.proc.pid})"

    def _wait_application(self):
        desktop = self.session.desktop

        def probe():
            if not self.proc.running():
                raise AssertionError(f"{self} ended before showing itself to AT-SPI\n{self.proc.report()}")
            desktop.clear_cache()
            for i in range(desktop.get_child_count()):
                a = desktop.get_child_at_index(i)
                if a is not None and a.get_process_id() == self.proc.pid:
                    return a
            return None
        return wait_for(probe, f"AT-SPI application of {self}", self.session.start_timeout,
                        lambda: self.session.outline() + "\n" + self.proc.report())

    def windows(self):
        """The program's top-level windows, as they are now."""
        return [Window(n.acc, self) for n in self.accessible.children()]

    def _titled(self, title, showing):
        """The windows of that title; with showing=True only those on the screen (a hidden window
        stays known to AT-SPI until it is destroyed)."""
        self.accessible.acc.clear_cache()
        return [w for w in self.windows() if matches(title, w.title) and (not showing or w.has("showing"))]

    def window(self, title, timeout=WAIT_S, showing=False):
        """The top-level window of that title (string or compiled pattern), waiting up to `timeout` s."""
        def probe():
            return next(iter(self._titled(title, showing)), None)
        shown = title.pattern if isinstance(title, re.Pattern) else title
        return wait_for(probe, f"window {shown!r} of {self}", timeout,
                        lambda: f"its windows: {[w.title for w in self.windows()]}\n{self.proc.report()}")

    def no_window(self, title, timeout=WAIT_S, showing=False):
        """Waits up to `timeout` s until no top-level window (on the screen, with showing=True) has
        that title."""
        def probe():
            return not self._titled(title, showing)
        wait_for(probe, f"window {title!r} of {self} closed", timeout,
                 lambda: f"its windows: {[w.title for w in self.windows()]}")

    def wait_exit(self, timeout=WAIT_S):
        """The exit code once the program ended by itself within `timeout` s."""
        return self.proc.wait(timeout)

    def stop(self):
        """Ends the program (SIGTERM, then SIGKILL after STOP_TIMEOUT_S); returns its exit code."""
        return self.proc.stop()
