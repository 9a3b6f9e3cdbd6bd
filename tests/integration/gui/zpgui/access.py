"""What a window test sees of a program: its accessible objects, as a screen reader sees them.

A Node wraps one AT-SPI object of the program under test: its role, name, texts and states, its
actions, and lookups below it that wait (bounded) for the object to appear. Used from the test's
thread only. Names match exactly when given as a string, by re.search when given a compiled pattern.
"""

import re
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from .wait import WAIT_S, GuiError, wait_for  # noqa: E402

# Action names a press of a control goes by, tried in this order (Qt says "Press" or "Toggle").
CLICK_ACTIONS = ("press", "click", "activate", "toggle", "jump")
OUTLINE_LINES = 80  # how much of a tree a failure message lists
# A container with more children than this (a contact list of a whole organisation) is not walked
# into by lookups and outlines from above it: each child costs round trips. Read it by index
# (Node.child) or look inside it from its own Node.
LARGE_CONTAINER = 200


def matches(pattern, value):
    """Whether a name or text fits: equal to a string, found by a compiled pattern, or accepted by
    a function."""
    if pattern is None:
        return True
    if isinstance(pattern, re.Pattern):
        return pattern.search(value or "") is not None
    if callable(pattern):
        return bool(pattern(value))
    return value == pattern


def _state(name):
    try:
        return getattr(Atspi.StateType, name.upper())
    except AttributeError:
        raise ValueError(f"no AT-SPI state {name!r}") from None


def _label_name(caption):
    return re.sub("[:：]$", "", caption or "")


def _has(acc, interface):
    return interface in acc.get_interfaces()


def _text(acc):
    if _has(acc, "Text"):
        return Atspi.Text.get_text(acc, 0, -1) or ""
    return acc.get_name() or ""


def _labels(acc):
    """The captions (colon dropped) of the labels that name `acc`."""
    out = []
    for r in acc.get_relation_set() or []:
        if r.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            out += [_label_name(r.get_target(i).get_name()) for i in range(r.get_n_targets())]
    return out


def _line(acc, depth):
    """One object in an outline: role, name, text when it differs, notable states."""
    line = "  " * depth + f"[{acc.get_role_name()}] {acc.get_name()!r}"
    text = _text(acc)
    if text != (acc.get_name() or ""):
        line += f" text={text[:60]!r}"
    have = acc.get_state_set()
    notes = [s for s in ("checked", "selected", "focused") if have.contains(_state(s))]
    notes += ["not " + s for s in ("enabled", "showing") if not have.contains(_state(s))]
    if notes:
        line += " (" + ", ".join(notes) + ")"
    return line


def describe(role=None, name=None, states=None, label=None):
    """How a lookup reads in a message: 'push button named "OK" (enabled)'."""
    text = role or "object"
    if name is not None:
        text += f" named {name.pattern!r} (pattern)" if isinstance(name, re.Pattern) else f" named {name!r}"
    if label is not None:
        text += f" labelled {label!r}"
    if states:
        text += " (" + ", ".join(s if v else "not " + s for s, v in states.items()) + ")"
    return text


