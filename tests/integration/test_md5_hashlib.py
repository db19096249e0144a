#!/usr/bin/env python3
"""Checks the digest names of wide texts against Python's hashlib.

md5_tool.exe reads files of UTF-16LE code units and prints one digest per
file; hashlib hashes the same bytes here.
"""
import hashlib
import os
import subprocess
import sys
import tempfile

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


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    wine = os.environ["ZC_WINE_RUN"]
    tool = os.path.join(os.environ["ZC_BIN_DIR"], "md5_tool.exe")
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="zc-md5-") as folder:
        names = list(TEXTS)
        paths = []
        for name in names:
            path = os.path.join(folder, name + ".txt")
            with open(path, "wb") as f:
                f.write(TEXTS[name].encode("utf-16-le"))
            paths.append(wine_path(path))
        run = subprocess.run([wine, tool] + paths, capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            print(f"md5_tool failed with {run.returncode}: {run.stderr.strip()}")
            print(f"0 passed, {len(names)} failed")
            return 1
        lines = run.stdout.split()
        for i, name in enumerate(names):
            expected = hashlib.md5(TEXTS[name].encode("utf-16-le")).hexdigest()
            got = lines[i] if i < len(lines) else "<missing>"
            if got == expected:
                passed += 1
            else:
                failed += 1
                print(f"FAIL {name}: got {got}, expected {expected}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
