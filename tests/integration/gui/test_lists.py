#!/usr/bin/python3
"""The four list tabs of the desktop program against a real server, read and driven as a screen
reader user does: the organisation with live presence, the online reminder, contact groups and
discussion groups made in their dialogs (checked on the server with zprov-cli), and the recent
contacts."""

import os
import re
import shutil
import sqlite3
import time

import zpgui
from zpgui.desktop import DesktopCase

OFFLINE = re.compile("^离线")
REMINDER = "上线提醒"


class ListsTest(DesktopCase):
    def logged_in(self, login="wangfang", peer="lina"):
        """zprov logged in as `login` (the peer, when given, sees it online); returns the main window."""
        main = self.start(login, peer=peer)
        self.log_in(login)
        if self.peer:
            me = self.user_id(login)
            self.peer.wait_event("status", lambda e: e["userID"] == me and e["status"] == 1)
        main.find("page tab", "组织机构", showing=True)
        return main

    def tab(self, caption):
        """Brings the tab forward; returns its list."""
        self.main.find("page tab", caption, showing=True).click()
        return self.main.find("list", caption)

    def row_menu(self, row, key):
        """The row's menu (its ShowMenu action), then the entry of accelerator `key`."""
        self.open_menu_item(lambda: row.do("ShowMenu"), key)

    def list_menu(self, lst, key):
        """The list's menu for nothing selected (Escape clears the selection, then the Menu key)."""
        lst.focus()
        self.main.activate()
        self.session.key("Escape")
        self.open_menu_item(lambda: self.session.key("Menu"), key)

    @staticmethod
    def names(lst):
        return [r.name for r in lst.find_all("list item")]

    def cli_json(self, login, command, kind):
        """The object of `kind` that `zprov-cli login command` printed."""
        return next(e for e in self.server.run(login, command) if e.get("event") == kind)

    def test_organisation_lists_the_others_with_their_presence(self):
        main = self.logged_in()
        org = self.tab("组织机构")
        for name in ("研发中心", "客户端组", "李娜", "张伟", "刘洋"):
            org.find("list item", name)
        self.assertNotIn("王芳", self.names(org), "the logged-in user is never listed")
        lina = org.find("list item", "李娜")
        self.assertNotRegex(lina.description, OFFLINE)
        self.assertRegex(org.find("list item", "张伟").description, OFFLINE)

        # A status of my own does not list me either.
        status = main.find("push button", "状态", showing=True)
        self.open_menu_item(status.mouse_click, "b")
        self.peer.wait_event("status", lambda e: e["userID"] == self.user_id("wangfang") and e["status"] == 4)
        self.assertNotIn("王芳", self.names(org))

        # The peer leaves: its row turns offline.
        self.peer.stop()
        lina.wait_until(lambda r: OFFLINE.search(r.description), "is offline")

        # Only online users: every offline row goes, and the choice is stored for this user.
        self.list_menu(org, "o")
        org.absent("list item", "李娜")
        self.assertNotIn("张伟", self.names(org))
        self.assertIn("研发中心", self.names(org), "the departments stay")
        me = self.user_id("wangfang")
        self.assertEqual(self.query("SELECT value FROM tbParam WHERE userID = ? AND param = 'companyShowOffline'", me),
                         [("0",)])

        # A colleague coming online appears.
        self.server.peer("lina", "listen").wait_event("listening")
        org.find("list item", "李娜")

    def test_online_reminder_of_a_watched_colleague(self):
        self.logged_in(peer=None)
        org = self.tab("组织机构")
        lina_id = self.user_id("lina")
        me = self.user_id("wangfang")
        self.row_menu(org.find("list item", "李娜"), "r")
        zpgui.wait_for(lambda: self.query("SELECT remind FROM tbOnlineRemind WHERE ownerID = ? AND userID = ?",
                                          me, lina_id) == [(1,)], "the reminder is stored")

        # She logs in: the reminder slides up at the bottom-right of the work area, names her, and
        # hides by itself about ten seconds later.
        lina = self.server.peer("lina", "listen")
        lina.wait_event("listening")
        shown = time.monotonic()
        window = self.app.window(REMINDER, showing=True)
        window.find("push button", "李娜")
        area = self.session.screen.work_area()
        zpgui.wait_for(lambda: self.at_bottom_right(window, area), "the reminder at the bottom-right",
                       detail=lambda: f"at {window.extents()}, work area {area}")
        self.app.no_window(REMINDER, timeout=20, showing=True)
        self.assertGreater(time.monotonic() - shown, 8, "shown for about ten seconds")

        # Again; this time "不再提醒" ends the reminder for her.
        lina.stop()
        org.find("list item", "李娜").wait_until(lambda r: OFFLINE.search(r.description), "is offline")
        lina = self.server.peer("lina", "listen")
        lina.wait_event("listening")
        self.app.window(REMINDER, showing=True).find("push button", "不再提醒").click()
        self.app.no_window(REMINDER, showing=True)
        self.assertEqual(self.query("SELECT remind FROM tbOnlineRemind WHERE ownerID = ? AND userID = ?",
                                    me, lina_id), [(0,)])

        # Next time she comes online nothing pops up.
        lina.stop()
        row = org.find("list item", "李娜")
        row.wait_until(lambda r: OFFLINE.search(r.description), "is offline")
        self.server.peer("lina", "listen").wait_event("listening")
        row.wait_until(lambda r: not OFFLINE.search(r.description), "is online")
        self.app.no_window(REMINDER, timeout=1, showing=True)

    @staticmethod
    def at_bottom_right(window, area):
        x, y, w, h = window.extents()
        return x + w == area[0] + area[2] - 20 and y + h == area[1] + area[3]

    def test_contact_groups_made_and_changed_reach_the_server(self):
        main = self.logged_in()
        contacts = self.tab("常用联系人")
        # No group yet: the empty-state panel offers to add one.
        main.find("label", "适合我的常用联系人", showing=True)
        main.find("push button", "添加", showing=True).click()
        self.fill_group_dialog("项目伙伴", ["李娜", "张伟"])
        contacts.find("list item", "项目伙伴", showing=True)
        contacts.find("list item", "张伟", showing=True)

        # A second group from the list's own menu.
        self.list_menu(contacts, "a")
        self.fill_group_dialog("临时", ["刘洋"])
        contacts.find("list item", "刘洋", showing=True)

        # A member and a whole group go.
        self.row_menu(contacts.find("list item", "张伟"), "d")
        contacts.absent("list item", "张伟")
        self.row_menu(contacts.find("list item", "临时"), "d")
        contacts.absent("list item", "刘洋")

        # What the server keeps (zprov-cli logs in as the same user, which ends this session).
        want = [("项目伙伴", [self.user_id("lina")])]
        zpgui.wait_for(lambda: self.server_groups() == want, "the server holds the groups as changed",
                       detail=lambda: repr(self.server_groups()))

    def server_groups(self):
        groups = self.cli_json("wangfang", "contacts", "contacts")["groups"]
        return [(g["groupName"], [m["userID"] for m in g["members"]]) for g in groups]

    def fill_group_dialog(self, name, users):
        dialog = self.app.window("联系人分组设置")
        dialog.find("text", "分组名称").set_text(name)
        picker = dialog.find("list", "组织机构")
        for user in users:
            picker.find("list item", user).do("activate")  # a double click adds the user
            dialog.find("table cell", user)
        dialog.find("push button", "确定").click()
        self.app.no_window("联系人分组设置")

    def test_team_from_a_department_and_leaving_it(self):
        self.logged_in()
        teams = self.tab("讨论组")
        teams.find("list item", "年会筹备组")
        self.list_menu(teams, "a")
        dialog = self.app.window("讨论组设置")
        dialog.find("text", "讨论组名称").set_text("客户端讨论")
        dialog.find("list", "组织机构").find("list item", "客户端组").do("activate")  # the department's users
        for name in ("刘洋", "陈静", "杨磊"):
            dialog.find("table cell", name)
        dialog.find("push button", "确定").click()
        self.app.no_window("讨论组设置")
        team = teams.find("list item", "客户端讨论")

        ids = {self.user_id(u) for u in ("wangfang", "liuyang", "chenjing", "yanglei")}
        self.assertEqual(self.team_members("chenjing", "客户端讨论"), ids)

        # Leaving asks first; No keeps the team.
        for answer in ("No", "Yes"):
            self.row_menu(team, "q")
            box = self.app.window("询问")
            box.find("label", re.compile(r"你确定要退出讨论组\[客户端讨论\]吗？"))
            box.find("push button", re.compile({"No": "No|否", "Yes": "Yes|是"}[answer])).click()
            self.app.no_window("询问")
            if answer == "No":
                self.assertIn("客户端讨论", self.names(teams))
        teams.absent("list item", "客户端讨论")
        zpgui.wait_for(lambda: self.team_members("chenjing", "客户端讨论") == ids - {self.user_id("wangfang")},
                       "the server took wangfang out of the team")

    def team_members(self, login, name):
        teams = self.cli_json(login, "teams", "teams")["teams"]
        return next({m["userID"] for m in t["members"]} for t in teams if t["teamName"] == name)

    def test_recent_contacts_keep_the_newest(self):
        # Three colleagues write before wangfang logs in; she keeps two recent contacts.
        self.server = self.start_server()
        me = self.user_id("wangfang")
        for login in ("lina", "zhangwei", "liuyang"):
            self.server.run(login, "send", me, "你好")
        self.client = self.session.client("recent")
        self.server.configure(self.client)
        db = self.client_db()
        os.makedirs(os.path.dirname(db), exist_ok=True)
        shutil.copy(self.session.bin("ClientData.db"), db)
        with sqlite3.connect(db) as con:
            con.execute("INSERT INTO tbParam(userID, param, value) VALUES(?, 'maxLastCount', '2')", (me,))
        self.app = self.start_app("zprov", client=self.client)
        self.main = self.app.window(zpgui.desktop.TITLE)
        self.log_in("wangfang")
        last = self.tab("最近联系人")
        last.find("list item", "刘洋")
        self.assertEqual(self.names(last), ["张伟", "刘洋"])


if __name__ == "__main__":
    zpgui.main()
