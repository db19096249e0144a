#!/usr/bin/env python3
"""Draws the studio's own artwork into a folder: the program icon (resource 128), the tray
animation frames (two sets: 32-bit with alpha for XP and later, 24-bit with a mask before it) and
the balloon's five shape images. Deterministic, standard library only.
Usage: make_art.py <output folder>."""
import math
import os
import struct
import sys

MAGENTA = (0xFF, 0x00, 0xFF)
BLACK = (0x00, 0x00, 0x00)


# ---- Icons ------------------------------------------------------------------------------------

def program_colour(x, y, size):
    """RGBA of the program icon: a red on-air dot with two arcs on dark blue."""
    s = size / 32.0
    cx, cy = 11.5 * s, 15.5 * s
    d = math.hypot(x - cx, y - cy) / s
    angle = abs(math.atan2(y - cy, x - cx))
    if d <= 4.5:
        return (0xE8, 0x30, 0x30, 0xFF)
    if angle < 0.9 and (9 <= d <= 11 or 15 <= d <= 17):
        return (0xF0, 0xF0, 0xF0, 0xFF)
    return (0x18, 0x28, 0x50, 0xFF)


def cast_colour(frame):
    """Tray frame while casting: a red dot sending one, two or three arcs."""
    def colour(x, y, size):
        s = size / 16.0
        cx, cy = 4.5 * s, 7.5 * s
        d = math.hypot(x - cx, y - cy) / s
        angle = abs(math.atan2(y - cy, x - cx))
        if d <= 2.6:
            return (0xE8, 0x20, 0x20, 0xFF)
        for arc in range(frame + 1):
            r = 5.0 + 3.5 * arc
            if angle < 0.85 and r - 0.8 <= d <= r + 0.8:
                return (0xE8, 0x20, 0x20, 0xFF)
        return (0, 0, 0, 0)
    return colour


def preview_colour(frame):
    """Tray frame while previewing: an eye whose pupil moves left, centre, right."""
    def colour(x, y, size):
        s = size / 16.0
        px, py = x / s, y / s
        # Two arcs make the lid: inside both circles is the eye.
        in_eye = math.hypot(px - 7.5, py - 14.0) <= 9.5 and math.hypot(px - 7.5, py - 1.0) <= 9.5
        if not in_eye:
            return (0, 0, 0, 0)
        pupil_x = 5.5 + 2.0 * frame
        if math.hypot(px - pupil_x, py - 7.5) <= 2.2:
            return (0x10, 0x60, 0x20, 0xFF)
        edge = math.hypot(px - 7.5, py - 14.0) > 8.6 or math.hypot(px - 7.5, py - 1.0) > 8.6
        return (0x20, 0x90, 0x30, 0xFF) if edge else (0xF4, 0xFF, 0xF0, 0xFF)
    return colour


def icon_image(colour, size, bits):
    """One icon image: BITMAPINFOHEADER, XOR pixels bottom-up and the AND mask."""
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, bits, 0, 0, 0, 0, 0, 0)
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = colour(x, y, size)
            if bits == 32:
                row += bytes((b, g, r, a))
            else:
                # No alpha before XP: a pixel is either drawn or masked out.
                row += bytes((b, g, r)) if a >= 0x80 else b'\0\0\0'
                if a < 0x80:
                    mask[x // 8] |= 0x80 >> (x % 8)
        while len(row) % 4:
            row += b'\0'
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    return header + b''.join(rows) + b''.join(mask_rows)


def icon_file(colour, sizes, bits):
    images = [icon_image(colour, size, bits) for size in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, bits, len(image), offset)
        offset += len(image)
    return out + b''.join(images)


# ---- Balloon shape images ---------------------------------------------------------------------

def bmp24(pixels):
    """A bottom-up 24-bit Windows bitmap file of rows of (r, g, b), top row first."""
    height, width = len(pixels), len(pixels[0])
    stride = (width * 3 + 3) & ~3
    body = b''
    for row in reversed(pixels):
        line = b''.join(bytes((b, g, r)) for r, g, b in row)
        body += line + b'\0' * (stride - len(line))
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    head = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(body), 0, 0, 14 + len(info))
    return head + info + body


def trans_images():
    """The five 12 x 12 images: each corner black at its own outer pixel, the top image a black
    upward triangle 1, 3, 5 and 7 pixels wide in rows 8 to 11, centred on column 5."""
    def blank():
        return [[MAGENTA] * 12 for _ in range(12)]
    images = {}
    for name, (x, y) in (('lt', (0, 0)), ('rt', (11, 0)), ('lb', (0, 11)), ('rb', (11, 11))):
        img = blank()
        img[y][x] = BLACK
        images[name] = img
    top = blank()
    for i, row in enumerate(range(8, 12)):
        for x in range(5 - i, 5 + i + 1):
            top[row][x] = BLACK
    images['top'] = top
    return {name: bmp24(img) for name, img in images.items()}


def main(folder):
    os.makedirs(folder, exist_ok=True)
    files = {'zcstudio.ico': icon_file(program_colour, (32, 16), 32)}
    for frame in range(3):
        files['tray_cast%d.ico' % frame] = icon_file(cast_colour(frame), (16, 32), 32)
        files['tray_cast%d_legacy.ico' % frame] = icon_file(cast_colour(frame), (16, 32), 24)
        files['tray_preview%d.ico' % frame] = icon_file(preview_colour(frame), (16, 32), 32)
        files['tray_preview%d_legacy.ico' % frame] = icon_file(preview_colour(frame), (16, 32), 24)
    for name, data in trans_images().items():
        files['trans_%s.bmp' % name] = data
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(sys.argv[1])
