#!/usr/bin/python3
"""The window-test harness itself: a failing case says what was on the screen and leaves a
screenshot with the logs; the server and peers it starts talk to each other; a desktop leaves no
process behind, whether its test ends or is killed."""

import os
import shutil
import signal
import struct
import sys
import unittest
import zlib

import zpgui
from zpgui.process import Proc
from zpgui.session import SCREEN_SIZE, marked_processes

MAIN_TITLE = "zprov gallery"
GUI_DIR = os.path.dirname(os.path.abspath(__file__))

# A test process of its own: a desktop with the gallery on it; prints its session's marker once the
# window is up, and its temporary folder; ends its session when a line comes in.
CHILD = """
import sys
sys.path.insert(0, sys.argv[1])
from zpgui.session import GuiSession
with GuiSession("child", sys.argv[2], sys.argv[3]) as s:
    s.start_app("zprov-gallery").window("zprov gallery")
    print(s.token, s.root, flush=True)
    sys.stdin.readline()
"""


def read_png(path):
    """(width, height, decompressed pixel rows) of a PNG file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG file")
    pos, idat, size = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    return size[0], size[1], zlib.decompress(idat)


class HarnessTest(zpgui.GuiTestCase):
    def test_failed_lookup_names_what_is_there_and_saves_the_screen(self):
        app = self.start_app("zprov-gallery")
        main = app.window(MAIN_TITLE)
        with self.assertRaises(zpgui.GuiTimeout) as caught:
            main.find("push button", "No such button", timeout=1)
        message = str(caught.exception)
        self.assertIn("push button named 'No such button'", message)
        self.assertIn("[page tab] 'Forms'", message, "the message lists the controls there are")

        class Failing(zpgui.GuiTestCase):
            def test_missing_window(self):
                app.window("No such window", timeout=1)

        folder = os.path.join(self.session.artifacts, "Failing.test_missing_window")
        self.addCleanup(shutil.rmtree, folder, True)
        result = unittest.TestResult()
        Failing("test_missing_window").run(result)
        self.assertEqual(len(result.failures), 1, result.errors)
        report = result.failures[0][1]
        self.assertIn("window 'No such window'", report)
        self.assertIn(repr(MAIN_TITLE), report, "the message lists the program's windows")

        width, height, pixels = read_png(os.path.join(folder, "screen.png"))
        self.assertEqual(f"{width}x{height}", SCREEN_SIZE.rsplit("x", 1)[0])
        self.assertGreater(len(set(pixels[::7])), 8, "the screenshot shows the window, not a blank screen")
        self.assertTrue(os.path.isfile(os.path.join(folder, "logs", app.proc.name + ".err")))

    def test_server_and_peers_carry_a_message(self):
        server = self.start_server()
        lina, wangfang = server.accounts["lina"], server.accounts["wangfang"]
        listener = server.peer("lina", "listen", "--count", "1", "--seconds", "60")
        listener.wait_event("listening")
        server.run("wangfang", "send", lina.user_id, "你好，李娜")
        message = listener.wait_event("message")
        self.assertEqual((message["from"], message["text"]), (wangfang.user_id, "你好，李娜"))
        self.assertEqual(listener.wait(), 0)

    def test_written_client_config_is_kept_by_the_client(self):
        server = self.start_server()
        client = self.session.client("lina")
        server.configure(client)
        events = server.run("lina", "whoami", documents=client.documents)
        whoami = [e["userID"] for e in events if e["event"] == "whoami"]
        self.assertEqual(whoami, [server.accounts["lina"].user_id])
        with open(client.config_file, encoding="utf-8") as f:
            settings = f.read().splitlines()
        self.assertIn(f"Port={server.port}", settings, "the program took the file as its own version's")

    def child_desktop(self):
        """A desktop in a process of its own; returns the process, its session's marker and its
        temporary folder (removed at the end of the case, should the child leave it)."""
        s = self.session
        child = Proc([sys.executable, "-c", CHILD, GUI_DIR, s.bin_dir, s.artifacts], os.environ, s.logs,
                     f"child-{self._testMethodName}", lines=True, stdin=True)
        self.addCleanup(child.stop)
        token, root = child.wait_line(lambda l: len(l.split()) == 2, zpgui.WAIT_S * 2, "the marker").split()
        self.addCleanup(shutil.rmtree, root, True)
        self.assertGreaterEqual(len(marked_processes(token)), 4, "X server, bus, window manager, program")
        return child, token, root

    def test_ended_desktop_leaves_nothing_running(self):
        child, token, root = self.child_desktop()
        child.write("\n")
        self.assertEqual(child.wait(zpgui.WAIT_S), 0, child.report())
        self.assertEqual(marked_processes(token), [], "X server, bus, window manager and program are gone")
        self.assertFalse(os.path.exists(root), "the desktop's temporary folder is gone")

    def test_killed_test_leaves_nothing_running(self):
        child, token, _ = self.child_desktop()
        child.signal_group(signal.SIGKILL)
        child.wait(zpgui.WAIT_S)
        zpgui.wait_for(lambda: not marked_processes(token), "the killed test's desktop gone",
                       detail=lambda: f"still running: {marked_processes(token)}")


if __name__ == "__main__":
    zpgui.main()
