#!/usr/bin/env python3
"""Draws the studio skin's pictures: button strips (normal, hover, pressed, disabled), tabs, check
boxes, panel and window backgrounds, title bars, badges, the slider and the standby picture.

Usage: make_skin_art.py <program folder>
Writes <program folder>/default_skin/images/... and <program folder>/standby/temp_view.png.
Plain Python, no randomness: the same pictures on every run. Magenta (255, 0, 255) is the skin's
transparent colour.
"""
import os
import struct
import sys
import zlib

MAGENTA = (255, 0, 255)

# The studio's colours: a dark slate face with an orange accent ("on air").
FACE = (38, 44, 56)
FACE_LIGHT = (58, 66, 82)
EDGE = (90, 100, 120)
PANEL = (28, 32, 42)
ACCENT = (240, 120, 40)
TEXT_GLYPH = (230, 234, 240)
DISABLED = (110, 114, 122)

# Button faces per state: normal, hover, pressed, disabled.
BUTTON_STATES = [
    ((70, 80, 100), (95, 106, 128)),
    ((88, 100, 126), (120, 134, 160)),
    ((50, 58, 74), (70, 80, 100)),
    ((60, 62, 68), (72, 74, 80)),
]


# ---------------------------------------------------------------------------------------------
# Files

def bmp24(width, height, pixel):
    """A bottom-up 24-bit BMP; pixel(x, y) gives (r, g, b), y counted from the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 54) + header + data


def png24(width, height, pixel):
    """An 8-bit RGB PNG (no alpha: the skin reads pictures as 24-bit)."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------------------------
# Shapes

def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def rounded(x, y, w, h, radius=2):
    """True inside a w x h rectangle with cut corners."""
    for cx, cy in ((radius, radius), (w - 1 - radius, radius), (radius, h - 1 - radius), (w - 1 - radius, h - 1 - radius)):
        if (x < radius or x > w - 1 - radius) and (y < radius or y > h - 1 - radius):
            if (x - cx) ** 2 + (y - cy) ** 2 > radius * radius + 1:
                return False
    return True


def face(state, x, y, w, h, top=None, bottom=None):
    """A button face of one state: a vertical gradient with a one-pixel edge, magenta outside."""
    lo, hi = BUTTON_STATES[state]
    if top:
        hi, lo = top, bottom
    if not rounded(x, y, w, h):
        return MAGENTA
    if x in (0, w - 1) or y in (0, h - 1):
        return EDGE if state != 3 else DISABLED
    return mix(hi, lo, y / max(1, h - 1))


