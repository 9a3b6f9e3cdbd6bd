#!/usr/bin/python3
"""The desktop program against a real server, driven as a screen reader would: the login window,
the main window's panel and tabs, the status menu and the signature, the hot key, leaving the
program, a cancelled login whose reply comes late, and the forced logout when the account logs in
elsewhere."""

import os
import re
import socket
import sqlite3
import struct
import threading

import subprocess

import zpgui
from zpgui.desktop import TITLE, DesktopCase
from zpgui.process import Proc
from Xlib import X, XK, display, error
from Xlib.protocol import event

TABS = ("常用联系人", "组织机构", "讨论组", "最近联系人")


def restarted_with_switch(home):
    """The pid of a zprov process of this client's HOME started with the restart switch, or None."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmd = f.read().split(b"\0")[:-1]
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if cmd and cmd[0].endswith(b"/zprov") and cmd[1:] == [b"-R"] and f"HOME={home}".encode() in env:
            return int(pid)
    return None


class TrayHost:
    """The least a notification area is: the owner of the system tray selection of screen 0. Icons
    that ask to dock are not shown; programs only learn that a tray is there."""

    def __init__(self, display_name):
        self.d = display.Display(display_name)
        root = self.d.screen().root
        self.window = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.window.set_selection_owner(self.d.intern_atom("_NET_SYSTEM_TRAY_S0"), X.CurrentTime)
        manager = self.d.intern_atom("MANAGER")
        selection = self.d.intern_atom("_NET_SYSTEM_TRAY_S0")
        root.send_event(event.ClientMessage(window=root, client_type=manager,
                                            data=(32, [X.CurrentTime, selection, self.window.id, 0, 0])),
                        event_mask=X.StructureNotifyMask)
        self.d.sync()

    def close(self):
        self.d.close()


def grab_fails(display_name, letter):
    """True when another X client cannot grab Ctrl+Alt+letter on the root window (someone holds it)."""
    d = display.Display(display_name)
    try:
        catcher = error.CatchError(error.BadAccess)
        code = d.keysym_to_keycode(XK.string_to_keysym(letter.lower()))
        d.screen().root.grab_key(code, X.ControlMask | X.Mod1Mask, True, X.GrabModeAsync, X.GrabModeAsync,
                                 onerror=catcher)
        d.sync()
        return catcher.get_error() is not None
    finally:
        d.close()



LOGIN = 152


def session_globals(values):
    """A 151 reply frame carrying `values` (texts in the wire code page)."""
    def text(t):
        b = t.encode("gbk")
        return struct.pack("<I", len(b) + 1) + b + b"\0"
    payload = struct.pack("<I", len(values)) + b"".join(text(k) + text(v) for k, v in values.items())
    return b"<pm_msg " + struct.pack("<IIII", 0, 0, 151, 0) + b"\1" + payload + b"</pm_msg>"


class HoldingProxy:
    """A loopback TCP proxy in front of the server that, once a client has sent a login (152), keeps
    back everything the server sends on that connection until release()."""

    def __init__(self, target_port):
        self.target = target_port
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.login_seen = threading.Event()
        self._clients = []
        self._release = threading.Event()
        self._closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def release(self):
        self._release.set()

    def inject(self, frame):
        """Sends a frame of our own to the newest client connection, as if the server had sent it."""
        self._clients[-1].sendall(frame)

    def close(self):
        self._closed = True
        self.listener.close()

    def _accept(self):
        while not self._closed:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target))
            self._clients.append(client)
            held = threading.Event()
            threading.Thread(target=self._up, args=(client, server, held), daemon=True).start()
            threading.Thread(target=self._down, args=(server, client, held), daemon=True).start()

    def _up(self, client, server, held):
        while True:
            try:
                data = client.recv(65536)
            except OSError:
                data = b""
            if not data:
                server.close()
                return
            at = data.find(b"<pm_msg ")
            if at >= 0 and len(data) >= at + 20 and struct.unpack_from("<I", data, at + 16)[0] == LOGIN:
                held.set()
                self.login_seen.set()
            server.sendall(data)

    def _down(self, server, client, held):
        while True:
            try:
                data = server.recv(65536)
            except OSError:
                data = b""
            if not data:
                client.close()
                return
            if held.is_set():
                self._release.wait()
            try:
                client.sendall(data)
            except OSError:
                return


class DesktopTest(DesktopCase):
    def test_login_window_then_main_window_status_and_signature(self):
        main = self.start()
        # What a screen reader finds by name on the login window.
        for role, name in (("password text", "密码"), ("check box", "记住密码"), ("check box", "自动登录"),
                           ("push button", "登录"), ("push button", "设置")):
            main.find(role, name, showing=True)
        main.find("combo box", label="帐号").find("text")

        # Before login nothing holds Ctrl+Alt+M.
        self.assertFalse(grab_fails(self.session.display, "M"))

        # A wrong password: the server's text in a box, and the window is usable again.
        self.log_in("wangfang", "wrong")
        box = self.app.window("登录错误")
        self.assertTrue([l for l in box.find_all("label") if l.name.strip()], "the box says why")
        box.find("push button", re.compile("OK|确定")).click()
        self.app.no_window("登录错误")
        login = main.find("push button", "登录")
        login.wait_until(lambda b: b.enabled, "is enabled again")

        # The right one: the peer sees wangfang come online; the tabs are there by their names.
        self.log_in("wangfang", self.server.accounts["wangfang"].password)
        self.peer.wait_event("status", lambda e: e["userID"] == self.user_id("wangfang") and e["status"] == 1)
        for tab in TABS:
            main.find("page tab", tab, showing=True)
        self.assertEqual(main.title, TITLE)

        # Ctrl+Alt+M (open the newest waiting message) is ours now: another program cannot take it.
        zpgui.wait_for(lambda: grab_fails(self.session.display, "M"), "Ctrl+Alt+M is held by zprov")

        # The remembered login: no password in the table, the flags as chosen.
        db = os.path.join(self.client.documents, "Marten Files", "All Users", "ClientData.db")
        with sqlite3.connect(db) as con:
            rows = con.execute("SELECT loginCode, loginPwd, savePwd, autoLogin FROM tbLoginHistory").fetchall()
        self.assertEqual(rows, [("wangfang", "", 0, 0)])

        # 忙碌 from the status menu reaches the peer as status 4.
        status = main.find("push button", "状态", showing=True)
        self.open_menu_item(status.mouse_click, "b")
        self.peer.wait_event("status", lambda e: e["userID"] == self.user_id("wangfang") and e["status"] == 4)

        # A new signature goes out with the own user info.
        sign = main.find("text", "个性签名", showing=True)
        sign.mouse_click()
        sign.wait_until(lambda e: e.has("editable"), "can be edited")
        self.session.key("ctrl+a", "BackSpace")
        sign.type("今天在外地出差")
        self.session.key("Return")
        self.peer.wait_event("status", lambda e: e["userID"] == self.user_id("wangfang")
                             and e["sign"] == "今天在外地出差")

    def test_close_sends_what_was_queued_and_ends_the_program(self):
        main = self.start()
        self.log_in("wangfang", self.server.accounts["wangfang"].password)
        me = self.user_id("wangfang")
        self.peer.wait_event("status", lambda e: e["userID"] == me and e["status"] == 1)

        # Closing the window does not end the program: without a notification area to hide in, the
        # window is minimised, so that it can always be brought back.
        main.find("page tab", TABS[0], showing=True)
        main.activate()
        self.session.key("alt+F4")
        zpgui.wait_for(lambda: not self.visible_windows(), "no window of the program is shown")
        self.assertTrue(self.app.proc.running(), "the program is still running")

        # Brought back through the window manager (its list keeps the minimised window).
        wid = next(w for w, pid, title in self.session.screen.windows() if pid == self.app.pid and title == TITLE)
        self.session.input.activate(wid)
        main = self.app.window(TITLE)

        # A status change right before "关闭(&C)" still reaches the peer; then the program ends well.
        panel = main.find("push button", "头像", showing=True)
        self.open_menu_item(lambda: panel.mouse_click(button=3), "a")
        self.open_menu_item(lambda: panel.mouse_click(button=3), "c")
        self.assertEqual(self.app.wait_exit(), 0)
        self.peer.wait_event("status", lambda e: e["userID"] == me and e["status"] == 3)
        self.peer.wait_event("status", lambda e: e["userID"] == me and e["status"] == 0)

    def test_logged_in_elsewhere_shows_the_box_and_starts_again_with_the_restart_switch(self):
        main = self.start()
        main.find("check box", "自动登录").click()
        self.log_in("wangfang", self.server.accounts["wangfang"].password)
        main.find("page tab", TABS[0], showing=True)

        # The same account from a headless client: the box, then a new process with -R.
        self.server.peer("wangfang", "listen").wait_event("listening")
        box = self.app.window("被迫下线")
        box.find("label", "您的帐号已经在别处登录")
        box.find("push button", re.compile("OK|确定")).click()
        self.assertEqual(self.app.wait_exit(), 0)
        pid = zpgui.wait_for(lambda: restarted_with_switch(self.client.home), "zprov started with -R")

        # It shows the login window and, although "自动登录" is set, does not log in by itself: by the
        # time it has heard the company from the server, the first show (which would click) is past.
        def on_atspi():
            desktop = self.session.desktop
            desktop.clear_cache()
            return next((a for a in (desktop.get_child_at_index(i) for i in range(desktop.get_child_count()))
                         if a is not None and a.get_process_id() == pid), None)
        again = zpgui.Node(zpgui.wait_for(on_atspi, "the new process on AT-SPI"), self.session.input, "zprov -R")
        window = again.find("filler", TITLE)
        self.assertTrue(window.find("check box", "自动登录").checked)
        login = window.find("push button", "登录", showing=True)
        self.assertTrue(login.enabled)
        self.assertFalse(again.find_all("filler", "登录错误"), "no login was tried")
        os.kill(pid, 15)

        # Started without the switch, the same login does try by itself (its password was not kept:
        # the test desktop has no keyring, so the server refuses it).
        plain = self.start_app("zprov", client=self.client)
        plain.window("登录错误")


    def start_keyring(self, client):
        """A Secret Service of the client's own (gnome-keyring, unlocked) on the desktop's bus."""
        env = dict(self.session.env)
        env.update(client.env())

        def bus(*call):
            return subprocess.run(["dbus-send", "--session", "--print-reply", *call], env=env, capture_output=True,
                                  text=True, timeout=10).stdout

        def default_collection():
            # Ready once the unlocked login keyring answers as the default collection.
            return "/org/freedesktop/secrets/collection/" in bus(
                "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                "org.freedesktop.Secret.Service.ReadAlias", "string:default")

        # A program of this desktop may have started another one through D-Bus activation (with
        # another home, and it may do so again at any time): it goes, and ours takes the name.
        def owner():
            found = re.search(r"uint32 (\d+)", bus("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                                   "string:org.freedesktop.secrets"))
            return int(found.group(1)) if found else None

        for attempt in range(5):
            other = owner()
            if other:
                os.kill(other, 15)
                zpgui.wait_for(lambda: "org.freedesktop.secrets" not in bus(
                    "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"),
                    "the earlier Secret Service gone")
            keyring = Proc(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"], env,
                           self.session.logs, f"keyring-{attempt}", stdin=True)
            self.addCleanup(keyring.stop)
            keyring.write("keyring-password\n")
            keyring.close_stdin()
            try:
                zpgui.wait_for(lambda: owner() == keyring.pid and default_collection(), "our keyring is up", 5)
                return
            except zpgui.GuiTimeout:
                keyring.stop()  # another one took the name first: again
        self.fail("no Secret Service of our own could be started")

    def test_a_remembered_login_logs_in_by_itself_at_the_next_start(self):
        self.server = self.start_server()
        self.peer = self.server.peer("lina", "listen")
        self.peer.wait_event("listening")
        self.client = self.session.client("remembered")
        self.server.configure(self.client)
        self.start_keyring(self.client)
        self.app = self.start_app("zprov", client=self.client)
        self.main = main = self.app.window(TITLE)
        main.find("check box", "自动登录").click()
        main.find("check box", "记住密码").wait_until(lambda c: c.checked, "is checked with 自动登录")
        self.log_in("wangfang", self.server.accounts["wangfang"].password)
        main.find("page tab", TABS[0], showing=True)
        me = self.user_id("wangfang")
        self.peer.wait_event("status", lambda e: e["userID"] == me and e["status"] == 1)
        panel = main.find("push button", "头像", showing=True)
        self.open_menu_item(lambda: panel.mouse_click(button=3), "c")
        self.assertEqual(self.app.wait_exit(), 0)
        self.peer.wait_event("status", lambda e: e["userID"] == me and e["status"] == 0)

        # The next start logs in with the remembered password, nobody typing.
        self.app = self.start_app("zprov", client=self.client)
        self.app.window(TITLE).find("page tab", TABS[0], showing=True)
        self.peer.wait_event("status", lambda e: e["userID"] == me and e["status"] == 1)

    def test_with_a_notification_area_the_close_box_hides_the_window(self):
        tray = TrayHost(self.session.display)
        self.addCleanup(tray.close)
        main = self.start()
        self.log_in("wangfang", self.server.accounts["wangfang"].password)
        main.find("page tab", TABS[0], showing=True)
        main.activate()
        before = self.visible_windows()
        self.assertTrue(before)
        self.session.key("alt+F4")
        zpgui.wait_for(lambda: not self.visible_windows(), "no window of the program is shown")
        self.assertTrue(self.app.proc.running(), "the program is still running")
        # Hidden, not minimised: the window manager no longer lists it.
        zpgui.wait_for(lambda: all(pid != self.app.pid for _, pid, _ in self.session.screen.windows()),
                       "the window manager lists no window of the program")

    def test_a_hot_key_held_elsewhere_is_asked_about_once_after_a_minute(self):
        # Another program holds Ctrl+Alt+C (screen capture) before we log in.
        other = display.Display(self.session.display)
        self.addCleanup(other.close)
        code = other.keysym_to_keycode(XK.string_to_keysym("c"))
        other.screen().root.grab_key(code, X.ControlMask | X.Mod1Mask, True, X.GrabModeAsync, X.GrabModeAsync)
        other.sync()
        main = self.start()
        self.log_in("wangfang", self.server.accounts["wangfang"].password)
        main.find("page tab", TABS[0], showing=True)
        # Quietly retried for the first minute; then one question.
        box = self.app.window("热键冲突", timeout=90)
        box.find("label", "屏幕截图热键与其他软件冲突")
        self.assertEqual(len([w for w in self.app.windows() if w.title == "热键冲突"]), 1)
        self.assertTrue(grab_fails(self.session.display, "M"), "the other key is ours")

    def test_the_caption_is_rov_and_the_company_however_often_it_comes(self):
        self.server = self.start_server()
        proxy = HoldingProxy(self.server.port)
        proxy.release()
        self.addCleanup(proxy.close)
        self.client = self.session.client("caption")
        self.client.write_config(os.path.join(self.session.bin_dir, "ClientConfig.ini"), Server="127.0.0.1",
                                 Port=proxy.port)
        self.app = self.start_app("zprov", client=self.client)
        main = self.app.window(TITLE)
        for _ in range(2):
            proxy.inject(session_globals({"Company": "新公司"}))
        main.wait_until(lambda w: w.title == "ROV-新公司", "reads ROV-新公司")

    def test_cancel_while_the_server_holds_the_reply_logs_nobody_in(self):
        self.server = self.start_server()
        proxy = HoldingProxy(self.server.port)
        self.addCleanup(proxy.close)
        self.client = self.session.client("cancel")
        self.client.write_config(os.path.join(self.session.bin_dir, "ClientConfig.ini"), Server="127.0.0.1",
                                 Port=proxy.port)
        self.app = self.start_app("zprov", client=self.client)
        self.main = main = self.app.window(TITLE)
        self.log_in("wangfang", self.server.accounts["wangfang"].password)
        zpgui.wait_for(proxy.login_seen.is_set, "the login went out")
        main.find("push button", "取消", showing=True).click()
        login = main.find("push button", "登录", showing=True)
        login.wait_until(lambda b: b.enabled, "is usable again")

        # The reply comes late: nothing logs in, the login window stays.
        proxy.release()
        self.log_in("wangfang", "wrong")
        self.app.window("登录错误").find("push button", re.compile("OK|确定")).click()
        self.assertFalse(main.find_all("page tab", TABS[0], showing=True))
        main.find("push button", "登录", showing=True, enabled=True)


if __name__ == "__main__":
    zpgui.main()
