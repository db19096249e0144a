"""Tavrex Ogg Writer end to end into a file: frames and PCM from a graph, encoded by zwriter.dll
with the codec library stand-in and libvorbis, checked by ffprobe, ffmpeg and oggz-validate:
MPEG-4 tagged XVID and Vorbis, each lasting what was sent; and video passed through unencoded."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import test_pipeline_outputs  # noqa: E402
import zctest  # noqa: E402

SECONDS = 3.0
FRAME = 0.04


def check_ogm(checks, path, what, live=False, durations=True):
    """live: a broadcast's stream, whose logical streams never end (oggz-validate --prefix).
    durations: each stream lasts what was sent."""
    info = zctest.ffprobe("-show_streams", path)["streams"]
    video = [s for s in info if s["codec_type"] == "video"]
    audio = [s for s in info if s["codec_type"] == "audio"]
    checks.check(f"{what}: one MPEG-4 video stream tagged XVID",
                 len(video) == 1 and video[0]["codec_name"] == "mpeg4" and video[0]["codec_tag_string"] == "XVID",
                 [(s["codec_name"], s.get("codec_tag_string")) for s in video])
    checks.check(f"{what}: one Vorbis audio stream, stereo 44100 Hz",
                 len(audio) == 1 and audio[0]["codec_name"] == "vorbis" and audio[0]["channels"] == 2 and
                 audio[0]["sample_rate"] == "44100", [(s["codec_name"], s.get("sample_rate")) for s in audio])
    if video and durations:
        end, count = zctest.stream_end(path, "v")
        checks.check(f"{what}: video lasts {SECONDS} s within a frame", abs(end - SECONDS) <= FRAME,
                     f"{end:.3f} s, {count} packets")
    if audio and durations:
        end, _ = zctest.stream_end(path, "a")
        checks.check(f"{what}: audio lasts {SECONDS} s within 50 ms", abs(end - SECONDS) <= 0.05, f"{end:.3f} s")
    decode = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True, text=True,
                            timeout=120)
    checks.check(f"{what}: ffmpeg decodes it without an error", decode.returncode == 0 and not decode.stderr.strip(),
                 decode.stderr[-300:])
    checks.check(f"{what}: oggz-validate accepts each of its streams", *validate_streams(path, live))


def validate_streams(path, live):
    """oggz-validate stream by stream: it takes every OGM page for time 0, so pages interleaved by
    time with a Vorbis stream look out of order to it when it reads the file whole. (ok, detail)"""
    try:
        test_pipeline_outputs.validate(path, prefix=live)
    except AssertionError as e:
        return False, str(e)[-600:]
    return True, ""


def first_packet(path):
    """The bytes of the file's first packet (its stream header), from oggz-dump's hexdump."""
    dump = subprocess.run(["oggz-dump", "-n", path], capture_output=True, text=True, timeout=60, check=True).stdout
    data = b""
    for line in dump.split("\n\n")[0].splitlines()[1:]:
        data += bytes.fromhex(line.split(":", 1)[1][:40].replace(" ", ""))
    return data


def check_pass_through(checks, tmp):
    """Video passed through unencoded keeps the whole bitmap header it came with (its extra bytes
    follow the OGM stream header, whose size field counts them) and its own clock: packets
    stamped 1/120 s apart stay 1/120 s apart."""
    path = os.path.join(tmp, "pass.ogm")
    frames, frame_time, extra = 12, 83333, 24
    run = zctest.wine_run(zctest.program("zwriter_ogm_probe.exe"), "pass", frames, frame_time, extra,
                          zctest.windows_path(path), timeout=120, text=True)
    print(run.stdout.rstrip())
    if not checks.check("pass-through: the graph completed without a writer error", run.returncode == 0,
                        f"exit {run.returncode}"):
        return
    streams = zctest.ffprobe("-show_streams", path)["streams"]
    checks.check("pass-through: one video stream tagged ZTST",
                 len(streams) == 1 and streams[0].get("codec_tag_string") == "ZTST", streams)
    header = first_packet(path)
    checks.check(f"pass-through: the header's {extra} extra bytes follow the stream header",
                 len(header) == 57 + extra and header[57:] == bytes(range(extra)) and
                 int.from_bytes(header[13:17], "little") == 56 + extra, header.hex())
    packets = zctest.ffprobe("-select_streams", "v", "-show_packets", path)["packets"]
    times = [float(p["pts_time"]) for p in packets]
    checks.check(f"pass-through: {frames} packets 1/120 s apart",
                 len(times) == frames and all(abs(t - n / 120.0) < 0.001 for n, t in enumerate(times)), times)
    valid = subprocess.run(["oggz-validate", path], capture_output=True, text=True, timeout=60)
    checks.check("pass-through: oggz-validate accepts it", valid.returncode == 0, valid.stdout + valid.stderr)


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory() as tmp:
        check_pass_through(checks, tmp)
        # The first at a live source's pace, so that the thumbnail is drawn; the second at full speed.
        for fmt, width, height, thumbnail in (("yuy2", 640, 480, ["jpg"]), ("rgb24", 320, 240, [])):
            path = os.path.join(tmp, f"cast-{fmt}.ogm")
            run = zctest.wine_run(zctest.program("zwriter_ogm_probe.exe"), SECONDS, width, height, fmt,
                                  zctest.windows_path(path), *thumbnail, timeout=120, text=True)
            print(run.stdout.rstrip())
            if not checks.check(f"{fmt}: the graph completed without a writer error", run.returncode == 0,
                                f"exit {run.returncode}"):
                continue
            check_ogm(checks, path, f"{fmt} {width}x{height}")
            if not thumbnail:
                continue
            thumb = os.path.join(tmp, f"cast-{fmt}.jpg")
            size = subprocess.run(["identify", "-format", "%m %w %h", thumb], capture_output=True, text=True,
                                  timeout=30).stdout.split()
            checks.check(f"{fmt}: the 160x120 JPEG thumbnail beside the recording", size == ["JPEG", "160", "120"],
                         size)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
