"""Cases of the desktop program against a real server: start it at its login window, log in, and
use popup menus the way a keyboard user does (AT-SPI does not list popup menus)."""

import os
import sqlite3

from . import GuiTestCase
from .wait import wait_for

COMPANY = "云雀科技"
TITLE = "ROV-" + COMPANY


class DesktopCase(GuiTestCase):
    def start(self, login="wangfang", *args, peer="lina"):
        """The server, a peer (`peer`, listening; None for none), and zprov for `login` at its
        login window; returns the main window."""
        self.server = self.start_server()
        self.peer = None
        if peer:
            self.peer = self.server.peer(peer, "listen")
            self.peer.wait_event("listening")
        self.client = self.session.client(self.id().rsplit(".", 1)[-1])  # a home of its own per case
        self.server.configure(self.client)
        self.app = self.start_app("zprov", *args, client=self.client)
        # The caption names the company once the server has told it.
        self.main = self.app.window(TITLE)
        return self.main

    def user_id(self, login):
        return self.server.accounts[login].user_id

    def log_in(self, login, password=None):
        account = self.main.find("combo box", label="帐号").find("text")
        account.set_text(login)
        self.main.find("password text", "密码").set_text(password or self.server.accounts[login].password)
        self.main.find("push button", "登录").click()

    def client_db(self):
        """The client's ClientData.db."""
        return os.path.join(self.client.documents, "Marten Files", "All Users", "ClientData.db")

    def query(self, sql, *args):
        with sqlite3.connect(self.client_db()) as con:
            return con.execute(sql, args).fetchall()

    def visible_windows(self):
        """The program's visible X windows, popup menus included (AT-SPI does not list popups)."""
        try:
            out = self.session.input.xdotool("search", "--onlyvisible", "--pid", self.app.pid)
        except AssertionError:  # xdotool exits 1 when nothing matches
            return set()
        return set((out or "").split())

    def open_menu_item(self, opener, key):
        """Opens a menu with `opener` and chooses the item whose accelerator is `key`, as a keyboard
        user does once the menu is up."""
        before = self.visible_windows()
        opener()
        wait_for(lambda: self.visible_windows() - before, "the menu is shown")
        self.session.key(key)
