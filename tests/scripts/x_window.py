#!/usr/bin/python3
"""Looks at the application's window on an X display, as a person would.

    x_window.py wait SECONDS      wait until a top-level kelvo window is shown;
                                  prints "WIDTHxHEIGHT icon|no-icon"
    x_window.py drawn SECONDS     wait until the window shows something drawn:
                                  more than a few colours inside it
    x_window.py shot FILE.png     the whole screen as a PNG
    x_window.py close             asks the window to close (WM_DELETE_WINDOW),
                                  as a window manager's close button does

Exits 1 when there is no such window. Needs python3-xlib.
"""

import struct
import sys
import time
import zlib

from Xlib import X, display, error, protocol


def kelvo_window(d):
    for w in d.screen().root.query_tree().children:
        try:
            wm_class = w.get_wm_class() or ()
            if "kelvo" in wm_class and w.get_attributes().map_state == X.IsViewable:
                return w
        except error.XError:
            continue
    return None


def wait(d, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        w = kelvo_window(d)
        if w is not None:
            g = w.get_geometry()
            icon = w.get_full_property(d.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
            print("%dx%d %s" % (g.width, g.height, "icon" if icon and icon.value else "no-icon"))
            return 0
        time.sleep(0.1)
    return 1


def colours(w):
    """How many colours the window's pixels hold (a window not yet painted has one or two)."""
    g = w.get_geometry()
    image = w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data if isinstance(image.data, bytes) else image.data.encode("latin-1")
    return len({data[i:i + 3] for i in range(0, len(data) - 3, 4)})


def drawn(d, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        w = kelvo_window(d)
        try:
            if w is not None and colours(w) > 4:
                return 0
        except error.XError:
            pass
        time.sleep(0.2)
    return 1


def png(width, height, rgb_rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rgb_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def shot(d, path):
    root = d.screen().root
    g = root.get_geometry()
    image = root.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data if isinstance(image.data, bytes) else image.data.encode("latin-1")
    stride = len(data) // g.height
    rows = []
    for y in range(g.height):
        line = data[y * stride:y * stride + 4 * g.width]
        rgb = bytearray(3 * g.width)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(bytes(rgb))
    with open(path, "wb") as f:
        f.write(png(g.width, g.height, rows))
    return 0


def close(d):
    w = kelvo_window(d)
    if w is None:
        return 1
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    d.flush()
    return 0


def main():
    d = display.Display()
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "wait" and len(sys.argv) == 3:
        return wait(d, float(sys.argv[2]))
    if command == "drawn" and len(sys.argv) == 3:
        return drawn(d, float(sys.argv[2]))
    if command == "shot" and len(sys.argv) == 3:
        return shot(d, sys.argv[2])
    if command == "close" and len(sys.argv) == 2:
        return close(d)
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
