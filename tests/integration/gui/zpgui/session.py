"""A private desktop for window tests: an X server of its own (Xvfb on the first free display, no
TCP), a window manager (openbox), a session D-Bus with the AT-SPI bus, and the programs, servers and
peers the test starts in it. Everything is stopped, and nothing left running, when the session ends.

One session per test process: the AT-SPI library keeps its bus connection for the process's life.
"""

import ctypes
import os
import select
import shutil
import signal
import sys
import tempfile
import time
import uuid

from .app import App, Client
from .process import POLL_S, STOP_TIMEOUT_S, Proc, ProcessError
from .screen import Screen
from .server import Server
from .wait import wait_for
from .xinput import XInput

SCREEN_SIZE = "1280x1024x24"
START_TIMEOUT_S = 60.0  # X server, bus, window manager, a program's first appearance on AT-SPI
MARKER = "ZPGUI_SESSION"  # in every child's environment, to find what a child left behind
_PR_SET_CHILD_SUBREAPER = 36
# Inherited values that would point a child at another desktop, bus or platform.
_DROPPED_ENV = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                "SESSION_MANAGER", "XAUTHORITY", "QT_QPA_PLATFORM", "QT_ACCESSIBILITY", "NO_AT_BRIDGE",
                "XDG_SESSION_TYPE")

_started = False


def _read_line(fd, proc, timeout, what):
    """The first line a child writes on the pipe `fd`, within `timeout` s."""
    deadline = time.monotonic() + timeout
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise ProcessError(f"{what}: nothing after {timeout:g} s\n{proc.report()}")
        ready, _, _ = select.select([fd], [], [], min(left, 0.5))
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                raise ProcessError(f"{what}: {proc.name} ended\n{proc.report()}")
            data += chunk
        elif not proc.running():
            raise ProcessError(f"{what}: {proc.name} ended\n{proc.report()}")
    return data.split(b"\n", 1)[0].decode().strip()