def strip(frame_w, frame_h, pixel):
    """Four frames side by side, pixel(state, x, y) each."""
    return lambda x, y: pixel(x // frame_w, x % frame_w, y)


# 9 x 9 glyphs for the icon buttons ('#' ink).
GLYPHS = {
    "close": ["#.......#", ".#.....#.", "..#...#..", "...#.#...", "....#....", "...#.#...", "..#...#..", ".#.....#.", "#.......#"],
    "min": [".........", ".........", ".........", ".........", ".........", ".........", ".........", "#########", "#########"],
    "max": ["#########", "#########", "#.......#", "#.......#", "#.......#", "#.......#", "#.......#", "#.......#", "#########"],
    "restore": ["..#######", "..#######", "..#.....#", "#######.#", "#######.#", "#.....###", "#.....#..", "#.....#..", "#######.."],
    "menu": [".........", ".........", "#########", ".#######.", "..#####..", "...###...", "....#....", ".........", "........."],
    "option": ["....#....", ".#.###.#.", "..#####..", ".##...##.", "###...###", ".##...##.", "..#####..", ".#.###.#.", "....#...."],
    "play": ["#........", "###......", "#####....", "#######..", "#########", "#######..", "#####....", "###......", "#........"],
    "pause": ["###...###", "###...###", "###...###", "###...###", "###...###", "###...###", "###...###", "###...###", "###...###"],
    "fit": ["###...###", "##.....##", "#.#...#.#", "...#.#...", ".........", "...#.#...", "#.#...#.#", "##.....##", "###...###"],
    "ratio": ["#########", "#.......#", "#.##.##.#", "#.......#", "#.##.##.#", "#.......#", "#.##.##.#", "#.......#", "#########"],
    "select": ["....#....", "....#....", "..#####..", "..#...#..", "###.#.###", "..#...#..", "..#####..", "....#....", "....#...."],
    "offset": ["#####....", "#...#....", "#...#....", "#...####.", "#####..#.", "...#...#.", "...#...#.", "...#####.", "........."],
    "drag": ["###.#.###", "#.......#", "#.......#", ".........", "#.......#", ".........", "#.......#", "#.......#", "###.#.###"],
    "other": ["#####....", "#...#....", "#...#....", "#####.#..", "......##.", "#########", "......##.", ".....#...", "........."],
    "tray": [".........", ".........", ".........", ".........", "#.......#", "#.......#", "#.......#", "#########", "#########"],
}


def icon(glyph, size=18):
    """An icon button strip: a face with the glyph centred, four frames of size x size."""
    rows = GLYPHS[glyph]
    off = (size - 9) // 2

    def pixel(state, x, y):
        gx, gy = x - off - (1 if state == 2 else 0), y - off - (1 if state == 2 else 0)
        if 0 <= gx < 9 and 0 <= gy < 9 and rows[gy][gx] == "#":
            return DISABLED if state == 3 else (ACCENT if state == 1 and glyph == "close" else TEXT_GLYPH)
        return face(state, x, y, size, size)

    return strip(size, size, pixel), size * 4, size


def check(on, size=14):
    """A check box strip: an empty box, or a box with an accent tick."""
    tick = {(3, 7), (4, 8), (5, 9), (6, 8), (7, 7), (8, 6), (9, 5), (10, 4), (4, 7), (5, 8), (6, 7), (7, 6), (8, 5), (9, 4)}

    def pixel(state, x, y):
        if x in (0, size - 1) or y in (0, size - 1):
            return DISABLED if state == 3 else (ACCENT if state == 1 else EDGE)
        if on and (x, y) in tick:
            return DISABLED if state == 3 else ACCENT
        return (20, 22, 28) if state != 2 else (40, 44, 54)

    return strip(size, size, pixel), size * 4, size


def tab(selected):
    w, h = 12, 24

    def pixel(state, x, y):
        if selected:
            if x in (0, w - 1) or y == 0:
                return ACCENT
            return mix(FACE_LIGHT, PANEL, y / (h - 1))
        if x in (0, w - 1) or y == 0 or y == h - 1:
            return EDGE if state != 3 else DISABLED
        return mix((60, 68, 84), (44, 50, 62), y / (h - 1)) if state != 1 else (76, 86, 106)

    return strip(w, h, pixel), w * 4, h


def button():
    """The text button: small enough to be drawn in nine parts onto any size."""
    w, h = 12, 21
    return strip(w, h, lambda state, x, y: face(state, x, y, w, h)), w * 4, h


def accent_button():
    """The strong button (cast): the accent colour."""
    w, h = 12, 21
    faces = [((255, 150, 70), (220, 100, 30)), ((255, 175, 100), (240, 120, 40)),
             ((200, 90, 25), (230, 110, 40)), ((90, 80, 76), (76, 70, 66))]
    return strip(w, h, lambda s, x, y: face(s, x, y, w, h, *faces[s])), w * 4, h


def frame(fill, border, size=12):
    return lambda x, y: border if x in (0, size - 1) or y in (0, size - 1) else fill, size, size


def window_background():
    size = 24

    def pixel(x, y):
        if x in (0, size - 1) or y in (0, size - 1):
            return (12, 14, 18)
        if x in (1, size - 2) or y in (1, size - 2):
            return EDGE
        return FACE

    return pixel, size, size


def title_bar():
    """Stretched over the title strip: a gradient with an accent line at the bottom."""
    h = 28
    return (lambda x, y: ACCENT if y == h - 1 else mix(FACE_LIGHT, FACE, y / (h - 2))), 4, h


def badge(colour):
    w, h = 38, 16
    return (lambda x, y: colour if rounded(x, y, w, h, 3) else MAGENTA), w, h


def track():
    w, h = 40, 6
    return (lambda x, y: EDGE if y in (0, h - 1) or x in (0, w - 1) else (16, 18, 24)), w, h


def knob():
    w, h = 9, 14

    def pixel(x, y):
        if not rounded(x, y, w, h):
            return MAGENTA
        return ACCENT if x in (0, w - 1) or y in (0, h - 1) else (240, 200, 170)

    return pixel, w, h


def standby(w=398, h=298):
    """The picture the capture filter sends while the member holds the capture: a dark screen
    with an orange "pause" sign and a thin frame. 398 pixels wide: 24-bit rows carry padding."""

    def pixel(x, y):
        if x < 4 or y < 4 or x >= w - 4 or y >= h - 4:
            return ACCENT
        cx, cy = w // 2, h // 2
        if cy - 40 <= y < cy + 40 and (cx - 34 <= x < cx - 10 or cx + 10 <= x < cx + 34):
            return ACCENT
        return mix((34, 40, 54), (14, 16, 22), y / h)

    return pixel, w, h


# name: (drawing, writer)
PICTURES = {
    "images/bk_window.bmp": (window_background(), bmp24),
    "images/title.png": (title_bar(), png24),
    "images/panel.bmp": (frame(PANEL, EDGE), bmp24),
    "images/swatch_frame.bmp": (frame((16, 18, 24), ACCENT), bmp24),
    "images/button.bmp": (button(), bmp24),
    "images/button_cast.png": (accent_button(), png24),
    "images/tab_on.png": (tab(True), png24),
    "images/tab_off.png": (tab(False), png24),
    "images/check_on.png": (check(True), png24),
    "images/check_off.png": (check(False), png24),
    "images/badge_main.bmp": (badge((200, 60, 40)), bmp24),
    "images/badge_sub.bmp": (badge((40, 110, 200)), bmp24),
    "images/track.bmp": (track(), bmp24),
    "images/knob.png": (knob(), png24),
}
for _glyph in GLYPHS:
    PICTURES["images/ic_%s.png" % _glyph] = (icon(_glyph), png24)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(out):
    for name, ((pixel, w, h), writer) in sorted(PICTURES.items()):
        write(os.path.join(out, "default_skin", *name.split("/")), writer(w, h, pixel))
    pixel, w, h = standby()
    write(os.path.join(out, "standby", "temp_view.png"), png24(w, h, pixel))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
