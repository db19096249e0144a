#!/usr/bin/env python3
"""scripts/cast-engine as a developer runs it, for a few seconds, recording to three disks: a file, a
host FIFO whose reader takes nothing after its first 4 KB, and /dev/full. The command must say how
the recording ended and why, as the studio tells the member, before the recording's size: ended
with the cast, stopped because the disk could not keep up (the stop gives the FIFO up), stopped
because the file could not be written (during the cast, which goes on).
"""
import fcntl
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(HERE, "..", "..", "integration"))
from zctest import Checks  # noqa: E402

SECONDS = 4
BEHIND = "Recording stopped: the disk could not keep up with the cast."
UNWRITTEN = "Recording stopped: the file could not be written, or nothing was recorded."


def cast_engine(out):
    """The command's output lines; it must end with 0."""
    build = os.path.dirname(os.environ.get("ZC_BUILD_DIR", os.path.join(ROOT, "build", "x86_64-w64-mingw32")))
    env = dict(os.environ, ZC_BUILD=build, ZC_CAST_PREFIX=os.path.join(build, "cast-engine-test-prefix"))
    done = subprocess.run([os.path.join(ROOT, "scripts", "cast-engine"), "--seconds", str(SECONDS), "--port", "0",
                           "--out", out], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace", timeout=600)
    # The once-a-second line rewrites itself with carriage returns.
    lines = [part.strip() for line in done.stdout.splitlines() for part in line.split("\r") if part.strip()]
    print("\n".join(lines[-12:]))
    assert done.returncode == 0, f"exit {done.returncode}"
    return lines


def the_end(lines, out, said, size_ok):
    """The last two lines: the recording's end, then its file and size."""
    recorded = [i for i, line in enumerate(lines) if line.startswith(f"cast: recorded {out} (")]
    assert recorded, "no line for the recording"
    at = recorded[-1]
    assert at > 0 and lines[at - 1] == f"cast: {said}", f"before the recording's line: {lines[at - 1]!r}"
    size = int(re.search(r"\((\d+) bytes\)", lines[at]).group(1))
    assert size_ok(size), lines[at]


def case_file(tmp):
    out = os.path.join(tmp, "cast.ogm")
    the_end(cast_engine(out), out, "the recording ended with the cast", lambda size: size > 0)


def case_fifo_that_takes_nothing(tmp):
    out = os.path.join(tmp, "stalled.ogm")
    os.mkfifo(out)
    # A reader that never reads: the FIFO takes a page, then nothing (a few seconds of the probe's
    # still pattern are less than the 64 KB a FIFO takes by default).
    reader = os.open(out, os.O_RDONLY | os.O_NONBLOCK)
    fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, 4096)
    try:
        lines = cast_engine(out)
    finally:
        os.close(reader)
    the_end(lines, out, BEHIND, lambda size: size == 0)


def case_full_disk(tmp):
    lines = cast_engine("/dev/full")
    assert f"cast: {UNWRITTEN} The cast goes on." in lines, "nothing said when the write failed"
    the_end(lines, "/dev/full", UNWRITTEN, lambda size: size == 0)


def main():
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="zc-cast-engine-") as tmp:
        for name, case in (("a file: the recording ends with the cast", case_file),
                           ("a FIFO that takes nothing: stopped, the disk could not keep up",
                            case_fifo_that_takes_nothing),
                           ("/dev/full: stopped during the cast, the file could not be written", case_full_disk)):
            checks.case(name, lambda case=case: case(tmp))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
