#!/usr/bin/env python3
"""Draws the capture module's artwork: the built-in standby picture (110), the cursor canvas (116),
the arrow cursor (104) and the module icon (103). Usage: make_art.py <output folder>."""
import os
import struct
import sys

# The standby picture's bars, left to right; tests look for them by these values.
STANDBY_BARS = [(0xC0, 0xC0, 0xC0), (0xC0, 0xC0, 0x00), (0x00, 0xC0, 0xC0), (0x00, 0xC0, 0x00),
                (0xC0, 0x00, 0xC0), (0xC0, 0x00, 0x00), (0x00, 0x00, 0xC0), (0x10, 0x10, 0x10)]


def info_header(width, height, bits, colors=0, image=0):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, image, 0, 0, colors, 0)


def bmp_file(header_and_palette, rows):
    offset = 14 + len(header_and_palette)
    size = offset + len(rows)
    return struct.pack('<2sIHHI', b'BM', size, 0, 0, offset) + header_and_palette + rows


def standby():
    width, height = 320, 240
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in STANDBY_BARS)
    palette += b'\0' * (4 * (256 - len(STANDBY_BARS)))
    row = bytes(x * len(STANDBY_BARS) // width for x in range(width))
    return bmp_file(info_header(width, height, 8, 256) + palette, row * height)


def canvas():
    # All key colour: whatever the cursor leaves uncovered is keyed out.
    row = bytes([0xFF, 0x00, 0xFF]) * 32
    return bmp_file(info_header(32, 32, 24), row * 32)


def arrow_shape():
    """Top-down rows of 'b' (black), 'w' (white) and ' ' (clear): an arrow whose tip is (0, 0)."""
    rows = []
    for y in range(32):
        edge = y * 3 // 5 if y < 20 else -1
        rows.append(''.join('b' if x in (0, edge) or (y == 19 and x <= edge) else
                            'w' if 0 < x < edge else ' ' for x in range(32)))
    return rows


def mask_rows(rows, want):
    out = b''
    for line in reversed(rows):
        bits = 0
        for x, c in enumerate(line):
            if c in want:
                bits |= 1 << (31 - x)
        out += struct.pack('>I', bits)
    return out


def cursor():
    rows = arrow_shape()
    image = (info_header(32, 64, 1) + struct.pack('<II', 0, 0x00FFFFFF) + mask_rows(rows, 'w') +
             mask_rows(rows, ' '))
    return struct.pack('<HHH', 0, 2, 1) + struct.pack('<BBBBHHII', 32, 32, 0, 0, 0, 0, len(image), 22) + image


def icon():
    pixels = b''
    for y in range(32):
        for x in range(32):
            pixels += bytes([0x30 + 4 * y, 0x60, 0xC0 - 4 * x])
    image = info_header(32, 64, 24) + pixels + b'\0' * (4 * 32)
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 32, 32, 0, 0, 1, 24, len(image), 22) + image


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in (('standby.bmp', standby()), ('canvas.bmp', canvas()), ('arrow.cur', cursor()),
                       ('zcf.ico', icon())):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
