#!/usr/bin/env python3
"""The broadcast's graph on the stand-ins, end to end.

A file source (an AVI made by Debian's ffmpeg, an OGM recorded by our own writer) or the network
source (a live Ogg stream from the HTTP fixture) feeds the video filter, set up as the studio sets
it (its Init calls, 400x300, aspect mode 4, 25 pictures a second), and the audio filter (44.1 kHz
stereo). An Infinite Pin Tee sends the pictures to "Tavrex Ogg Writer" and, through a second video
filter, to Wine's VMR-9 on the test display. The recording must be what the studio promises
(ffprobe: 400x300, 25 fps, XVID, Vorbis 44.1 kHz stereo, as long as the source within 0.1 s;
oggz-validate), and the preview window must show the pictures (a screenshot of it is not flat).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
sys.path.insert(0, os.path.join(HERE, "..", "writer"))
sys.path.insert(0, HERE)
import http_fixture  # noqa: E402
import zctest  # noqa: E402
from test_ogm_writer_file import check_ogm  # noqa: E402
from test_standin_sources import make  # noqa: E402

SECONDS = 3


def desktop_origin():
    """Where Wine's virtual desktop lies on the X screen."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=30).stdout
    for line in tree.splitlines():
        if "Wine desktop" in line:
            found = re.findall(r"\+(-?\d+)\+(-?\d+)", line)
            if found:
                return int(found[-1][0]), int(found[-1][1])
    return 0, 0


def colours_in_window(shot, left, top, width, height):
    """Distinct colours in the middle of a window (clear of its frame) in a screenshot."""
    x0, y0 = desktop_origin()
    box = f"{width // 2}x{height // 2}+{x0 + left + width // 4}+{y0 + top + height // 4}"
    out = subprocess.run(["convert", shot, "-crop", box, "+repage", "-format", "%k", "info:"], capture_output=True,
                         text=True, timeout=60)
    return int(out.stdout.strip() or 0)


def cast(source, path, recording, shot):
    """Runs the probe's broadcast graph; photographs the preview once the graph has completed."""
    where = zctest.windows_path(path) if path.startswith("/") else path
    command = zctest.wine_command() + [zctest.program("standin_graph_probe.exe"), source, where, "--init", "1",
                                       "--size", "400x300", "--aspect", "4", "--fps", "25", "--rate", "44100",
                                       "--channels", "2", "--cast", zctest.windows_path(recording)]
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, encoding="utf-8", errors="replace")
    lines, window = [], None
    try:
        for line in proc.stdout:
            line = line.strip()
            lines.append(line)
            if line.startswith("window "):
                window = [int(v) for v in line.split()[1:5]]
                subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
                proc.stdin.write("go\n")
                proc.stdin.flush()
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    done = next((line.split()[1] for line in lines if line.startswith("done ")), None)
    return done, window, lines


def main():
    checks = zctest.Checks()
    tmp = tempfile.mkdtemp(prefix="zc-cast-")
    try:
        avi = os.path.join(tmp, "testsrc.avi")
        make(avi, "mpeg4", "libmp3lame", extra=("-q:v", "4"), seconds=SECONDS)
        live = os.path.join(tmp, "live.ogg")
        make(live, "libtheora", "libvorbis", seconds=SECONDS)
        ogm = os.path.join(tmp, "recorded.ogm")
        r = zctest.wine_run(zctest.program("zwriter_ogm_probe.exe"), SECONDS, 320, 240, "yuy2",
                            zctest.windows_path(ogm), timeout=120)
        checks.check("our writer made the OGM source", r.returncode == 0, r.stdout[-300:])
        with http_fixture.Fixture(root=tmp, lifetime=300) as server:
            # name, source class, where, the file behind it, whether its pictures have detail to see
            cases = [
                ("AVI file", "avi", avi, avi, True),
                ("OGM from our writer", "ogg", ogm, ogm, False),
                ("live Ogg stream", "net", f"ogms://127.0.0.1:{server.port}/files/live.ogg?length=none&chunk=8192",
                 live, True),
            ]
            for name, source, where, original, detailed in cases:
                def run(name=name, source=source, where=where, original=original, detailed=detailed):
                    recording = os.path.join(tmp, f"{source}.ogm")
                    shot = os.path.join(tmp, f"{source}.png")
                    done, window, lines = cast(source, where, recording, shot)
                    assert done == "0x00000000" and window, "probe: " + " | ".join(lines[-8:])
                    streams = zctest.ffprobe("-show_streams", "-show_format", recording)
                    video = [s for s in streams["streams"] if s["codec_type"] == "video"]
                    assert video and (video[0]["width"], video[0]["height"]) == (400, 300), video
                    assert video[0]["r_frame_rate"] == "25/1", video[0]["r_frame_rate"]
                    want = float(zctest.ffprobe("-show_format", original)["format"]["duration"])
                    got = float(streams["format"]["duration"])
                    assert abs(got - want) <= 0.1, f"recording lasts {got:.3f} s, the source {want:.3f} s"
                    inner = zctest.Checks()
                    check_ogm(inner, recording, name, durations=False)
                    assert inner.failed == 0, "the recording is not what the studio promises (see above)"
                    if detailed:
                        colours = colours_in_window(shot, *window)
                        assert colours > 100, f"the preview window shows {colours} colours"

                checks.case(f"{name}: recorded through the tee and shown by VMR-9", run)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
