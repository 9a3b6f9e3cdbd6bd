#!/usr/bin/python3
"""Saves pictures of the desktop program's windows, as a user sees them against the demo server, to
a folder (docs/screenshots/ for the README):

    ZPROV_BIN_DIR=build/bin /usr/bin/python3 tests/integration/gui/screenshots.py docs/screenshots

张伟 (zhangwei) logs in with two colleagues online who wrote to him; the four list tabs, the team
and contact-group dialogs and the user information window are taken; then 王芳 (wangfang), who has
no contact group yet, shows the empty contacts tab."""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zpgui  # noqa: E402
from zpgui.desktop import TITLE  # noqa: E402
from zpgui.session import GuiSession  # noqa: E402

SETTLE_S = 0.6  # painting after the last change


def save(session, window, path):
    time.sleep(SETTLE_S)
    session.screen.screenshot(path, window.extents())
    print(path)


def log_in(session, server, login, name):
    client = session.client(name)
    server.configure(client)
    app = session.start_app("zprov", client=client)
    main = app.window(TITLE)
    main.find("combo box", label="帐号").find("text").set_text(login)
    main.find("password text", "密码").set_text(server.accounts[login].password)
    main.find("push button", "登录").click()
    main.find("page tab", "组织机构", showing=True)
    return app, main


def row_menu(session, app, row, key):
    """The row's menu, then the entry of accelerator `key`."""
    def shown():
        out = session.input.xdotool("search", "--onlyvisible", "--pid", app.pid)
        return set((out or "").split())
    before = shown()
    row.do("ShowMenu")
    zpgui.wait_for(lambda: shown() - before, "the menu is shown")
    session.key(key)


def dialog_shot(session, app, title, member, path):
    """Takes the dialog of that title once its grid lists `member`, then cancels it."""
    dialog = app.window(title)
    dialog.find("table cell", member)
    save(session, dialog, path)
    dialog.find("push button", "取消").click()
    app.no_window(title)


def main(out):
    os.makedirs(out, exist_ok=True)
    with GuiSession("screenshots", os.environ["ZPROV_BIN_DIR"], tempfile.mkdtemp()) as s:
        server = s.start_server()
        boss = server.accounts["zhangwei"].user_id
        for login, text in (("sunhao", "下午的客户会议改到三点"), ("lina", "代码已经提交")):
            server.run(login, "send", boss, text)
        peers = [server.peer(login, "listen") for login in ("lina", "sunhao")]
        for p in peers:
            p.wait_event("listening")

        app, win = log_in(s, server, "zhangwei", "zhangwei")
        for caption, name in (("常用联系人", "main-contacts"), ("组织机构", "main-company"),
                              ("讨论组", "main-teams"), ("最近联系人", "main-last")):
            win.find("page tab", caption, showing=True).click()
            win.find("list", caption, showing=True)
            save(s, win, os.path.join(out, name + ".png"))

        teams = win.find("list", "讨论组")
        win.find("page tab", "讨论组", showing=True).click()
        row_menu(s, app, teams.find("list item", "周报小组"), "e")
        dialog_shot(s, app, "讨论组设置", "李娜", os.path.join(out, "team-setting.png"))

        win.find("page tab", "常用联系人", showing=True).click()
        contacts = win.find("list", "常用联系人", showing=True)
        row_menu(s, app, contacts.find("list item", "部门负责人"), "e")
        dialog_shot(s, app, "联系人分组设置", "孙浩", os.path.join(out, "contact-group-setting.png"))

        row_menu(s, app, contacts.find("list item", "李娜"), "p")
        info = app.window("查看用户资料", showing=True)
        info.find("text", "用户姓名").wait_until(lambda t: t.text == "李娜", "names her")
        save(s, info, os.path.join(out, "user-info.png"))

        _, other = log_in(s, server, "wangfang", "wangfang")
        other.find("push button", "添加", showing=True)
        save(s, other, os.path.join(out, "main-contacts-empty.png"))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "docs/screenshots")
