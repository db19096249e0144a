#!/usr/bin/env python3
"""The README's cast command, run for 15 s as a member runs it: scripts/cast starts the studio with
its own Xvfb, prefix and servers, chooses the screen, presses Cast, and stops after --seconds.

What left the studio is checked with real tools: the saved stream (oggz-validate, ending each
stream; ffprobe: mpeg4 tagged XVID at the description's 320x240, and Vorbis; ffmpeg decodes it
without a message; GStreamer and VLC play it; its streams interleaved within a second; its pictures show
the pattern's colours in their order), players during the cast (curl, then ffprobe; GStreamer on
the live URL reaches PLAYING and decodes pictures and sound), the session server's Auth, StartCast
and StopCast and a thumbnail, as the command prints them, the studio's frames a second in its
once-a-second line; and nothing the command started is left
running.
"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "pipeline", "castmain"))
import ogg_interleave  # noqa: E402
import players  # noqa: E402
import test_cast_main  # noqa: E402
import test_pipeline_outputs as outputs  # noqa: E402
from zctest import Checks, ffprobe  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
SECONDS = 15
WIDTH, HEIGHT = 320, 240


def streams(path):
    return {s["codec_type"]: s for s in ffprobe("-show_streams", path)["streams"]}


def check_stream(path, audio, ended=False):
    outputs.validate(path, prefix=not ended)
    found = streams(path)
    video = found.get("video", {})
    assert video.get("codec_name") == "mpeg4" and video.get("codec_tag_string", "").upper() == "XVID", found
    assert (video["width"], video["height"]) == (WIDTH, HEIGHT), (video["width"], video["height"])
    if audio:
        assert found.get("audio", {}).get("codec_name") == "vorbis", found
    decoded = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                              "stream=nb_read_frames", "-of", "csv=p=0", path], capture_output=True, text=True,
                             timeout=120)
    assert decoded.returncode == 0 and int(decoded.stdout.strip() or 0) > 0, decoded.stdout + decoded.stderr


def left_running(marker):
    """Processes whose environment holds this run's marker."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if marker.encode() in f.read():
                    with open(f"/proc/{pid}/cmdline", "rb") as c:
                        cmdline = c.read().replace(b"\0", b" ").decode(errors="replace")
                    found.append(f"{pid} {cmdline[:120]}")
        except OSError:
            continue
    return found


def main():
    checks = Checks()
    build = os.path.dirname(os.environ.get("ZC_BUILD_DIR", os.path.join(ROOT, "build", "x86_64-w64-mingw32")))
    marker = f"ZC_CAST_RUN={uuid.uuid4().hex}"
    with tempfile.TemporaryDirectory(prefix="zc-cast-command-") as root:
        saved = os.path.join(root, "cast.ogm")
        played = os.path.join(root, "played.ogg")
        env = dict(os.environ, ZC_BUILD=build, ZC_STUDIO_PREFIX=os.path.join(build, "studio-cast-test-prefix"))
        env[marker.split("=")[0]] = marker.split("=")[1]
        command = [os.path.join(ROOT, "scripts", "cast"), "--seconds", str(SECONDS), "--port", "0", "--out", saved]
        proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
        lines, url, player = [], None, None
        live = {}

        def gst_live(url):
            live.update(players.gst_play(url, live=True))
        deadline = time.monotonic() + 480
        for line in proc.stdout:
            lines.append(line.rstrip())
            match = re.search(r"players can watch\s+(http://\S+)", line)
            if match:
                url = match.group(1)
            if "the stream reaches the relay" in line and url and not player:
                # A player that joins a few seconds into the cast, for four seconds.
                time.sleep(3)
                player = subprocess.Popen(["curl", "-s", "--max-time", "4", "-o", played, url],
                                          stdin=subprocess.DEVNULL)
                gst = threading.Thread(target=gst_live, args=(url,), daemon=True)
                gst.start()
            if time.monotonic() > deadline:
                proc.kill()
                break
        code = proc.wait(60)
        if player:
            player.wait(30)
            gst.join(150)
        text = "\n".join(lines)
        print(text[-5000:])
        checks.check("the command ends with 0", code == 0, f"exit {code}")

        checks.case("the saved stream is XVID at the cast size with Vorbis, each stream ended",
                    lambda: check_stream(saved, audio=True, ended=True))
        checks.case("ffmpeg decodes the saved stream without a message", lambda: players.check_ffmpeg_silent(saved))

        def interleaved():
            with open(saved, "rb") as f:
                found = ogg_interleave.measure(f.read())
            print(f"skew between the streams: {found['skew']:.3f} s; {found['streams']}")
            assert found["skew"] < 1.0, found
        checks.case("the saved stream's pages lie within a second of the other stream's", interleaved)
        checks.case("GStreamer plays the saved stream", lambda: players.check_gst(saved))
        checks.case("VLC plays the saved stream to its end without an error", lambda: players.check_vlc(saved))
        checks.check("GStreamer plays the live URL: PLAYING, pictures and sound",
                     live.get("playing") and live.get("video", 0) > 0 and live.get("audio", 0) > 0 and
                     not live.get("errors"), str(live))
        checks.case("its pictures show the pattern's colours in order",
                    lambda: test_cast_main.check_colours_in_order(saved))
        checks.case("a player's GET during the cast decodes", lambda: check_stream(played, audio=False))
        heard = re.search(r"the session server heard: (.*)", text)
        heard = heard.group(1).split(", ") if heard else []
        checks.check("the session server heard Auth, StartCast and StopCast",
                     [c for c in heard if c in ("Auth", "StartCast", "StopCast")] ==
                     ["Auth", "StopCast", "Auth", "StartCast", "StopCast"], str(heard))
        thumbs = re.search(r"(\d+) thumbnail\(s\); the session", text)
        checks.check("a thumbnail arrived", thumbs and int(thumbs.group(1)) >= 1, thumbs and thumbs.group(0))
        checks.check("the stream ended with END", ", ending with END," in text)
        rates = [int(m.group(1)) for m in re.finditer(r"(\d+) frames/s sent, \d+ dropped", text)]
        checks.check("the once-a-second line shows the frames the capture sent", any(rates), str(rates[-5:]))
        # Wine's processes end a moment after their server is told to go, later on a loaded machine.
        deadline = time.monotonic() + 60
        rest = left_running(marker)
        while rest and time.monotonic() < deadline:
            time.sleep(0.5)
            rest = left_running(marker)
        checks.check("nothing the command started is left running", not rest, "\n".join(rest))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
