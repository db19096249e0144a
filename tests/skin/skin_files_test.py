"""The skin's archive reader and image loaders against files made here by outside tools.

Archives come from Python's zipfile (and Info-ZIP for an encrypted entry); every entry the reader
extracts must equal Python's reading of it. Images come from ImageMagick, run-length and damaged
files from the generator below; decoded pixels must equal ImageMagick's reading of the same file.
zskin_probe.exe runs under Wine and takes its commands on stdin.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402
import hostile_pictures as hostile  # noqa: E402

PROBE = zctest.program("zskin_probe.exe")
checks = zctest.Checks()
win = zctest.windows_path


def probe(commands):
    """Runs the probe on tab-separated command lines; the answer lines as lists of fields."""
    text = "".join("\t".join(str(f) for f in c) + "\n" for c in commands)
    run = zctest.wine_run(PROBE, input=text.encode(), timeout=300)
    lines = run.stdout.decode().splitlines()
    if len(lines) != len(commands):
        raise AssertionError(f"{len(lines)} answers to {len(commands)} commands; stderr {run.stderr[-500:]!r}")
    return [line.split() for line in lines]


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek back in: it then writes data descriptors behind the data."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)

    def tell(self):
        return len(self.data)

    def seek(self, *args):
        raise OSError("unseekable")


def entries_of(data):
    """(name, local header offset, central header offset) of every entry."""
    end = data.rindex(b"PK\x05\x06")
    count, _, directory = struct.unpack_from("<HII", data, end + 10)
    result, at = [], directory
    for _ in range(count):
        n, e, c = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        result.append((data[at + 46:at + 46 + n].decode(), local, at))
        at += 46 + n + e + c
    return result


def patch(data, name, crc=None, size=None, first_byte=None):
    """Alters one entry in both its headers: checksum, uncompressed size, first data byte."""
    data = bytearray(data)
    for entry, local, central in entries_of(bytes(data)):
        if entry != name:
            continue
        if crc is not None:
            struct.pack_into("<I", data, local + 14, crc)
            struct.pack_into("<I", data, central + 16, crc)
        if size is not None:
            struct.pack_into("<I", data, local + 22, size)
            struct.pack_into("<I", data, central + 24, size)
        if first_byte is not None:
            n, e = struct.unpack_from("<HH", data, local + 26)
            data[local + 30 + n + e] = first_byte
    return bytes(data)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)


SKIN = {  # name: (contents, compression)
    "skin.xml": (b"<SkinWindow>" + b"<Button/>" * 500 + b"</SkinWindow>", zipfile.ZIP_DEFLATED),
    "images/Button.bmp": (bytes(range(256)) * 80, zipfile.ZIP_STORED),
    "images/back.png": (os.urandom(30000), zipfile.ZIP_DEFLATED),
    "UPPER.BMP": (b"capital extension", zipfile.ZIP_STORED),
    "cursors/hand.cur": (b"\0\0\2\0" + bytes(300), zipfile.ZIP_DEFLATED),
    "README": (b"no extension", zipfile.ZIP_DEFLATED),
    "empty.txt": (b"", zipfile.ZIP_STORED),
}


def make_skin(path):
    with zipfile.ZipFile(path, "w") as z:
        folder = zipfile.ZipInfo("cursors/")
        folder.external_attr = (0o40755 << 16) | 0x10  # as zip tools mark a folder
        z.writestr(folder, b"")
        for name, (contents, method) in SKIN.items():
            z.writestr(name, contents, compress_type=method)
    return path


def test_entries_read_back(tmp):
    archive = make_skin(os.path.join(tmp, "default_skin.zip"))
    with zipfile.ZipFile(archive) as z:
        expected = {i.filename: z.read(i) for i in z.infolist()}
    names = [n for n in expected if not n.endswith("/") and expected[n]]
    # Looked up in capitals with backslashes: the reader ignores case and separator.
    commands = [("zip-open", win(archive))]
    commands += [("zip-mem", n.upper().replace("/", "\\"), win(os.path.join(tmp, f"mem{i}"))) for i, n in enumerate(names)]
    commands += [("zip-file", n, win(os.path.join(tmp, "files", f"file{i}"))) for i, n in enumerate(names)]
    commands += [("zip-mem", "empty.txt", win(os.path.join(tmp, "nothing"))),
                 ("zip-file", "empty.txt", win(os.path.join(tmp, "files", "empty"))),
                 ("zip-mem", "missing.bmp", win(os.path.join(tmp, "nothing")))]
    answers = probe(commands)
    assert answers[0] == ["1", "0", str(len(expected))], answers[0]
    for i, n in enumerate(names):
        assert answers[1 + i][:2] == ["1", "0"], (n, answers[1 + i])
        assert open(os.path.join(tmp, f"mem{i}"), "rb").read() == expected[n], n
        assert answers[1 + len(names) + i] == ["1", "0"], (n, answers[1 + len(names) + i])
        assert open(os.path.join(tmp, "files", f"file{i}"), "rb").read() == expected[n], n
    assert answers[-3][0] == "0" and not os.path.exists(os.path.join(tmp, "nothing")), answers[-3]
    assert answers[-2] == ["1", "0"] and os.path.getsize(os.path.join(tmp, "files", "empty")) == 0, answers[-2]
    assert answers[-1][0] == "0", answers[-1]


def test_extract_all_except(tmp):
    archive = make_skin(os.path.join(tmp, "default_skin.zip"))
    target = os.path.join(tmp, "skin")
    answers = probe([("zip-open", win(archive)), ("zip-all", win(target), ".bmp;.xml;.ini")])
    assert answers[1] == ["1", "0"], answers
    found = files_under(target)
    assert found == sorted(["README", "cursors/hand.cur", "empty.txt", "images/back.png"]), found
    assert open(os.path.join(target, "images", "back.png"), "rb").read() == SKIN["images/back.png"][0]


def test_data_descriptors(tmp):
    stream = Unseekable()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("streamed.xml", b"<Skin>" * 2000)
        z.writestr("stored.bin", bytes(range(200)), compress_type=zipfile.ZIP_STORED)
    archive = write(os.path.join(tmp, "streamed.zip"), bytes(stream.data))
    flags = struct.unpack_from("<H", stream.data, 6)[0]
    assert flags & 8, "zipfile wrote no data descriptor"
    answers = probe([("zip-open", win(archive)),
                     ("zip-mem", "streamed.xml", win(os.path.join(tmp, "a"))),
                     ("zip-mem", "stored.bin", win(os.path.join(tmp, "b")))])
    assert answers == [["1", "0", "2"], ["1", "0", "12000"], ["1", "0", "200"]], answers
    assert open(os.path.join(tmp, "a"), "rb").read() == b"<Skin>" * 2000


def test_damaged_archives(tmp):
    plain = io.BytesIO()
    with zipfile.ZipFile(plain, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.xml", b"<Skin/>" * 1000)
    plain = plain.getvalue()
    secret = os.path.join(tmp, "secret.txt")
    write(secret, b"password protected skin text\n" * 20)
    encrypted = os.path.join(tmp, "encrypted.zip")
    subprocess.run(["zip", "-q", "-j", "-P", "pw", encrypted, secret], check=True)
    # BFINAL with the reserved block type: inflate must report the stream as damaged.
    cases = [  # (what, archive bytes or path, entry, expected open, expected extraction)
        ("encrypted entry", encrypted, "secret.txt", ["1", "0", "1"], ["0", "32"]),
        ("not a zip", b"GIF89a" + bytes(500), "a.xml", ["0", "8"], ["0", "8"]),
        ("corrupt deflate", patch(plain, "a.xml", first_byte=0x07), "a.xml", ["1", "0", "1"], ["0", "22"]),
        ("altered checksum", patch(plain, "a.xml", crc=0x12345678), "a.xml", ["1", "0", "1"], ["0", "24"]),
        ("cut directory", plain[:-30], "a.xml", ["0", "8"], ["0", "8"]),
    ]
    commands = []
    for i, (_, source, entry, _, _) in enumerate(cases):
        path = source if isinstance(source, str) else write(os.path.join(tmp, f"case{i}.zip"), source)
        commands += [("zip-open", win(path)), ("zip-mem", entry, win(os.path.join(tmp, f"out{i}")))]
    answers = probe(commands)
    for i, (what, _, _, opened, extracted) in enumerate(cases):
        assert answers[2 * i][:len(opened)] == opened, (what, answers[2 * i])
        assert answers[2 * i + 1][:2] == extracted, (what, answers[2 * i + 1])


def test_hostile_names(tmp):
    names = ["../escape.txt", "..\\escape2.txt", "/rooted.txt", "\\rooted2.txt", "C:evil.txt",
             "Z:\\tmp\\drive.txt", "skins/../../up.txt", "stream.txt:ads"]
    path = os.path.join(tmp, "hostile.zip")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("good.txt", b"fine")
        for n in names:
            z.writestr(zipfile.ZipInfo(n), b"hostile")
    target = os.path.join(tmp, "a", "b", "target")
    os.makedirs(target)
    commands = [("zip-open", win(path))] + [("zip-folder", n, win(target)) for n in names]
    commands += [("zip-all", win(target), ".bmp")]
    answers = probe(commands)
    for n, answer in zip(names, answers[1:-1]):
        assert answer == ["0", "50"], (n, answer)
    # The whole archive stops at the first hostile name, after the good entry.
    assert answers[-1] == ["0", "50"], answers[-1]
    found = files_under(tmp)
    assert found == ["a/b/target/good.txt", "hostile.zip"], found


def test_bomb_stops_at_declared_size(tmp):
    bomb = io.BytesIO()
    with zipfile.ZipFile(bomb, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("bomb.bmp", bytes(20 * 1024 * 1024))
    path = write(os.path.join(tmp, "bomb.zip"), patch(bomb.getvalue(), "bomb.bmp", size=1000))
    out = os.path.join(tmp, "bomb.out")
    answers = probe([("zip-open", win(path)), ("zip-file", "bomb.bmp", win(out)),
                     ("zip-mem", "bomb.bmp", win(os.path.join(tmp, "mem.out")))])
    assert answers[1] == ["0", "48"] and os.path.getsize(out) <= 1000, (answers, os.path.getsize(out))
    assert answers[2][:2] == ["0", "48"], answers


def fixture(name):
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", name), "rb") as f:
        return f.read()


def convert(*args):
    subprocess.run(["convert", *args], check=True, stdin=subprocess.DEVNULL)


def magick_rgb(path):
    """ImageMagick's reading of a file: (width, height, RGB bytes from the top)."""
    size = subprocess.run(["identify", "-format", "%w %h", path + "[0]"], check=True, capture_output=True,
                          text=True).stdout.split()
    rgb = subprocess.run(["convert", path + "[0]", "-alpha", "off", "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return int(size[0]), int(size[1]), rgb


def bmp_file(width, height, bits, pixels, compression=0, palette=None, header=40, offset=None,
             colours_used=None, image_size=None):
    """A BMP with a free hand over every field, for run-length and damaged files."""
    palette = palette if palette is not None else [(i * 7 % 256, i * 13 % 256, i * 29 % 256) for i in range(256)][:1 << bits]
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression,
                       len(pixels) if image_size is None else image_size, 2835, 2835,
                       len(palette) if colours_used is None else colours_used, 0).ljust(header, b"\0")
    offset = 14 + header + len(table) if offset is None else offset
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(table) + len(pixels), 0, 0, offset) + info + table + pixels


