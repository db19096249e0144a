#!/usr/bin/env python3
"""Draws the launcher's icon (32 x 32, 32 bits): a blue disc with a white play triangle; with a second
path also the viewer control's toolbox bitmap (16 x 16, 24 bits), the same picture at half size."""
import struct
import sys

SIZE = 32


def pixel(x, y):
    cx = cy = (SIZE - 1) / 2
    if (x - cx) ** 2 + (y - cy) ** 2 > (SIZE / 2 - 1) ** 2:
        return (0, 0, 0, 0)
    if 11 <= x <= 23 and abs(y - cy) <= (23 - x) * 0.6:
        return (255, 255, 255, 255)
    return (200, 90, 20, 255)  # BGRA


def main(path):
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        rows.append(b"".join(bytes(pixel(x, y)) for x in range(SIZE)))
    xor = b"".join(rows)
    mask = bytes(SIZE * 4)  # 1-bit AND mask, rows padded to 32 bits
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16))
        f.write(image)


def toolbox_bitmap(path):
    size = 16
    rows = []
    for y in reversed(range(size)):
        row = b"".join(bytes(pixel(2 * x + 1, 2 * y + 1)[:3]) if pixel(2 * x + 1, 2 * y + 1)[3] else b"\xc0\xc0\xc0"
                       for x in range(size))
        rows.append(row)  # 48 bytes: already a multiple of four
    bits = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(bits), 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info)))
        f.write(info + bits)


if __name__ == "__main__":
    main(sys.argv[1])
    if len(sys.argv) > 2:
        toolbox_bitmap(sys.argv[2])
