"""Tavrex Ogg Writer with H.264 video, through x264.dll and through the outside library
umc_h264.dll (both stand-ins over libx264), with Vorbis audio: ffprobe sees one h264 stream with
every frame that was sent, decodable, starting with the audio; oggz-validate accepts each of its streams."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402
from test_ogm_writer_file import validate_streams  # noqa: E402

SECONDS = 2.0
FRAME = 0.04
FRAMES = 50


def ffprobe(*args):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json", *args], capture_output=True, text=True,
                         timeout=60, check=True).stdout
    return json.loads(out)


def check_engine(checks, tmp, engine, name):
    path = os.path.join(tmp, f"{name}.ogm")
    run = zctest.wine_run(zctest.program("zwriter_ogm_probe.exe"), "h264", engine, SECONDS,
                          zctest.windows_path(path), timeout=120, text=True)
    print(run.stdout.rstrip())
    if not checks.check(f"{name}: the graph completed without a writer error", run.returncode == 0,
                        f"exit {run.returncode}"):
        return
    streams = ffprobe("-show_streams", path)["streams"]
    video = [s for s in streams if s["codec_type"] == "video"]
    audio = [s for s in streams if s["codec_type"] == "audio"]
    checks.check(f"{name}: one h264 video stream, 320x240, and one Vorbis stream",
                 len(video) == 1 and video[0]["codec_name"] == "h264" and video[0]["width"] == 320 and
                 video[0]["height"] == 240 and len(audio) == 1 and audio[0]["codec_name"] == "vorbis",
                 [(s["codec_name"], s.get("width")) for s in streams])
    packets = ffprobe("-select_streams", "v", "-show_packets", path)["packets"]
    checks.check(f"{name}: {FRAMES} video packets, the first a key frame",
                 len(packets) == FRAMES and packets[0].get("flags", "").startswith("K"),
                 f"{len(packets)} packets, first flags {packets[0].get('flags') if packets else None}")
    first_audio = ffprobe("-select_streams", "a", "-show_packets", "-read_intervals", "%+#1", path)["packets"]
    if packets and first_audio:
        v0, a0 = float(packets[0]["pts_time"]), float(first_audio[0]["pts_time"])
        checks.check(f"{name}: video starts within a frame of the audio", abs(v0 - a0) <= FRAME,
                     f"video {v0:.3f} s, audio {a0:.3f} s")
    frames = ffprobe("-select_streams", "v", "-count_frames", "-show_entries", "stream=nb_read_frames",
                     path)["streams"]
    decode = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True,
                            text=True, timeout=120)
    # Every picture decodes; ffmpeg's messages are shown (its null muxer may report two packets
    # of one time stamp, which concerns the Ogg writer's clock, not the coded pictures).
    checks.check(f"{name}: ffmpeg decodes {FRAMES} pictures",
                 frames and frames[0].get("nb_read_frames") == str(FRAMES) and decode.returncode == 0,
                 f"{frames} {decode.stderr[-600:]}")
    if decode.stderr.strip():
        print(f"{name}: ffmpeg said: {decode.stderr[-600:]}")
    checks.check(f"{name}: oggz-validate accepts each of its streams", *validate_streams(path, False))


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory() as tmp:
        for engine, name in ((0, "x264"), (1, "umc")):
            check_engine(checks, tmp, engine, name)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
