#!/usr/bin/python3
"""The head list as a screen reader meets it: the gallery's organisation of 10,000 people read row
by row (names, signatures, states), opened by the accessible default action and walked with the
keyboard. Rows are read by index: a list this long is not walked."""

import zpgui

GALLERY = "zprov-gallery"
MAIN_TITLE = "zprov gallery"
PEOPLE = 10000  # the gallery's sample organisation


class HeadListTest(zpgui.GuiTestCase):
    def open_list(self):
        """The gallery's large head list (the first shown list of its first page)."""
        app = self.start_app(GALLERY)
        main = app.window(MAIN_TITLE)
        return main, main.find("list", showing=True)

    def test_rows_read_with_names_signatures_and_states(self):
        _, people = self.open_list()
        self.assertGreater(people.child_count, PEOPLE, "every person and every group header is a row")

        group, first = people.child(0), people.child(1)
        self.assertEqual(group.role, "list item")
        self.assertTrue(group.name)
        self.assertEqual(group.description, "", "a group header has no signature")
        self.assertTrue({"expandable", "expanded", "selectable"} <= group.states, group.states)
        self.assertIn("Toggle", group.actions())

        self.assertTrue(first.name and first.name != group.name)
        self.assertTrue(first.selected, "the gallery selects the first person")
        self.assertNotIn("expandable", first.states)
        self.assertEqual(first.actions()[0], "activate", "the default action comes first")
        signatures = [people.child(i).description for i in range(1, 12)]
        self.assertTrue(any(signatures), f"people show their signatures: {signatures}")

        # On the screen inside the list; a row far down is scrolled out.
        lx, ly, lw, lh = people.extents()
        x, y, w, h = first.extents()
        self.assertTrue(lx <= x and ly <= y and x + w <= lx + lw and y + h <= ly + lh,
                        f"row {first.extents()} inside the list {people.extents()}")
        self.assertTrue(first.showing)
        self.assertFalse(people.child(500).showing)

    def test_activate_and_toggle_actions(self):
        _, people = self.open_list()
        first, third = people.child(1), people.child(3)
        third.do("activate")
        third.wait_until(lambda r: r.selected, "is selected by its default action")
        first.wait_until(lambda r: not r.selected, "is no longer selected")

        count = people.child_count
        group = people.child(0)
        group.do("Toggle")
        group.wait_until(lambda g: "collapsed" in g.states, "folds")
        people.wait_until(lambda p: p.child_count < count, "drops the folded group's rows")
        self.assertFalse(third.showing, "a folded group's row is hidden")
        group.do("Toggle")
        people.wait_until(lambda p: p.child_count == count, "shows them again")

    def test_keyboard_walks_and_folds(self):
        main, people = self.open_list()
        main.activate()
        people.focus()
        first = people.child(1)
        first.wait_until(lambda r: r.focused, "is the focused row of the focused list")

        self.session.key("Down")
        second = people.child(2)
        second.wait_until(lambda r: r.selected and r.focused, "is selected and focused by Down")
        self.assertFalse(first.selected)

        count = people.child_count
        self.session.key("Left")  # a person: to the group
        group = people.child(0)
        group.wait_until(lambda g: g.focused, "is focused by Left from its person")
        self.session.key("Left")  # an expanded group: folds it
        group.wait_until(lambda g: "collapsed" in g.states, "folds on Left")
        people.wait_until(lambda p: p.child_count < count, "drops the folded rows")
        self.session.key("Right")
        group.wait_until(lambda g: "expanded" in g.states, "unfolds on Right")
        people.wait_until(lambda p: p.child_count == count, "shows the rows again")

        self.session.key("End")
        last = people.child(count - 1)
        last.wait_until(lambda r: r.focused and r.showing, "is focused and scrolled into view by End")


if __name__ == "__main__":
    zpgui.main()
