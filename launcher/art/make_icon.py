#!/usr/bin/env python3
"""Draws the launcher's icon (32 x 32, 32 bits): a blue disc with a white play triangle."""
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


if __name__ == "__main__":
    main(sys.argv[1])
