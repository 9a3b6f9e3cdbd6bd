"""The X side of a window test: the window manager's list of windows and screenshots of the screen.

One Screen per display, used from the test's thread only; it owns its X connection.
"""

import struct
import zlib

from Xlib import X, display


class Screen:
    """An X connection to the test's display."""

    def __init__(self, name):
        self._d = display.Display(name)
        self._root = self._d.screen().root

    def close(self):
        self._d.close()

    def _atom(self, name):
        return self._d.intern_atom(name)

    def _prop(self, window, name, type_=X.AnyPropertyType):
        p = window.get_full_property(self._atom(name), type_)
        return p.value if p else None

    def wm_ready(self):
        """True once a window manager has announced itself on the root window."""
        return bool(self._prop(self._root, "_NET_SUPPORTING_WM_CHECK"))

    def windows(self):
        """The windows the window manager manages: (X id, pid, title), in stacking order."""
        ids = self._prop(self._root, "_NET_CLIENT_LIST_STACKING") or []
        out = []
        for wid in ids:
            w = self._d.create_resource_object("window", wid)
            pid = self._prop(w, "_NET_WM_PID")
            title = self._prop(w, "_NET_WM_NAME", self._atom("UTF8_STRING"))
            out.append((int(wid), int(pid[0]) if pid else 0,
                        title.decode("utf-8", "replace") if isinstance(title, bytes) else (title or "")))
        return out

    def work_area(self):
        """The work area of the first desktop as (x, y, width, height), from the window manager."""
        v = self._prop(self._root, "_NET_WORKAREA")
        if v:
            return tuple(int(n) for n in v[:4])
        g = self._root.get_geometry()
        return (0, 0, g.width, g.height)

    def active_window(self):
        """The X id of the active window, 0 when none."""
        v = self._prop(self._root, "_NET_ACTIVE_WINDOW")
        return int(v[0]) if v else 0

    def screenshot(self, path, area=None):
        """Saves the whole screen, or the (x, y, width, height) `area` of it, as a PNG file at `path`."""
        geo = self._root.get_geometry()
        x, y, w, h = area or (0, 0, geo.width, geo.height)
        image = self._root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
        data = image.data if isinstance(image.data, bytes) else image.data.encode("latin-1")
        bpp = len(data) // (w * h)
        if bpp != 4 or self._d.display.info.image_byte_order != X.LSBFirst or _red_mask(self._d) != 0xFF0000:
            raise RuntimeError(f"screenshot: unsupported pixel layout ({bpp} bytes per pixel)")
        rgb = bytearray(w * h * 3)  # from B, G, R, pad
        rgb[0::3] = data[2::4]
        rgb[1::3] = data[1::4]
        rgb[2::3] = data[0::4]
        _write_png(path, w, h, bytes(rgb))


def _red_mask(d):
    screen = d.screen()
    for depth in screen.allowed_depths:
        for v in depth.visuals:
            if v.visual_id == screen.root_visual:
                return v.red_mask
    return 0


def _write_png(path, w, h, rgb):
    stride = w * 3
    raw = b"".join(b"\x00" + rgb[y * stride:(y + 1) * stride] for y in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))
