"""Tavrex Avi Writer end to end: YUY2 frames from a graph, encoded by zwriter.dll with the codec
library stand-in into an AVI that ffprobe, ffmpeg and mediainfo read: MPEG-4 tagged XVID, a packet
per frame sent, lasting what was sent; two passes; and the connections the writer refuses."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

FRAMES = 75
FRAME = 0.04


def ffprobe(*args):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json", *args], capture_output=True, text=True,
                         timeout=60, check=True).stdout
    return json.loads(out)


def run(*args):
    r = zctest.wine_run(zctest.program("zwriter_avi_graph_probe.exe"), *args, timeout=180, text=True)
    print(r.stdout.rstrip())
    return r.returncode, r.stdout.splitlines()


def check_avi(checks, path, what):
    info = ffprobe("-count_packets", "-show_streams", path)["streams"]
    checks.check(f"{what}: one MPEG-4 video stream tagged XVID",
                 len(info) == 1 and info[0]["codec_name"] == "mpeg4" and info[0]["codec_tag_string"] == "XVID",
                 [(s["codec_name"], s.get("codec_tag_string")) for s in info])
    if not info:
        return
    checks.check(f"{what}: a packet per frame", int(info[0]["nb_read_packets"]) == FRAMES, info[0]["nb_read_packets"])
    duration = float(info[0]["duration"])
    checks.check(f"{what}: lasts what was sent within a frame", abs(duration - FRAMES * FRAME) <= FRAME, duration)
    decode = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True, text=True,
                            timeout=120)
    checks.check(f"{what}: ffmpeg decodes it without a word", decode.returncode == 0 and not decode.stderr.strip(),
                 decode.stderr[-300:])
    mi = json.loads(subprocess.run(["mediainfo", "--Output=JSON", path], capture_output=True, text=True,
                                   check=True).stdout)["media"]["track"]
    general = next(t for t in mi if t["@type"] == "General")
    checks.check(f"{what}: mediainfo reads an AVI", general.get("Format") == "AVI", general.get("Format"))


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory(prefix="zc-aviw-") as tmp:
        out = os.path.join(tmp, "one.avi")
        rc, lines = run(zctest.windows_path(out), FRAMES)
        checks.check("SetConfig is refused while the graph runs", "set config while running 80004005" in lines, lines)
        if checks.check("XVID through a graph: completed", rc == 0 and "done" in lines, rc):
            check_avi(checks, out, "XVID")

        out = os.path.join(tmp, "two.avi")
        rc, lines = run(zctest.windows_path(out), FRAMES, "--two-pass")
        pass1 = next((line.split() for line in lines if line.startswith("pass1")), None)
        checks.check("two passes: completed", rc == 0 and "done" in lines, rc)
        checks.check("two passes: the first leaves an AVI without chunks and the statistics",
                     pass1 is not None and 4096 < int(pass1[2]) < 8192 and pass1[4] == "1", pass1)
        checks.check("two passes: the statistics file is gone afterwards", not os.path.exists(out + ".stats"))
        if rc == 0:
            check_avi(checks, out, "two passes")

        # Refused connections: a picture in MP3-only mode; codecs whose library is missing.
        for what, args, expected in (
                ("a video pin in MP3-only mode", ["--mp3only"], "connected video 0"),
                ("H.264 without its library", ["--fourcc", "H264"], "connected video 0"),
                ("MP3 without its library", ["--audio", "44100"], "connected audio 0")):
            out = os.path.join(tmp, "refused.avi")
            rc, lines = run(zctest.windows_path(out), 5, *args)
            checks.check(f"refused: {what}", expected in lines, lines)
        rc, lines = run(zctest.windows_path(os.path.join(tmp, "low.avi")), 5, "--audio", "11025", "--vbr")
        checks.check("11025 Hz audio clears the VBR flag", "audio vbr 0" in lines, lines)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