class GuiSession:
    """The desktop of one test process. Use as a context manager; `bin_dir` holds our programs,
    `artifacts` receives screenshots and logs of failed cases."""

    def __init__(self, name, bin_dir, artifacts, start_timeout=START_TIMEOUT_S):
        self.name = name
        self.bin_dir = bin_dir
        self.artifacts = artifacts
        self.start_timeout = start_timeout
        self._xvfb = None
        self._owned = []  # Procs and Servers after the X server, in start order; each has stop()
        self._counts = {}  # program name -> instances started, for log names
        self._clients = {}
        self.root = None
        self.screen = None
        self.desktop = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    # Start and stop.
    def start(self):
        global _started
        if _started:
            raise RuntimeError("one GuiSession per process: the AT-SPI connection outlives a session")
        _started = True
        # Daemons the bus starts and then leaves become our children, so they can be reaped.
        ctypes.CDLL(None).prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        self.token = uuid.uuid4().hex
        self.root = tempfile.mkdtemp(prefix=f"zpgui-{self.name}-")
        self.logs = os.path.join(self.root, "logs")
        os.makedirs(self.logs)
        self.runtime_dir = os.path.join(self.root, "runtime")
        os.makedirs(self.runtime_dir, mode=0o700)
        base = {k: v for k, v in os.environ.items() if k not in _DROPPED_ENV}
        base.update({MARKER: self.token, "XDG_RUNTIME_DIR": self.runtime_dir,
                     "HOME": os.path.join(self.root, "home"),
                     "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
                     "XDG_DATA_HOME": os.path.join(self.root, "data"),
                     "XDG_CACHE_HOME": os.path.join(self.root, "cache")})
        base.setdefault("LANG", "C.UTF-8")
        for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(base[key], mode=0o700)
        self.env = base
        self._start_x()
        self._start_bus()
        self._start_wm()
        self._start_atspi()

    def _start_x(self):
        r, w = os.pipe()
        try:
            x = Proc(["Xvfb", "-displayfd", w, "-nolisten", "tcp", "-noreset", "-screen", "0",
                      SCREEN_SIZE], self.env, self.logs, "xvfb", pass_fds=(w,))
            self._xvfb = x
            os.close(w)
            w = -1
            number = _read_line(r, x, self.start_timeout, "X server display number")
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)
        self.display = ":" + number
        self.env["DISPLAY"] = self.display
        self.screen = Screen(self.display)
        self.input = XInput(self.env)

    def _start_bus(self):
        r, w = os.pipe()
        try:
            bus = Proc(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={w}"],
                       self.env, self.logs, "dbus", pass_fds=(w,))
            self._owned.append(bus)
            os.close(w)
            w = -1
            address = _read_line(r, bus, self.start_timeout, "session bus address")
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)

    def _start_wm(self):
        wm = Proc(["openbox", "--sm-disable"], self.env, self.logs, "openbox")
        self._owned.append(wm)

        def ready():
            if not wm.running():
                raise ProcessError(f"the window manager ended\n{wm.report()}")
            return self.screen.wm_ready()
        wait_for(ready, "window manager running", self.start_timeout)

    def _start_atspi(self):
        # The AT-SPI library reads these when it first connects, in this process.
        os.environ["DISPLAY"] = self.display
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        import pyatspi

        self.desktop = pyatspi.Registry.getDesktop(0)
        # Asks the session bus for the AT-SPI bus, which starts it and its registry.
        wait_for(lambda: self.desktop.get_child_count() >= 0 and self.desktop.get_role_name(),
                 "AT-SPI registry answering", self.start_timeout)

    def close(self):
        """Stops everything started in the session, newest first, then whatever they left behind,
        then the X server."""
        errors = []
        for owned in reversed(self._owned):
            try:
                owned.stop()
            except ProcessError as e:
                errors.append(str(e))
        self._owned.clear()
        if self.screen:
            try:
                self.screen.close()
            except Exception:  # the X server is gone already
                pass
            self.screen = None
        if self.root:
            self._sweep()
        if self._xvfb:
            self._xvfb.stop()
            self._xvfb = None
        if self.root:
            self._sweep()
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None
        if errors:
            print("zpgui: teardown: " + "\n".join(errors), file=sys.stderr)

    def _sweep(self):
        """Kills every process still carrying this session's marker (daemons the bus started and
        left) and reaps those that became ours."""
        left = marked_processes(self.token)
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + STOP_TIMEOUT_S
        while True:
            _reap()
            left = [pid for pid in left if _alive(pid)]
            if not left or time.monotonic() > deadline:
                break
            time.sleep(POLL_S)
        if left:
            print(f"zpgui: processes {left} outlived SIGKILL", file=sys.stderr)

    # What the test starts.
    def client(self, name):
        """The private folders of client `name` (made on first use)."""
        if name not in self._clients:
            self._clients[name] = Client(self.root, name)
        return self._clients[name]

    def bin(self, program):
        return os.path.join(self.bin_dir, program)

    def start_app(self, program, *args, client=None, env=None):
        """Starts one of our Qt programs (a name in bin_dir, or a path) on this desktop as `client`
        (a name or a Client; default: one named after the program), with accessibility on, and
        waits until it shows on AT-SPI."""
        path = program if os.sep in program else self.bin(program)
        client = client or os.path.basename(path)
        if isinstance(client, str):
            client = self.client(client)
        e = dict(self.env)
        e.update(client.env())
        e.update({"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
        e.update(env or {})
        proc = Proc([path, *args], e, self.logs, self._log_name(os.path.basename(path)))
        self._owned.append(proc)
        return App(self, proc, client)

    def start_server(self, demo=True, serve_args=()):
        """A `zprov-server` on free loopback ports with its own data folder (the demo organisation
        unless demo=False); stopped with the session."""
        root = os.path.join(self.root, self._log_name("server"))
        server = Server(self.bin_dir, root, self.logs, self.env, demo, serve_args)
        self._owned.append(server)
        return server

    def _log_name(self, program):
        self._counts[program] = self._counts.get(program, 0) + 1
        return f"{program}-{self._counts[program]}"

    # Looking at the screen.
    def outline(self):
        """The AT-SPI applications on this desktop, for failure messages."""
        self.desktop.clear_cache()
        apps = [self.desktop.get_child_at_index(i) for i in range(self.desktop.get_child_count())]
        return "AT-SPI applications: " + ", ".join(f"{a.get_name()!r} (pid {a.get_process_id()})"
                                                   for a in apps if a is not None)

    def key(self, *keys):
        """Key presses through the X server to the focused window, e.g. key("ctrl+a", "Return")."""
        self.input.key(*keys)

    def save_failure(self, case):
        """Saves a screenshot of the whole screen and the logs of every process under
        artifacts/<case>/; returns the screenshot's path."""
        folder = os.path.join(self.artifacts, case)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copytree(self.logs, os.path.join(folder, "logs"))
        for name, client in self._clients.items():
            shutil.copytree(client.root, os.path.join(folder, "clients", name),
                            ignore_dangling_symlinks=True, ignore=shutil.ignore_patterns("runtime"))
        if not self.screen:
            return None
        path = os.path.join(folder, "screen.png")
        self.screen.screenshot(path)
        return path


def marked_processes(token):
    """The live processes started in the session of that token, and their descendants."""
    mark = f"{MARKER}={token}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if mark in f.read().split(b"\0") and _alive(int(entry)):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def _reap():
    try:
        while os.waitpid(-1, os.WNOHANG) != (0, 0):
            pass
    except ChildProcessError:
        pass


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