# Run-length data, bottom row first: runs, an absolute run of odd length, a delta, row ends, end.
RLE8 = bytes([3, 1, 0, 3, 5, 6, 7, 0, 2, 0, 0, 0,      # row 0: 1 1 1 5 6 7 (padded), end of row
              2, 9, 0, 2, 4, 1, 1, 8, 0, 0,            # row 1: 9 9, move right 4 and up 1, 8 on row 2
              7, 4, 0, 1])                            # row 3: 4 x 7, end of picture
RLE4 = bytes([5, 0x12, 0, 3, 0x34, 0x50, 0, 0,        # row 0: 1 2 1 2 1 3 4 5, end of row
              0, 2, 3, 1, 4, 0x6A, 0, 1])              # delta right 3 up 1, row 2: 6 A 6 A, end


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib_crc(kind + body))


def zlib_crc(data):
    import zlib
    return zlib.crc32(data) & 0xFFFFFFFF


def test_decoders_against_imagemagick(tmp):
    source = os.path.join(tmp, "source.png")
    convert("-size", "37x23", "gradient:red-blue", "-swirl", "120", "-fill", "yellow", "-draw", "circle 10,10 14,12", source)
    alpha = os.path.join(tmp, "alpha.png")
    convert(source, "-alpha", "set", "-channel", "A", "-fx", "i/w", alpha)
    plain = ["-define", "png:exclude-chunks=bKGD,gAMA,cHRM,sRGB,tIME,tEXt,zTXt,iTXt"]
    cases = [  # (file, how convert makes it from source, loader, tolerance)
        ("b1.bmp", [source, "-type", "Bilevel", "BMP3:"], "bmp", 0),
        ("b4.bmp", [source, "-colors", "12", "-type", "Palette", "-compress", "none", "BMP3:"], "bmp", 0),
        ("b4rle.bmp", [source, "-colors", "12", "-type", "Palette", "-compress", "RLE", "BMP3:"], "bmp", 0),
        ("b8.bmp", [source, "-colors", "200", "-type", "Palette", "-compress", "none", "BMP3:"], "bmp", 0),
        ("b8rle.bmp", [source, "-colors", "200", "-type", "Palette", "BMP3:"], "bmp-mem", 0),
        ("b8v5.bmp", [source, "-colors", "200", "-type", "Palette", "-compress", "none", "BMP:"], "bmp", 0),
        ("b16.bmp", [source, "-define", "bmp:subtype=RGB555", "BMP:"], "bmp", 4),  # 5-bit channels widened
        # Bit fields of its own: the system's decoder reads what ours refuses.
        ("b565.bmp", [source, "-define", "bmp:subtype=RGB565", "BMP:"], "picture", 4),
        ("b24.bmp", [source, "-type", "TrueColor", "BMP3:"], "bmp-mem", 0),
        ("b32.bmp", [alpha, "-type", "TrueColorAlpha", "BMP:"], "bmp", 0),
        ("palette.png", [source, *plain, "PNG8:"], "png", 0),
        ("trns.png", [source, "-transparent", "yellow", *plain, "PNG8:"], "png", 0),
        ("grey1.png", [source, "-colorspace", "Gray", "-depth", "1", *plain, "PNG:"], "png", 0),
        ("grey2.png", [source, "-colorspace", "Gray", "-depth", "2", *plain, "PNG:"], "png", 0),
        ("grey4.png", [source, "-colorspace", "Gray", "-depth", "4", *plain, "PNG:"], "png", 0),
        ("grey8.png", [source, "-colorspace", "Gray", "-depth", "8", *plain, "PNG:"], "png", 0),
        ("grey16.png", [source, "-colorspace", "Gray", "-depth", "16", *plain, "PNG:"], "png", 1),
        ("greyalpha.png", [alpha, "-colorspace", "Gray", "-depth", "8", *plain, "-define", "png:color-type=4", "PNG:"], "png", 0),
        ("rgba.png", [alpha, *plain, "PNG32:"], "png", 0),
        ("rgb16.png", [source, *plain, "PNG48:"], "png", 1),  # 16 to 8 bits: dropped low byte against rounding
        ("interlaced.png", [source, *plain, "-interlace", "PNG", "PNG24:"], "png", 0),
        ("photo.jpg", [source, "-quality", "95", "JPEG:"], "picture", 3),
        ("anim.gif", [source, "-colors", "64", "GIF:"], "picture", 0),
    ]
    commands = []
    for name, how, loader, _ in cases:
        path = os.path.join(tmp, name)
        convert(*how[:-1], how[-1] + path)
        commands.append(("image", loader, win(path), win(path + ".rgb")))
    answers = probe(commands)
    for (name, _, loader, tolerance), answer in zip(cases, answers):
        path = os.path.join(tmp, name)
        width, height, expected = magick_rgb(path)
        assert answer[:3] == ["1", str(width), str(height)], (name, answer)
        # The system's decoder, counted on its way, made the pictures of the picture loader.
        assert answer[5] == ("1" if loader == "picture" else "0"), (name, answer)
        got = open(path + ".rgb", "rb").read()
        assert len(got) == len(expected), (name, len(got), len(expected))
        worst = max(abs(a - b) for a, b in zip(got, expected))
        assert worst <= tolerance, (name, "differs by", worst)