class Node:
    """One accessible object. `xinput` (the session's XInput) sends keys and clicks through the X
    server; `where` says where the object was found, for messages."""

    def __init__(self, acc, xinput, where=""):
        self.acc = acc
        self._input = xinput
        self.where = where

    def _wrap(self, acc, where=None):
        return Node(acc, self._input, where if where is not None else self.where)

    # What the user would see.
    @property
    def name(self):
        return self.acc.get_name() or ""

    @property
    def role(self):
        return self.acc.get_role_name() or ""

    @property
    def description(self):
        return self.acc.get_description() or ""

    @property
    def text(self):
        """The object's text (an edit's contents, a label's caption); its name when it has no text."""
        return _text(self.acc)

    @property
    def value(self):
        """The current value of a spin box, slider or scroll bar."""
        if not _has(self.acc, "Value"):
            raise GuiError(f"{self} has no value")
        return Atspi.Value.get_current_value(self.acc)

    @property
    def labels(self):
        """The captions of the labels that name this object (its buddies), colons dropped."""
        return _labels(self.acc)

    @property
    def states(self):
        """The object's states by their lower-case names: 'enabled', 'checked', 'showing', …"""
        return {s.value_nick.replace("-", "_") for s in self.acc.get_state_set().get_states()}

    def has(self, state):
        return self.acc.get_state_set().contains(_state(state))

    enabled = property(lambda self: self.has("enabled"))
    checked = property(lambda self: self.has("checked"))
    showing = property(lambda self: self.has("showing"))
    focused = property(lambda self: self.has("focused"))
    selected = property(lambda self: self.has("selected"))
    active = property(lambda self: self.has("active"))

    @property
    def pid(self):
        return self.acc.get_process_id()

    @property
    def child_count(self):
        self.acc.clear_cache()
        return self.acc.get_child_count()

    def child(self, index):
        """The child at `index`, as it is now (a row of a long list without walking the list)."""
        self.acc.clear_cache()
        acc = self.acc.get_child_at_index(index)
        if acc is None:
            raise GuiError(f"{self} has no child {index}")
        return self._wrap(acc)

    def children(self):
        out = []
        for i in range(self.acc.get_child_count()):
            child = self.acc.get_child_at_index(i)
            if child is not None:
                out.append(self._wrap(child))
        return out

    def extents(self):
        """(x, y, width, height) on the screen."""
        if not _has(self.acc, "Component"):
            raise GuiError(f"{self} has no place on the screen")
        r = Atspi.Component.get_extents(self.acc, Atspi.CoordType.SCREEN)
        return r.x, r.y, r.width, r.height

    def __str__(self):
        try:
            return f"[{self.role}] {self.name!r}" + (f" in {self.where}" if self.where else "")
        except GLib.Error:
            return "[gone]"

    # Lookups.
    def _walk(self, acc, depth=0):
        yield acc, depth
        try:
            count = acc.get_child_count()
        except GLib.Error:
            return
        if depth > 0 and count > LARGE_CONTAINER:
            return
        for i in range(count):
            try:
                child = acc.get_child_at_index(i)
            except GLib.Error:
                continue
            if child is not None:
                yield from self._walk(child, depth + 1)

    def find_all(self, role=None, name=None, label=None, **states):
        """Every object below this one (not waiting) with that role, name, label (the caption of a
        label naming it, colon dropped: how a combo box is found) and states, in tree order. The
        children of a large container below this one are left out (LARGE_CONTAINER)."""
        self.acc.clear_cache()
        found = []
        for acc, depth in self._walk(self.acc):
            if depth == 0:
                continue
            try:
                if role is not None and acc.get_role_name() != role:
                    continue
                if not matches(name, acc.get_name()):
                    continue
                if label is not None and not any(matches(label, c) for c in _labels(acc)):
                    continue
                if states:
                    have = acc.get_state_set()
                    if any(have.contains(_state(s)) != bool(v) for s, v in states.items()):
                        continue
            except GLib.Error:
                continue
            found.append(self._wrap(acc, f"{self}"))
        return found

    def find(self, role=None, name=None, label=None, timeout=WAIT_S, **states):
        """The first object below this one with that role, name, label and states, waiting up to
        `timeout` s for it. Hidden objects count too: showing=True asks for one on the screen.
        The failure lists what is there instead."""
        return wait_for(lambda: next(iter(self.find_all(role, name, label, **states)), None),
                        f"{describe(role, name, states, label)} in {self}", timeout, self.outline)

    def absent(self, role=None, name=None, label=None, timeout=WAIT_S, **states):
        """Waits up to `timeout` s until no such object is below this one."""
        wait_for(lambda: not self.find_all(role, name, label, **states),
                 f"{describe(role, name, states, label)} gone from {self}", timeout, self.outline)

    def wait_until(self, condition, what, timeout=WAIT_S):
        """Waits up to `timeout` s until condition(self) holds; `what` names it for the message."""
        def probe():
            self.acc.clear_cache()
            return condition(self)
        return wait_for(probe, f"{self}: {what}", timeout, lambda: self.outline(OUTLINE_LINES // 4))

    def outline(self, limit=OUTLINE_LINES):
        """The tree below this object, one line per object, for failure messages. What is not
        showing is listed without its children."""
        lines = [f"objects under {self}:"]

        def add(acc, depth):
            if len(lines) > limit:
                return
            try:
                line = _line(acc, depth)
                hidden = not acc.get_state_set().contains(Atspi.StateType.SHOWING)
                count = acc.get_child_count()
            except GLib.Error:
                lines.append("  " * depth + "[gone]")
                return
            large = depth > 1 and count > LARGE_CONTAINER
            if (hidden or large) and count:
                line += f", {count} children left out"
            lines.append(line)
            if not hidden and not large:
                for i in range(count):
                    try:
                        child = acc.get_child_at_index(i)
                    except GLib.Error:
                        continue
                    if child is not None:
                        add(child, depth + 1)
        self.acc.clear_cache()
        add(self.acc, 1)
        if len(lines) > limit:
            lines.append("  …")
        return "\n".join(lines)

    # Acting on it.
    def actions(self):
        if not _has(self.acc, "Action"):
            return []
        with warnings.catch_warnings():  # its successor, get_name, is missing from this typelib
            warnings.simplefilter("ignore", DeprecationWarning)
            count = Atspi.Action.get_n_actions(self.acc)
            return [Atspi.Action.get_action_name(self.acc, i) for i in range(count)]

    def do(self, action):
        """Runs the action of that name (case does not matter)."""
        names = [a.lower() for a in self.actions()]
        if action.lower() not in names:
            raise GuiError(f"{self} has no action {action!r}; it has {self.actions()}")
        if not Atspi.Action.do_action(self.acc, names.index(action.lower())):
            raise GuiError(f"{self}: action {action!r} refused")

    def click(self):
        """Presses the control through its accessible action (press, click, activate, toggle)."""
        names = [a.lower() for a in self.actions()]
        for action in CLICK_ACTIONS:
            if action in names:
                return self.do(action)
        raise GuiError(f"{self} cannot be pressed; its actions: {self.actions()}")

    def focus(self):
        """Gives the object the keyboard focus and waits until it has it. Activate its window first
        (Window.activate) when keys are to reach it through the X server."""
        if not _has(self.acc, "Component") or not Atspi.Component.grab_focus(self.acc):
            raise GuiError(f"{self} cannot take the focus")
        self.wait_until(lambda n: n.focused, "has the focus")

    def set_text(self, text):
        """Replaces the text of an editable object through AT-SPI (the program sees a change of its
        text, not key presses)."""
        if not _has(self.acc, "EditableText"):
            raise GuiError(f"{self} is not editable through AT-SPI")
        if not Atspi.EditableText.set_text_contents(self.acc, text):
            raise GuiError(f"{self}: text refused")

    def type(self, text, keyboard=False):
        """Types `text` at the caret: through AT-SPI's editable text where the object has it, else
        (or with keyboard=True) as key presses through the X server after focusing it. Key presses
        carry only what the X keymap has (printable ASCII, tab, newline): xdotool's remapping for
        other characters races the program's keymap update and loses characters."""
        if not keyboard and _has(self.acc, "EditableText"):
            caret = Atspi.Text.get_caret_offset(self.acc) if _has(self.acc, "Text") else 0
            # Qt takes the length in UTF-16 units; a byte count inserts garbage after the text.
            units = len(text.encode("utf-16-le")) // 2
            if not Atspi.EditableText.insert_text(self.acc, max(caret, 0), text, units):
                raise GuiError(f"{self}: text refused")
            return
        if any(not (" " <= c <= "~" or c in "\t\n") for c in text):
            raise ValueError(f"{text!r}: key presses type printable ASCII only; type the rest through AT-SPI")
        self.focus()
        self._input.type(text)

    def mouse_click(self, button=1):
        """A real pointer click in the middle of the object, through the X server."""
        x, y, w, h = self.extents()
        self._input.click_at(x + w // 2, y + h // 2, button)
