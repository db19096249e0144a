"""Tavrex Asf Writer end to end: YUY2 or bottom-up RGB24 frames and 44100 Hz stereo PCM from a graph,
through zwriter.dll and the Windows Media writer stand-in, into an ASF file that ffprobe reads as
Windows Media Video 8 and Audio V2 lasting what was sent, ffmpeg decodes without a word and
mediainfo calls Windows Media. With Wine's own Windows Media writer (a stub) the open fails: the
graph gets writer error 1 and nothing crashes."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

SECONDS = 3.0
ASF_DIR = os.path.join(os.environ.get("ZC_BUILD_DIR", "."), "asf")
PROBE = os.path.join(ASF_DIR, "zwriter_asf_probe.exe")
ZWRITER = zctest.windows_path(os.path.abspath(zctest.program("zwriter.dll")))


def run_probe(fmt, width, height, path, overrides):
    env = dict(os.environ)
    env.pop("ZC_DLL_OVERRIDES", None)
    if overrides:
        env["ZC_DLL_OVERRIDES"] = overrides
    run = zctest.wine_run(PROBE, ZWRITER, SECONDS, width, height, fmt, zctest.windows_path(path) if path else "",
                          timeout=180, text=True, env=env)
    print(run.stdout.rstrip())
    return run


def check_file(checks, path, what, width, height):
    info = zctest.ffprobe("-show_format", "-show_streams", path)
    checks.check(f"{what}: an ASF file", info["format"]["format_name"] == "asf", info["format"]["format_name"])
    video = [s for s in info["streams"] if s["codec_type"] == "video"]
    audio = [s for s in info["streams"] if s["codec_type"] == "audio"]
    checks.check(f"{what}: one wmv2 video stream {width}x{height}",
                 len(video) == 1 and video[0]["codec_name"] == "wmv2" and video[0]["width"] == width and
                 video[0]["height"] == height, [(s["codec_name"], s.get("width"), s.get("height")) for s in video])
    checks.check(f"{what}: one wmav2 audio stream, 44100 Hz stereo",
                 len(audio) == 1 and audio[0]["codec_name"] == "wmav2" and audio[0]["sample_rate"] == "44100" and
                 audio[0]["channels"] == 2, [(s["codec_name"], s.get("sample_rate")) for s in audio])
    if video:
        packets = zctest.ffprobe("-select_streams", "v", "-show_packets", path)["packets"]
        times = [float(p["pts_time"]) for p in packets]
        frames = int(SECONDS * 25)
        checks.check(f"{what}: {frames} frames 40 ms apart from 0",
                     len(times) == frames and all(abs(t - n * 0.04) < 0.002 for n, t in enumerate(times)),
                     f"{len(times)} frames, first {times[:3]}, last {times[-2:]}")
    if audio:
        packets = zctest.ffprobe("-select_streams", "a", "-show_packets", path)["packets"]
        last = packets[-1]
        end = float(last["pts_time"]) + float(last.get("duration_time", 0) or 0)
        # The encoder's last block carries the tail of the sound: at most two blocks of 2048 past it.
        checks.check(f"{what}: sound from 0 lasting {SECONDS} s",
                     float(packets[0]["pts_time"]) == 0 and SECONDS - 0.01 <= end <= SECONDS + 0.1, f"{end:.3f} s")
    decode = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True, text=True,
                            timeout=120)
    checks.check(f"{what}: ffmpeg decodes it without a word", decode.returncode == 0 and not decode.stderr.strip(),
                 decode.stderr[-300:])
    media = subprocess.run(["mediainfo", "--Inform=General;%Format%", path], capture_output=True, text=True,
                           timeout=60).stdout.strip()
    checks.check(f"{what}: mediainfo reports Windows Media", media == "Windows Media", media)


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory() as tmp:
        for fmt, width, height in (("yuy2", 400, 300), ("rgb24", 320, 240)):
            path = os.path.join(tmp, f"{fmt}.asf")
            run = run_probe(fmt, width, height, path, "wmvcore=n")
            if checks.check(f"{fmt}: the graph completed without a writer error", run.returncode == 0,
                            f"exit {run.returncode}"):
                check_file(checks, path, fmt, width, height)

        # Wine's own writer is a stub: the open fails, reaches the graph as writer error 1, and the
        # process goes on.
        run = run_probe("yuy2", 320, 240, os.path.join(tmp, "wine.asf"), "wmvcore=b")
        checks.check("Wine's own Windows Media writer: writer error 1, no crash",
                     run.returncode == 1 and "EC_WRITER_ERROR 1" in run.stdout, f"exit {run.returncode}")
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
