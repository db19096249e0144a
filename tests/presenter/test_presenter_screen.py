#!/usr/bin/env python3
"""The presenter's picture on the X screen, photographed with import: presenter_show.exe puts a
green frame in the top-left 320 x 240 of a 400 x 300 window with black bands and the message "LIVE"
near the top-left corner; the photograph must show all three at their places."""
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "standins"))
import zctest  # noqa: E402
from test_standin_cast import desktop_origin  # noqa: E402


def region(shot, left, top, width, height):
    """The RGB colours of a region of the screenshot, as a list of tuples."""
    out = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{left}+{top}", "+repage", "-depth", "8",
                          "txt:-"], capture_output=True, text=True, timeout=60).stdout
    return [tuple(int(v) for v in m) for m in re.findall(r"\((\d+),(\d+),(\d+)", out)]


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory(prefix="zc-presenter-") as tmp:
        shot = os.path.join(tmp, "screen.png")
        taken = os.path.join(tmp, "taken")
        command = zctest.wine_command() + [zctest.program("presenter_show.exe"), zctest.windows_path(taken)]
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        try:
            line = proc.stdout.readline().strip()
            checks.check("the picture is up", line.startswith("window "), line)
            if line.startswith("window "):
                x, y = (int(v) for v in line.split()[1:3])
                ox, oy = desktop_origin()
                x, y = x + ox, y + oy
                # The program says so once it has presented; the picture reaches the screen through
                # Wine's OpenGL and the X server a moment later, sooner or later as the machine is
                # loaded: photographs until the frame shows, for at most 30 s.
                deadline = time.monotonic() + 30
                while True:
                    subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
                    frame = region(shot, x + 100, y + 120, 200, 100)
                    green = sum(1 for r, g, b in frame if g > 200 and r < 60 and b < 60)
                    if green > 0.95 * len(frame) > 0 or time.monotonic() > deadline:
                        break
                    time.sleep(0.5)
                checks.check("the frame is green inside the video rectangle", green > 0.95 * len(frame) > 0,
                             f"{green} of {len(frame)}")
                bands = region(shot, x + 330, y + 10, 60, 280) + region(shot, x + 10, y + 250, 300, 40)
                black = sum(1 for c in bands if max(c) < 24)
                checks.check("the bands right and below are black", black == len(bands) > 0,
                             f"{black} of {len(bands)}")
                corner = region(shot, x, y, 200, 80)
                yellow = sum(1 for r, g, b in corner if r > 160 and g > 160 and b < 100)
                checks.check("the message is near the top-left corner", yellow > 50, f"{yellow} yellow pixels")
            open(taken, "w").close()
            rest = proc.communicate(timeout=60)[0]
            checks.check("the program ended cleanly", proc.returncode == 0 and "done" in rest, rest[-200:])
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
