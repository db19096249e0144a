"""The Windows Media writer stand-in on its own: wmvcore_probe writes ASF files through it from raw
pictures (packed and planar YUV, bottom-up RGB) and PCM; ffprobe finds Windows Media Video 8 and
Audio V2 lasting what was sent, ffmpeg decodes them without a word, and the pictures stand the
right way up."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

SECONDS = 2.0
ASF_DIR = os.path.join(os.environ.get("ZC_BUILD_DIR", "."), "asf")
# Our stand-in, not Wine's own stub.
STANDIN = dict(os.environ, ZC_DLL_OVERRIDES="wmvcore=n")


def first_picture_rgb(path, width, height):
    """The first decoded picture as packed RGB bytes."""
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                           "rgb24", "-"], capture_output=True, timeout=60, check=True).stdout[:width * height * 3]


def check_file(checks, path, what):
    info = zctest.ffprobe("-show_format", "-show_streams", path)
    streams = info["streams"]
    checks.check(f"{what}: an ASF file", info["format"]["format_name"] == "asf", info["format"]["format_name"])
    video = [s for s in streams if s["codec_type"] == "video"]
    audio = [s for s in streams if s["codec_type"] == "audio"]
    checks.check(f"{what}: Windows Media Video 8, 320x240",
                 len(video) == 1 and video[0]["codec_name"] == "wmv2" and video[0]["width"] == 320 and
                 video[0]["height"] == 240, [(s["codec_name"], s.get("width"), s.get("height")) for s in video])
    checks.check(f"{what}: Windows Media Audio V2, 44100 Hz stereo",
                 len(audio) == 1 and audio[0]["codec_name"] == "wmav2" and audio[0]["sample_rate"] == "44100" and
                 audio[0]["channels"] == 2, [(s["codec_name"], s.get("sample_rate")) for s in audio])
    if video:
        end, count = zctest.stream_end(path, "v")
        checks.check(f"{what}: {int(SECONDS * 25)} pictures lasting {SECONDS} s",
                     count == int(SECONDS * 25) and abs(end - SECONDS) <= 0.04, f"{count} packets, {end:.3f} s")
    if audio:
        # The encoder's last block carries the tail of the sound: at most two blocks of 2048 past it.
        end, _ = zctest.stream_end(path, "a")
        checks.check(f"{what}: sound lasting {SECONDS} s", SECONDS - 0.01 <= end <= SECONDS + 0.1, f"{end:.3f} s")
    decode = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True, text=True,
                            timeout=120)
    checks.check(f"{what}: ffmpeg decodes it without a word", decode.returncode == 0 and not decode.stderr.strip(),
                 decode.stderr[-300:])
    rgb = first_picture_rgb(path, 320, 240)
    if len(rgb) == 320 * 240 * 3:
        top = rgb[(60 * 320 + 160) * 3:(60 * 320 + 160) * 3 + 3]
        bottom = rgb[(180 * 320 + 160) * 3:(180 * 320 + 160) * 3 + 3]
        checks.check(f"{what}: red above, blue below", top[0] > 180 and top[2] < 80 and bottom[2] > 180 and
                     bottom[0] < 80, f"top {tuple(top)}, bottom {tuple(bottom)}")
    else:
        checks.check(f"{what}: a first picture", False, f"{len(rgb)} bytes")


def main():
    checks = zctest.Checks()
    probe = os.path.join(ASF_DIR, "wmvcore_probe.exe")
    with tempfile.TemporaryDirectory() as tmp:
        for fmt in ("yuy2", "rgb24", "yv12"):
            path = os.path.join(tmp, f"standin-{fmt}.asf")
            run = zctest.wine_run(probe, zctest.windows_path(path), fmt, SECONDS, timeout=120, text=True, env=STANDIN)
            print(run.stdout.rstrip())
            if checks.check(f"{fmt}: the stand-in wrote the file", run.returncode == 0 and os.path.exists(path),
                            f"exit {run.returncode}"):
                check_file(checks, path, fmt)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
