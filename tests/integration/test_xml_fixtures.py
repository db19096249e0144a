#!/usr/bin/env python3
"""The XML reader's positive fixtures, checked with outside tools.

xmllint must accept every one of them, and each encoded copy of the cast description must hold
the same text as its UTF-8 master (decoded by iconv), apart from the first line's declaration:
the reader's tests expect one tree from all of them.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import Checks  # noqa: E402

FIXTURES = os.path.join(os.environ["ZC_SOURCE_DIR"], "tests", "fixtures", "xml")
POSITIVE = ["cast_utf8_prolog.xml", "cast_utf8_bom.xml", "cast_utf16le.xml", "cast_euckr.xml",
            "skin_script.xml"]
COPIES = {  # file: (iconv source encoding, bytes of its mark)
    "cast_utf8_bom.xml": ("UTF-8", b"\xef\xbb\xbf"),
    "cast_utf16le.xml": ("UTF-16LE", b"\xff\xfe"),
    "cast_euckr.xml": ("EUC-KR", b""),
}

checks = Checks()
check = checks.check


def body(text):
    """The document without its first line (the declaration that differs between copies)."""
    return text.split("\n", 1)[1]


def main():
    for name in POSITIVE:
        path = os.path.join(FIXTURES, name)
        result = subprocess.run(["xmllint", "--noout", path], capture_output=True, timeout=60)
        check("xmllint accepts " + name, result.returncode == 0, result.stderr.decode(errors="replace"))

    with open(os.path.join(FIXTURES, "cast_utf8_prolog.xml"), encoding="utf-8") as f:
        master = f.read()
    for name, (encoding, mark) in COPIES.items():
        with open(os.path.join(FIXTURES, name), "rb") as f:
            data = f.read()
        check(name + " starts with its mark", data.startswith(mark))
        result = subprocess.run(["iconv", "-f", encoding, "-t", "UTF-8"], input=data[len(mark):],
                                capture_output=True, timeout=60)
        check("iconv decodes " + name, result.returncode == 0, result.stderr.decode(errors="replace"))
        text = result.stdout.decode("utf-8", errors="replace")
        check(name + " holds the master's text", body(text) == body(master))
        check(name + " holds Korean text", "한국어 방송" in text)

    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
