#!/usr/bin/env python3
"""Draws the studio's program icon (resource 128): a red on-air dot with two arcs on dark blue,
32 x 32 in 32-bit colour with its mask. Usage: make_icon.py <output .ico>."""
import math
import struct
import sys

SIZE = 32


def colour(x, y):
    """BGRA of one pixel, y counted from the top."""
    cx, cy = 11.5, 15.5
    d = math.hypot(x - cx, y - cy)
    angle = abs(math.atan2(y - cy, x - cx))
    if d <= 4.5:
        return (0x30, 0x30, 0xE8, 0xFF)
    if angle < 0.9 and (9 <= d <= 11 or 15 <= d <= 17):
        return (0xF0, 0xF0, 0xF0, 0xFF)
    return (0x50, 0x28, 0x18, 0xFF)


def icon():
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, 2 * SIZE, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes(colour(x, y)) for y in reversed(range(SIZE)) for x in range(SIZE))
    mask = b'\0' * (4 * SIZE)  # every pixel opaque
    image = header + pixels + mask
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    return struct.pack('<HHH', 0, 1, 1) + entry + image


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as f:
        f.write(icon())
