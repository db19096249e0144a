"""The skin's archive reader and image loaders against files made here by outside tools.

Archives come from Python's zipfile (and Info-ZIP for an encrypted entry); every entry the reader
extracts must equal Python's reading of it. zskin_probe.exe runs under Wine and takes its commands
on stdin.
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


def main():
    for name, case in [(n, f) for n, f in globals().items() if n.startswith("test_")]:
        def run(case=case):
            with tempfile.TemporaryDirectory() as tmp:
                case(tmp)
        checks.case(name, run)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
