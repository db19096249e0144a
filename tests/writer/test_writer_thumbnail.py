"""The video encoder's thumbnail checked by ImageMagick: a 160 x 120 baseline JPEG of the frame,
colours in their places (a bitmap keeps blue first, a JPEG red)."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory() as tmp:
        for width, height, colour in ((640, 480, "e02010"), (322, 242, "1040d0")):
            out = os.path.join(tmp, f"thumb-{width}.jpg")
            run = zctest.wine_run(zctest.program("zwriter_thumbnail_probe.exe"), zctest.windows_path(out),
                                  width, height, colour)
            if not checks.check(f"probe {width}x{height} wrote the thumbnail", run.returncode == 0 and
                                os.path.exists(out), f"exit {run.returncode}"):
                continue
            info = subprocess.run(["identify", "-format", "%m %w %h %[jpeg:sampling-factor]", out],
                                  capture_output=True, text=True, timeout=30).stdout.split()
            checks.check(f"{width}x{height}: JPEG 160x120", info[:3] == ["JPEG", "160", "120"], info)
            mean = subprocess.run(["convert", out, "-resize", "1x1!", "-format", "%[fx:int(255*r)] %[fx:int(255*g)] "
                                   "%[fx:int(255*b)]", "info:"], capture_output=True, text=True, timeout=30).stdout
            got = [int(v) for v in mean.split()]
            want = [int(colour[i:i + 2], 16) for i in (0, 2, 4)]
            checks.check(f"{width}x{height}: colour {want} kept", all(abs(g - w) <= 12 for g, w in zip(got, want)),
                         f"got {got}")
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
