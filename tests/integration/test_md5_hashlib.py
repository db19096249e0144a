#!/usr/bin/env python3
"""Checks the digest names of wide texts against Python's hashlib.

md5_tool.exe reads files of UTF-16LE code units and prints one digest per
file; hashlib hashes the same bytes here.
"""
import hashlib
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import Checks, program, wine_run, windows_path  # noqa: E402

TEXTS = {
    "ascii": "Hello, ZevCast",
    "empty": "",
    "korean": "안녕하세요 방송을 시작합니다",
    "mixed": "skin\\기본\\main.xml",
    "surrogates": "\U0001F600 outside the BMP \U00020000",
    # UTF-16 doubles the byte count: 27, 28, 32 and 33 characters sit at the
    # 54/56/64/66-byte padding and block boundaries.
    "bytes54": "x" * 27,
    "bytes56": "y" * 28,
    "bytes64": "z" * 32,
    "bytes66": "w" * 33,
    "bytes128": "가" * 64,
    "long": "The quick brown fox jumps over the lazy dog. " * 40,
}


def main():
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="zc-md5-") as folder:
        names = list(TEXTS)
        paths = []
        for name in names:
            path = os.path.join(folder, name + ".txt")
            with open(path, "wb") as f:
                f.write(TEXTS[name].encode("utf-16-le"))
            paths.append(windows_path(path))
        run = wine_run(program("md5_tool.exe"), *paths, text=True, timeout=120)
        checks.check("md5_tool runs", run.returncode == 0, f"exit {run.returncode}: {run.stderr.strip()}")
        lines = run.stdout.split()
        for i, name in enumerate(names):
            expected = hashlib.md5(TEXTS[name].encode("utf-16-le")).hexdigest()
            got = lines[i] if i < len(lines) else "<missing>"
            checks.check(name, got == expected, f"got {got}, expected {expected}")
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
