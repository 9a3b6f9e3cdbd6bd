#!/usr/bin/python3
"""The desktop program on a private X desktop (the window tests' harness): start-up to a usable login
window against the start-up of zprov-gallery (the same Qt and skin, no session), and resident memory
idle after login into an organisation of 10,000 users against zprov's own memory at its login window,
in one run. Prints absolute figures and ratios.

    ZPROV_BIN_DIR=build/bin bench/desktop/bench_desktop.py [users=10000] [runs=3]
"""

import os
import re
import sqlite3
import statistics
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "integration", "gui"))
import zpgui  # noqa: E402
from zpgui.session import GuiSession  # noqa: E402

IDLE_S = 5  # after login, before memory is read


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def add_users(server, count):
    """Adds `count` users in 100 departments straight into the store; the server notices the change."""
    with sqlite3.connect(os.path.join(server.data, "zprov-server.db")) as db:
        departs = [str(uuid.uuid4()) for _ in range(100)]
        db.executemany("INSERT INTO departs(departID, departName, sortIndex) VALUES (?, ?, ?)",
                       [(d, f"部门{i:03}", 100 + i) for i, d in enumerate(departs)])
        db.executemany(
            "INSERT INTO users(userID, loginCode, userName, departID, sign, headIndex, sortIndex, passwordHash)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, 'x')",
            [(str(uuid.uuid4()), f"bench{i:05}", f"员工{i:05}", departs[i % 100], "签名" * (i % 5), i % 40 + 1, i)
             for i in range(count)])


def timed_window(session, program, title, ready, client=None):
    t0 = time.monotonic()
    app = session.start_app(program, client=client)
    window = app.window(title)
    ready(window)
    return time.monotonic() - t0, app


def main():
    users = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    bin_dir = os.environ.get("ZPROV_BIN_DIR", os.path.join(HERE, "..", "..", "build", "bin"))
    missing = zpgui.missing_prerequisites()
    if missing:
        print("needs the packages " + ", ".join(missing))
        return 1
    with tempfile.TemporaryDirectory() as artifacts, GuiSession("bench", bin_dir, artifacts) as session:
        server = session.start_server()
        add_users(server, users)
        gallery, desktop = [], []
        for run in range(runs):
            t, app = timed_window(session, "zprov-gallery", "zprov gallery",
                                  lambda w: w.find("page tab", "Forms", showing=True))
            gallery.append(t)
            app.stop()
            client = session.client(f"bench-{run}")
            server.configure(client)
            t, app = timed_window(session, "zprov", re.compile("^ROV"),
                                  lambda w: w.find("push button", "登录", showing=True, enabled=True), client)
            desktop.append(t)
            if run < runs - 1:
                app.stop()
        # The last one logs in and idles.
        at_login_window = rss_mib(app.pid)
        main_window = app.window(re.compile("^ROV"))
        main_window.find("combo box", label="帐号").find("text").set_text("wangfang")
        main_window.find("password text", "密码").set_text(server.accounts["wangfang"].password)
        main_window.find("push button", "登录").click()
        main_window.find("page tab", "组织机构", showing=True)
        time.sleep(IDLE_S)  # a benchmark's settling time, not a test's barrier
        idle = rss_mib(app.pid)
        app.stop()

    g, d = statistics.median(gallery), statistics.median(desktop)
    print(f"{users} users in the organisation; {runs} starts each (median)")
    print(f"{'':44}{'value':>12}{'ratio':>9}")
    print(f"{'start-up of zprov-gallery (baseline)':44}{g * 1000:10.0f} ms{1:8.2f}x")
    print(f"{'start-up of zprov to a usable login window':44}{d * 1000:10.0f} ms{d / g:8.2f}x   goal <= 500 ms")
    print(f"{'zprov RSS at the login window (baseline)':44}{at_login_window:9.1f} MiB{1:8.2f}x")
    print(f"{'zprov RSS idle after login':44}{idle:9.1f} MiB{idle / at_login_window:8.2f}x   goal <= 60 MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
