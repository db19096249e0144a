"""Pictures whose headers declare far more than a decoder should make of them, written byte by byte:
JPEGs walked the way a tolerant decoder walks them, GIFs with large later frames and complete data,
icons and cursors with large entries, run-length BMPs that move far past their rows; pictures
behind the headers the system's picture loader skips, and metafiles. The skin tests, the skin
benchmark and the mutation seeds share them."""
import struct
import zlib

# The parts of a small JPEG: a quantisation table, Huffman tables of one code each, a JFIF header.
_QUANT = b"\xff\xdb\x00\x43\x00" + bytes([1] * 64)
_HUFF_DC = b"\xff\xc4\x00\x14\x00" + bytes([0, 1] + [0] * 14) + b"\x00"
_HUFF_AC = b"\xff\xc4\x00\x14\x10" + bytes([0, 1] + [0] * 14) + b"\x00"
_APP0 = b"\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"


def _frame(marker, width, height, sampling=(0x11,)):
    """A frame header with a component for each sampling byte (horizontal factor high, vertical low)."""
    body = struct.pack(">BHHB", 8, height, width, len(sampling))
    body += b"".join(bytes([n + 1, s, 0]) for n, s in enumerate(sampling))
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body


def _scan(components, last=0x3F):
    """A scan of those component ids (tables 0) up to coefficient `last`, and two bytes of data."""
    body = bytes([len(components)]) + b"".join(bytes([c, 0]) for c in components) + bytes([0, last, 0])
    return b"\xff\xda" + struct.pack(">H", len(body) + 2) + body + b"\x00\x00"


def _comments(size):
    """Comment segments of `size` bytes in all (0, or 4 and more), which decoders pass over."""
    out = b""
    while size > 0:
        part = min(size, 4 + 65533)
        if size - part in (1, 2, 3):
            part -= 4  # the last segment needs its own marker and length
        out += b"\xff\xfe" + struct.pack(">H", part - 2) + bytes(part - 4)
        size -= part
    return out


def jpeg(width, height, way="plain", pad=0, sampling=(0x11,)):
    """A small JPEG declaring width x height, its segments laid out one of these ways:
    plain: as a writer lays them out;
    junk: bytes between two segments, which decoders skip up to the next marker;
    stuffed: an FF 00 pair between two segments, which decoders skip as well;
    second-frame: an 8 x 8 frame header, then the declared one;
    dnl: a frame header of height 0, the height given by a DNL marker behind the scan;
    short-length: a segment whose length is below its own two bytes;
    progressive: a progressive frame (SOF2) whose one scan holds the DC coefficients;
    scans: a baseline frame whose components come in a scan each.
    pad: that many bytes of comment segments before the frame header, so that the file is as large
    as its declared size would have it. sampling: a byte for each component (factors 1 to 4,
    horizontal in the high half)."""
    ids = list(range(1, len(sampling) + 1))
    frame = _frame(0xC0, width, height, sampling)
    scan = _scan(ids)
    tables = _HUFF_DC + _HUFF_AC
    before = b"\xff\xd8" + _APP0 + _QUANT + (_comments(pad) if pad else b"")
    if way == "plain":
        return before + frame + tables + scan + b"\xff\xd9"
    if way == "junk":
        return before + b"junk" * 4 + frame + tables + scan + b"\xff\xd9"
    if way == "stuffed":
        return before + b"\xff\x00" + frame + tables + scan + b"\xff\xd9"
    if way == "second-frame":
        return before + _frame(0xC0, 8, 8, sampling) + frame + tables + scan + b"\xff\xd9"
    if way == "dnl":
        return (before + _frame(0xC0, width, 0, sampling) + tables + scan +
                b"\xff\xdc\x00\x04" + struct.pack(">H", height) + b"\xff\xd9")
    if way == "short-length":
        return before + b"\xff\xe1\x00\x01" + frame + tables + scan + b"\xff\xd9"
    if way == "progressive":
        return before + _frame(0xC2, width, height, sampling) + _HUFF_DC + _scan(ids, last=0) + b"\xff\xd9"
    if way == "scans":
        return before + frame + tables + b"".join(_scan([i]) for i in ids) + b"\xff\xd9"
    raise ValueError(way)


def padded_jpeg(width, height, size, way="plain", sampling=(0x11,)):
    """jpeg(width, height, way, sampling=sampling) padded with comments to `size` bytes."""
    return jpeg(width, height, way, size - len(jpeg(width, height, way, sampling=sampling)), sampling)


def stored(picture, headers=1, magic=b"lt\0\0", size=None):
    """The picture behind `headers` 8-byte headers, each of the magic and the size of what follows
    it (or `size`): the stored-picture header ("lt\0\0") the system's picture loader skips, or one
    of another magic."""
    for _ in range(headers):
        picture = magic + struct.pack("<I", len(picture) if size is None else size) + picture
    return picture


