"""End-to-end tests of the windows: a private X desktop with AT-SPI, our programs on it, a real
server and headless peers. Runs under the system Python (/usr/bin/python3) with Debian's
python3-pyatspi and python3-xlib. A test module:

    import re

    import zpgui

    class LoginTest(zpgui.GuiTestCase):
        def test_login_shows_the_main_window(self):
            server = self.start_server()                     # demo organisation, free ports
            lina = self.session.client("lina")               # her own HOME and XDG folders
            server.configure(lina)                           # ClientConfig.ini points at the server
            app = self.start_app("zprov", client=lina)       # waits until it is on AT-SPI
            login = app.window("登录")
            login.find("text", "帐号").set_text("lina")
            login.find("password text", "密码").set_text(server.accounts["lina"].password)
            login.find("push button", "登录").click()
            main = app.window(re.compile("李娜"))
            listener = server.peer("wangfang", "listen", "--count", "1")
            ...

    if __name__ == "__main__":
        zpgui.main()

Every lookup and condition waits, bounded (WAIT_S), and fails with what was there instead; a failed
case leaves a screenshot and the logs in build/gui-artifacts/.
"""

import functools
import importlib.util
import os
import shutil
import sys
import unittest

SKIP_CODE = 77  # ctest's SKIP_RETURN_CODE for these tests
_TOOLS = {"Xvfb": "xvfb", "openbox": "openbox", "xdotool": "xdotool", "dbus-daemon": "dbus-daemon"}
_MODULES = {"pyatspi": "python3-pyatspi", "Xlib": "python3-xlib"}
_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def missing_prerequisites():
    """The Debian packages this machine lacks for window tests (scripts/install-deps.sh has them)."""
    missing = [pkg for tool, pkg in _TOOLS.items() if shutil.which(tool) is None]
    missing += [pkg for mod, pkg in _MODULES.items() if importlib.util.find_spec(mod) is None]
    if not os.path.exists(_BUS_LAUNCHER):
        missing.append("at-spi2-core")
    return missing


__all__ = ["SKIP_CODE", "GuiTestCase", "main", "missing_prerequisites"]
if not missing_prerequisites():
    from .access import Node
    from .app import App, Client, Window
    from .process import ProcessError
    from .server import Account, Peer, Server
    from .session import GuiSession
    from .wait import WAIT_S, GuiError, GuiTimeout, wait_for

    __all__ += ["Node", "App", "Client", "Window", "ProcessError", "Account", "Peer", "Server", "GuiSession",
                "WAIT_S", "GuiError", "GuiTimeout", "wait_for"]


def _saving_failures(test):
    @functools.wraps(test)
    def run(self, *args, **kwargs):
        case = f"{type(self).__name__}.{self._testMethodName}"
        shutil.rmtree(os.path.join(self.session.artifacts, case), ignore_errors=True)  # an earlier run's
        try:
            return test(self, *args, **kwargs)
        except unittest.SkipTest:
            raise
        except BaseException:
            try:
                shot = self.session.save_failure(case)
                print(f"\nzpgui: {case} failed; screenshot and logs: {shot}", file=sys.stderr)
            except Exception as e:  # keep the case's own failure in front
                print(f"\nzpgui: no screenshot for {case}: {e}", file=sys.stderr)
            raise
    return run


class GuiTestCase(unittest.TestCase):
    """Cases on the process's one desktop (`session`). A failing case leaves a screenshot of the
    screen and the processes' logs in artifacts/<class>.<case>/; programs and servers a case starts
    with start_app and start_server end with the case."""

    session = None

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        for name, member in list(vars(cls).items()):
            if name.startswith("test") and callable(member):
                setattr(cls, name, _saving_failures(member))

    def start_app(self, program, *args, **kwargs):
        app = self.session.start_app(program, *args, **kwargs)
        self.addCleanup(app.stop)
        return app

    def start_server(self, **kwargs):
        server = self.session.start_server(**kwargs)
        self.addCleanup(server.stop)
        return server


def main():
    """Runs the calling module's cases on one desktop. Exits SKIP_CODE, saying why, when the machine
    lacks what the desktop needs; fails when no case ran."""
    missing = missing_prerequisites()
    if missing:
        print(f"SKIP: window tests need the Debian packages {', '.join(missing)} (scripts/install-deps.sh)")
        sys.exit(SKIP_CODE)
    bin_dir = os.environ.get("ZPROV_BIN_DIR")
    if not bin_dir or not os.path.isdir(bin_dir):
        print("zpgui: set ZPROV_BIN_DIR to the folder of the built programs (build/bin)", file=sys.stderr)
        sys.exit(2)
    artifacts = os.environ.get("ZPGUI_ARTIFACTS") or os.path.join(os.path.dirname(bin_dir), "gui-artifacts")
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    with GuiSession(name, bin_dir, artifacts) as session:
        GuiTestCase.session = session
        result = unittest.main(exit=False, verbosity=2).result
    if result.testsRun == 0:
        print("zpgui: no case ran", file=sys.stderr)
        sys.exit(1)
    sys.exit(0 if result.wasSuccessful() else 1)