def test_run_length_files(tmp):
    # ImageMagick reads no shorter data than the unpacked picture would take: zeros behind the end.
    files = {
        "rle8.bmp": bmp_file(7, 4, 8, RLE8 + bytes(32), compression=1),
        "rle4.bmp": bmp_file(9, 3, 4, RLE4 + bytes(32), compression=2),
    }
    commands = []
    for name, data in files.items():
        path = write(os.path.join(tmp, name), data)
        commands.append(("image", "bmp", win(path), win(path + ".rgb")))
    answers = probe(commands)
    for (name, data), answer in zip(files.items(), answers):
        path = os.path.join(tmp, name)
        width, height, expected = magick_rgb(path)
        assert answer[:3] == ["1", str(width), str(height)], (name, answer)
        assert open(path + ".rgb", "rb").read() == expected, name
    # After the delta the run lands 4 right and 1 up: row 2 from the bottom, column 6.
    rgb = open(os.path.join(tmp, "rle8.bmp.rgb"), "rb").read()
    pixel = lambda x, y: tuple(rgb[(y * 7 + x) * 3:(y * 7 + x) * 3 + 3])  # noqa: E731
    assert pixel(6, 1) == (8 * 7 % 256, 8 * 13 % 256, 8 * 29 % 256), pixel(6, 1)