def placeable_wmf(width, height):
    """A placeable metafile (its key 0x9AC6CDD7) whose frame is width x height pixels at 96 an inch
    (width and height even, at most 65534), with no record but its end."""
    frame = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width // 2, height // 2, 48, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", frame[:20]):
        checksum ^= word
    body = struct.pack("<HHHIHIH", 1, 9, 0x300, 12, 0, 3, 0) + struct.pack("<IH", 3, 0)
    return frame + struct.pack("<H", checksum) + body


def emf(width, height):
    """An enhanced metafile whose frame is width x height pixels at 96 an inch (in 0.01 mm), with
    no record but its end."""
    frame = (0, 0, width * 2540 // 96, height * 2540 // 96)
    end = struct.pack("<IIIII", 14, 20, 0, 16, 20)
    size = 88 + len(end)
    header = struct.pack("<II4i4iIIIIHHIIIii", 1, 88, 0, 0, width - 1, height - 1, *frame, 0x464D4520, 0x10000,
                         size, 2, 1, 0, 0, 0, 0, 1024, 768) + struct.pack("<ii", 320, 240)
    return header + end


def lzw_zeros(pixels, code_size=2):
    """GIF LZW data for `pixels` pixels of index 0, as dense as the code allows: after each clear
    code runs of 1, 2, 3... zeros, each code the entry its decoder is about to make, until the
    table is full."""
    clear, end = 1 << code_size, (1 << code_size) + 1
    out, bits, count = bytearray(), 0, 0

    def put(code, width):
        nonlocal bits, count
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8

    left = pixels
    width = code_size + 1
    while left > 0:
        width = code_size + 1
        put(clear, width)
        put(0, width)
        left -= 1
        next_code, run = end + 1, 2
        while left > 0 and next_code < 4096:
            # The entry of n zeros (n >= 2) is end + n - 1; a last, shorter run uses one made before.
            take = min(run, left)
            put(0 if take == 1 else end + take - 1, width)
            next_code += 1
            if next_code == 1 << width and width < 12:
                width += 1
            left -= take
            run += 1
    put(end, width)
    if count:
        out.append(bits & 0xFF)
    return bytes(out)


def _sub_blocks(data):
    return b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)) + b"\0"


def gif(screen, frames):
    """A GIF with a logical screen of screen = (w, h) and one image per (left, top, w, h), each
    with complete LZW data of index 0."""
    data = b"GIF89a" + struct.pack("<HHBBB", screen[0], screen[1], 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    for left, top, width, height in frames:
        data += b"\x2c" + struct.pack("<HHHHB", left, top, width, height, 0)
        data += b"\x02" + _sub_blocks(lzw_zeros(width * height))
    return data + b"\x3b"


def _png(width, height):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(64))) + chunk(b"IEND", b""))


def _dib(width, height, bits=1):
    """An icon entry's bitmap: header (height doubled for the mask), two colours, complete colour
    and mask rows."""
    stride = (width * bits + 31) // 32 * 4
    mask = (width + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0, 2, 0)
    return header + b"\0\0\0\0\xff\xff\xff\0" + bytes(stride * height) + bytes(mask * height)


def icon(kind, entry, width, height):
    """An icon (kind 1) or cursor (kind 2) file of one entry, a "bmp" or "png" one, of that size;
    a bitmap entry holds all its rows."""
    body = _png(width, height) if entry == "png" else _dib(width, height)
    hotspot = (0, 0) if kind == 2 else (1, 1)
    return (struct.pack("<HHH", 0, kind, 1) +
            struct.pack("<BBBBHHII", width & 0xFF, height & 0xFF, 0, 0, *hotspot, len(body), 22) + body)


def animated_cursor(frames, counted=None):
    """An animated cursor (RIFF ACON) whose frames are the given cursor files; its header counts
    `counted` frames and steps (by default as many as there are)."""
    def chunk(kind, body):
        return kind + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")
    counted = len(frames) if counted is None else counted
    header = struct.pack("<9I", 36, counted, counted, 0, 0, 0, 0, 10, 1)
    body = b"ACON" + chunk(b"anih", header) + chunk(b"LIST", b"fram" + b"".join(chunk(b"icon", f) for f in frames))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def rle8_far_deltas(width, height, moved, then=9):
    """An 8-bit run-length BMP whose first row's delta escapes move `moved` pixels right (255 at a
    time), after which one pixel of index `then` is written, then the row ends and the picture
    ends. Grey table."""
    deltas = b"\0\2\xff\0" * (moved // 255) + (b"\0\2" + bytes([moved % 255, 0]) if moved % 255 else b"")
    runs = deltas + bytes([1, then]) + b"\0\0" + b"\0\1"
    table = b"".join(bytes((i, i, i, 0)) for i in range(256))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(runs), 2835, 2835, 256, 0)
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(runs), 0, 0, offset) + info + table + runs
