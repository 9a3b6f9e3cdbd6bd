#!/usr/bin/python3
"""The skinned controls on a real desktop, through what a screen reader sees: the gallery's windows
and controls found by title, role and accessible name, pressed, typed into and read back."""

import zpgui

GALLERY = "zprov-gallery"
MAIN_TITLE = "zprov gallery"
FORM_TITLE = "与 王芳 交谈中"
DIALOG_TITLE = "上线提醒"


class GalleryTest(zpgui.GuiTestCase):
    def open_form(self, button, title):
        """Starts the gallery and opens one of its forms from the Forms page."""
        app = self.start_app(GALLERY)
        main = app.window(MAIN_TITLE)
        main.find("page tab", "Forms").click()
        main.find("push button", button, showing=True).click()
        return app, app.window(title)

    def test_base_form_controls_answer_presses(self):
        _, form = self.open_form("Show base form", FORM_TITLE)
        form.x_id()  # waits until the window manager lists the form under its title

        for caption in ("发送文件", "讨论组", "消息管理", "系统设置"):
            self.assertTrue(form.find("push button", caption).enabled, caption)

        remember = form.find("check box", "记住密码")
        self.assertTrue(remember.checked)
        remember.click()
        remember.wait_until(lambda c: not c.checked, "is cleared")
        auto = form.find("check box", "自动登录")
        form.activate()
        auto.mouse_click()
        auto.wait_until(lambda c: c.checked, "is ticked by a pointer click")

        popup, flash = form.find("radio button", "弹出消息"), form.find("radio button", "闪烁图标")
        self.assertTrue(popup.checked)
        flash.click()
        flash.wait_until(lambda r: r.checked, "is chosen")
        self.assertFalse(popup.checked, "choosing one radio button clears the other")

        idle = form.find("spin button", "离开(分)")
        self.assertEqual((idle.value, idle.text), (10, "10"))
        idle.do("Increase")
        idle.wait_until(lambda s: s.value > 10, "goes up")
        self.assertEqual(idle.text, str(int(idle.value)), "the box shows its value")
        idle.do("Decrease")
        idle.wait_until(lambda s: s.value == 10 and s.text == "10", "is back at 10")

    def test_base_form_takes_typed_text(self):
        _, form = self.open_form("Show base form", FORM_TITLE)
        account = form.find("text", "帐号")
        self.assertEqual(account.text, "wangfang")

        account.set_text("李娜")
        account.wait_until(lambda e: e.text == "李娜", "reads 李娜")

        form.activate()
        account.focus()
        self.session.key("ctrl+a", "BackSpace")
        account.type("lina@rd", keyboard=True)
        account.wait_until(lambda e: e.text == "lina@rd", "reads what was typed on the keyboard")
        with self.assertRaises(ValueError):
            account.type("李", keyboard=True)

        self.session.key("Home")
        account.wait_until(lambda e: e.focused, "keeps the focus")
        account.type("研发-")
        account.wait_until(lambda e: e.text == "研发-lina@rd", "has the text inserted at the caret")

        # A combo box is named by its current item; its label finds it.
        status = form.find("combo box", label="状态")
        self.assertEqual(status.text, "我在线上")
        status.do("ShowMenu")
        status.find("list", showing=True)
        self.session.key("Down", "Return")
        status.wait_until(lambda c: c.text == "离开", "shows the chosen item")

    def test_dialog_form_shows_and_closes(self):
        app, dialog = self.open_form("Show dialog form", DIALOG_TITLE)
        dialog.find("label", "李娜 上线了")
        dialog.find("label", "不再提醒")
        dialog.activate()
        self.session.key("alt+F4")
        app.no_window(DIALOG_TITLE)
        self.assertEqual([w.title for w in app.windows()], [MAIN_TITLE], "the gallery stays open")


if __name__ == "__main__":
    zpgui.main()