def test_hostile_images(tmp):
    good_png = os.path.join(tmp, "good.png")
    convert("-size", "64x48", "gradient:red-blue", "PNG24:" + good_png)
    png = open(good_png, "rb").read()
    idat = png.index(b"IDAT") - 4
    idat_length = struct.unpack_from(">I", png, idat)[0]
    huge_ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0))
    pixels24 = bytes(range(256)) * 12
    # Small pictures whose headers then declare 9000 x 9000: the system decoder would allocate that
    # before reading a pixel, so the declared size is held to what a few hundred bytes can draw.
    declaring = {}
    for kind in ("jpg", "gif"):
        small = os.path.join(tmp, "small." + kind)
        convert("-size", "8x8", "xc:red", small)
        data = bytearray(open(small, "rb").read())
        if kind == "jpg":
            sof = next(i for i in range(len(data) - 1) if data[i] == 0xFF and data[i + 1] == 0xC0)
            struct.pack_into(">HH", data, sof + 5, 9000, 9000)
        else:
            struct.pack_into("<HH", data, 6, 9000, 9000)
            struct.pack_into("<HH", data, data.index(b"\x2c", 13) + 5, 9000, 9000)
        declaring["declares-9000." + kind] = ("picture", bytes(data))
    cases = {  # name: (loader, bytes)
        "idat-crc.png": ("png", png[:idat + 8 + idat_length] + b"\0\0\0\0" + png[idat + 12 + idat_length:]),
        "idat-cut.png": ("png", png[:idat + 8 + idat_length // 2]),
        "header-cut.png": ("png", png[:20]),
        "huge.png": ("png", png[:8] + huge_ihdr + png[33:]),
        "not-png.png": ("png", b"GIF89a" + bytes(100)),
        "offset-in-header.bmp": ("bmp", bmp_file(8, 8, 24, pixels24[:8 * 8 * 3], offset=30)),
        "offset-past-end.bmp": ("bmp", bmp_file(8, 8, 24, pixels24[:8 * 8 * 3], offset=1 << 20)),
        "huge.bmp": ("bmp", bmp_file(100000, 100000, 24, pixels24)),
        "widest.bmp": ("bmp-mem", bmp_file(0x7FFFFFFF, 1, 32, pixels24)),
        "negative-width.bmp": ("bmp", bmp_file(-8, 8, 24, pixels24)),
        "unknown-compression.bmp": ("bmp", bmp_file(8, 8, 24, pixels24, compression=4)),
        "odd-masks.bmp": ("bmp", bmp_file(8, 8, 16, struct.pack("<III", 0xF800, 0x7E0, 0x1F) + pixels24[:256],
                                          compression=3, palette=[])),
        "header-cut.bmp": ("bmp-mem", bmp_file(8, 8, 24, pixels24)[:40]),
        # Bit fields behind a 44-byte header would be read across its end.
        "masks-past-header.bmp": ("bmp-mem", bmp_file(8, 8, 16, struct.pack("<III", 0x7C00, 0x3E0, 0x1F) +
                                                      pixels24[:128], compression=3, palette=[], header=44)),
        # Found by the mutation runs: a BMP header and an icon directory that declare more than the
        # file holds, which the system's decoder would read past the end.
        "bmp-header-past-end.bin": ("picture", fixture("fuzz/bmp-header-past-end.bin")),
        "icon-entries-past-end.bin": ("picture", fixture("fuzz/icon-entries-past-end.bin")),
        "pixels-past-end.bmp": ("picture", bmp_file(8, 8, 16, struct.pack("<III", 0xF800, 0x7E0, 0x1F) + pixels24[:64],
                                                    compression=3, palette=[])),
        # JPEGs laid out so that only a reader that walks them as a tolerant decoder does finds
        # their size, or none at all; a frame header of height 0 leaves it to a DNL marker.
        "junk-16000.jpg": ("picture", hostile.jpeg(16000, 16000, "junk")),
        "junk-9000.jpg": ("picture", hostile.jpeg(9000, 9000, "junk")),
        "stuffed-9000.jpg": ("picture", hostile.jpeg(9000, 9000, "stuffed")),
        "second-frame-16000.jpg": ("picture", hostile.jpeg(16000, 16000, "second-frame")),
        "dnl-9000.jpg": ("picture", hostile.jpeg(9000, 9000, "dnl")),
        "short-length-9000.jpg": ("picture", hostile.jpeg(9000, 9000, "short-length")),
        # Later frames with all their data, which decoders keep: one past the limits, and eight each
        # within them but not together.
        "later-frame.gif": ("picture", hostile.gif((8, 8), [(0, 0, 8, 8), (0, 0, 16000, 16000)])),
        "eight-frames.gif": ("picture", hostile.gif((9000, 9000), [(0, 0, 9000, 9000)] * 8)),
        # Icon entries of 16000 x 16000: a bitmap with all its rows, a PNG (which this Wine does not
        # decode: the count of decoder calls shows the refusal).
        "bitmap-entry.ico": ("picture", hostile.icon(1, "bmp", 16000, 16000)),
        "png-entry.ico": ("picture", hostile.icon(1, "png", 16000, 16000)),
        # JPEGs of 16384 x 5460, as large as 256 MB of 24-bit pixels, padded to what the pixels a
        # byte allow: decoding one holds far more (the decoder's image, the loader's picture and
        # mask, our copy, and a progressive frame's coefficients).
        "wide.jpg": ("picture", hostile.padded_jpeg(16384, 5460, 25088)),
        "wide-progressive.jpg": ("picture", hostile.padded_jpeg(16384, 5460, 25088, "progressive")),
        # Metafiles, whose frames are all a header reader could bound: playing one makes every
        # bitmap its records declare.
        "frame-60000.wmf": ("picture", hostile.placeable_wmf(60000, 60000)),
        "frame-60000.emf": ("picture", hostile.emf(60000, 60000)),
    }
    # Pictures behind headers the system's loader skips (see test_pictures_behind_loader_headers):
    # a stored-picture header and one of an unknown kind, alone and two stacked, and one that names
    # fewer bytes than follow it. Whatever follows, no reader of ours has walked it.
    behind = {
        "junk-16000.jpg": hostile.jpeg(16000, 16000, "junk"),
        "junk-9000.jpg": hostile.jpeg(9000, 9000, "junk"),
        "later-frame.gif": hostile.gif((8, 8), [(0, 0, 8, 8), (0, 0, 16000, 16000)]),
    }
    for name, data in behind.items():
        for headers in (1, 2):
            cases[f"stored{headers}-{name}"] = ("picture", hostile.stored(data, headers))
    for headers in (1, 2):
        cases[f"unknown{headers}-junk-16000.jpg"] = ("picture", hostile.stored(behind["junk-16000.jpg"], headers, b"ZCpx"))
    cases["stored-short-junk-16000.jpg"] = ("picture", hostile.stored(behind["junk-16000.jpg"], size=120))
    cases.update(declaring)
    commands = []
    for name, (loader, data) in cases.items():
        path = write(os.path.join(tmp, name), data)
        commands.append(("image", loader, win(path), win(path + ".rgb")))
    text = "".join("\t".join(c) + "\n" for c in commands)
    run = zctest.wine_run(PROBE, input=text.encode(), timeout=300)
    answers = [line.split() for line in run.stdout.decode().splitlines()]
    assert run.returncode == 0 and len(answers) == len(cases), (run.returncode, answers, run.stderr[-400:])
    for name, answer in zip(cases, answers):
        # Refused, and before the system's decoder was called.
        assert answer == ["0", "0", "0", "0", "1", "0"], (name, answer)
    assert run.stderr == b"", run.stderr[-400:]

    # Tables that promise more than the file holds are cut, runs off the image are dropped.
    survivors = {
        "table-over-offset.bmp": bmp_file(4, 2, 8, bytes(8), palette=[(255, 0, 0)] * 4, colours_used=256),
        "rle-off-image.bmp": bmp_file(4, 2, 8, bytes([0, 2, 200, 200, 9, 1, 0, 2, 1, 0, 255, 3, 0, 0, 0, 1]),
                                      compression=1),
        "rle-cut.bmp": bmp_file(4, 2, 8, bytes([0, 200, 1, 2]), compression=1),
        # Deltas that move 2^32 + 1 pixels right: the pixel after them lies past the row and is
        # dropped, as one just past the row's end is.
        "rle-far-deltas.bmp": hostile.rle8_far_deltas(4, 2, 2 ** 32 + 1),
        "rle-past-row.bmp": hostile.rle8_far_deltas(4, 2, 4),
    }
    commands = []
    for name, data in survivors.items():
        path = write(os.path.join(tmp, name), data)
        commands.append(("image", "bmp", win(path), win(path + ".rgb")))
    answers = probe(commands)
    for name, answer in zip(survivors, answers):
        assert answer[:3] == ["1", "4", "2"], (name, answer)
    assert open(os.path.join(tmp, "table-over-offset.bmp.rgb"), "rb").read() == b"\xff\0\0" * 8
    far, past = (open(os.path.join(tmp, name + ".rgb"), "rb").read() for name in ("rle-far-deltas.bmp", "rle-past-row.bmp"))
    assert far == past == bytes(4 * 2 * 3), (far, past)

    # Pixel data that ends early loads what is there, the rest black: the same picture as the file
    # with its missing bytes written as zeros. Bottom-up and top-down, memory and file.
    short = {  # name: (short file, loader, the same with its pixels completed)
        "no-last-padding.bmp": (bmp_file(3, 2, 24, pixels24[:21]), "bmp", bmp_file(3, 2, 24, pixels24[:21] + bytes(3))),
        "short-pixels.bmp": (bmp_file(8, 8, 24, pixels24[:100]), "bmp", bmp_file(8, 8, 24, pixels24[:100] + bytes(92))),
        "short-top-down.bmp": (bmp_file(8, -8, 24, pixels24[:100]), "bmp-mem",
                               bmp_file(8, -8, 24, pixels24[:100] + bytes(92))),
        "no-pixels.bmp": (bmp_file(4, 4, 8, b""), "bmp", bmp_file(4, 4, 8, bytes(16))),
    }
    commands = []
    for name, (data, loader, whole) in short.items():
        for tag, body in (("", data), (".whole", whole)):
            path = write(os.path.join(tmp, name + tag), body)
            commands.append(("image", loader, win(path), win(path + ".rgb")))
    answers = probe(commands)
    for i, name in enumerate(short):
        assert answers[2 * i] == answers[2 * i + 1] and answers[2 * i][0] == "1", (name, answers[2 * i:2 * i + 2])
        got = open(os.path.join(tmp, name + ".rgb"), "rb").read()
        assert got == open(os.path.join(tmp, name + ".whole.rgb"), "rb").read(), name


def test_pictures_behind_loader_headers(tmp):
    """What the system's picture loader makes of a file by itself (the probe's decode command, no
    bounds of ours), against our picture loader. It skips a stored-picture header ("lt\\0\\0" and
    the length of what follows) and any other 8 bytes whose second word is a length within the
    file, any number of them, and decodes what follows; it plays metafiles. Ours refuses all of
    them before the decoder is called, and still gives the pictures themselves to it."""
    picture = hostile.jpeg(300, 200)
    gif = hostile.gif((30, 20), [(0, 0, 30, 20)])
    files = {  # name: (bytes, the system loader's picture (width, height), ours loads it)
        "plain.jpg": (picture, (300, 200), True),
        "plain.gif": (gif, (30, 20), True),
        "stored.jpg": (hostile.stored(picture), (300, 200), False),
        "stored-twice.jpg": (hostile.stored(picture, 2), (300, 200), False),
        "stored.gif": (hostile.stored(gif), (30, 20), False),
        "unknown.jpg": (hostile.stored(picture, magic=b"ZCpx"), (300, 200), False),
        "unknown-twice.jpg": (hostile.stored(picture, 2, b"ZCpx"), (300, 200), False),
        "unknown-stored.jpg": (hostile.stored(hostile.stored(picture), magic=b"ZCpx"), (300, 200), False),
        # A first word that is not an icon's or a cursor's kind, and a second that is a length.
        "kind-3.jpg": (hostile.stored(picture, magic=b"\0\0\3\0"), (300, 200), False),
        "frame.wmf": (hostile.placeable_wmf(600, 400), (600, 400), False),
        "frame.emf": (hostile.emf(600, 400), (600, 400), False),
    }
    commands = []
    for name, (data, _, _) in files.items():
        path = write(os.path.join(tmp, name), data)
        commands += [("decode", win(path)), ("image", "picture", win(path), win(path + ".rgb"))]
    answers = probe(commands)
    for i, (name, (_, size, ours)) in enumerate(files.items()):
        alone, loaded = answers[2 * i], answers[2 * i + 1]
        assert alone[0] == "00000000" and alone[2:] == [str(size[0]), str(size[1])], (name, alone)
        expected = ["1", str(size[0]), str(size[1]), "24", "0", "1"] if ours else ["0", "0", "0", "0", "1", "0"]
        assert loaded == expected, (name, loaded)


def test_cursors_past_their_bounds(tmp):
    """Cursor files reach the system's cursor loader only when every entry of every frame is
    bounded as a picture's, from a skin folder and a skin archive alike."""
    arrow = hostile.icon(2, "bmp", 32, 32)
    files = {  # name: (bytes, whether the cursor loads)
        "arrow.cur": (arrow, True),
        "arrow.ani": (hostile.animated_cursor([arrow, arrow]), True),
        "bitmap-entry.cur": (hostile.icon(2, "bmp", 16000, 16000), False),
        "png-entry.cur": (hostile.icon(2, "png", 16000, 16000), False),
        "png-frame.ani": (hostile.animated_cursor([arrow, hostile.icon(2, "png", 16000, 16000)]), False),
        # Found by the mutation runs: a header counting more frames than the list holds, which
        # Wine's loader reads past.
        "frames-missing.ani": (hostile.animated_cursor([arrow], counted=2), False),
        "not-a-cursor.cur": (b"GIF89a" + bytes(40), False),
    }
    folder = os.path.join(tmp, "skin")
    os.mkdir(folder)
    archive = os.path.join(tmp, "skin.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, (data, _) in files.items():
            write(os.path.join(folder, name), data)
            z.writestr(name, data)
    commands = [("cursor", win(source), name) for source in (folder, archive) for name in files]
    for (_, source, name), answer in zip(commands, probe(commands)):
        # A refused cursor never reaches the loader; a good one reaches it once and loads.
        assert answer == (["1", "1"] if files[name][1] else ["0", "0"]), (source, name, answer)


def main():
    for name, case in [(n, f) for n, f in globals().items() if n.startswith("test_")]:
        def run(case=case):
            with tempfile.TemporaryDirectory() as tmp:
                case(tmp)
        checks.case(name, run)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
