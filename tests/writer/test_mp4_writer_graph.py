"""Tavrex Mp4 Writer in a graph: YUY2 frames and PCM from sample pushers, encoded into MP4 files that
ffprobe, ffmpeg, mediainfo and AtomicParsley read. MPEG-4 Part 2 from the codec library stand-in
(its VOL as the esds), H.264 through x264 and through the outside library, AAC throughout; the
baseline and PSP profiles; the title from the graph's file source; two passes; what it refuses."""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from avi_fixtures import decode_errors, ffprobe, mediainfo  # noqa: E402

FRAMES = 75
FRAME = 0.04
AAC_FRAME = 1024 / 44100


def run(*args):
    r = zctest.wine_run(zctest.program("zwriter_mp4_graph_probe.exe"), *args, timeout=300, text=True)
    print(r.stdout.rstrip())
    return r.returncode, r.stdout.splitlines()


def top_boxes(path):
    """The file's top-level (type, size) pairs."""
    boxes = []
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack_from(">I4s", data, at)
        if size == 1:
            size = struct.unpack_from(">Q", data, at + 8)[0]
        boxes.append((kind.decode("latin-1"), size))
        if size < 8:
            break
        at += size
    return boxes


def check_file(checks, path, what, video_codec, audio=True):
    """Codecs, packet counts, lengths and starts, a silent decode and mediainfo's view; the streams."""
    streams = ffprobe("-count_packets", "-show_streams", path)["streams"]
    video = [s for s in streams if s["codec_type"] == "video"]
    sound = [s for s in streams if s["codec_type"] == "audio"]
    checks.check(f"{what}: {video_codec} video{' and AAC' if audio else ''}",
                 [s["codec_name"] for s in video] == [video_codec] and
                 [s["codec_name"] for s in sound] == (["aac"] if audio else []),
                 [(s["codec_type"], s["codec_name"]) for s in streams])
    if video:
        v = video[0]
        checks.check(f"{what}: a packet per frame", int(v["nb_read_packets"]) == FRAMES, v["nb_read_packets"])
        checks.check(f"{what}: video lasts what was sent within a frame",
                     abs(float(v["duration"]) - FRAMES * FRAME) <= FRAME, v["duration"])
    if sound:
        a = sound[0]
        # The encoder's delay (one frame) and the padded last frame come on top of what was sent.
        checks.check(f"{what}: audio lasts what was sent within the encoder's delay and a frame",
                     abs(float(a["duration"]) - FRAMES * FRAME) <= 2 * AAC_FRAME, a["duration"])
    if video and sound:
        checks.check(f"{what}: both streams start together",
                     float(video[0]["start_time"]) == float(sound[0]["start_time"]) == 0,
                     (video[0]["start_time"], sound[0]["start_time"]))
    rc, errors = decode_errors(path)
    checks.check(f"{what}: ffmpeg decodes it without a word", rc == 0 and not errors, errors[:300])
    general = mediainfo(path)["General"]
    checks.check(f"{what}: mediainfo reads MPEG-4", general.get("Format") == "MPEG-4", general.get("Format"))
    return video[0] if video else None, sound[0] if sound else None


def codec_cases(checks, tmp):
    out = os.path.join(tmp, "default.mp4")
    rc, lines = run(zctest.windows_path(out), FRAMES, "--audio", 44100)
    checks.check("SetConfig is refused while the graph runs", "set config while running 80004005" in lines, lines)
    if checks.check("defaults: completed", rc == 0 and "done" in lines, lines):
        video, _ = check_file(checks, out, "defaults", "mpeg4")
        data = ffprobe("-show_streams", "-show_data", "-select_streams", "v", out)["streams"][0].get("extradata", "")
        checks.check("defaults: the codec library's VOL is the decoder configuration",
                     "0000 01b0" in data and int(video["extradata_size"]) > 0, data[:200])
        tree = subprocess.run(["AtomicParsley", out, "-T"], capture_output=True, text=True, timeout=60).stdout
        checks.check("defaults: AtomicParsley reads ftyp, wide, mdat, moov with mp4v/esds and mp4a/esds",
                     [b for b, _ in top_boxes(out)] == ["ftyp", "wide", "mdat", "moov"] and
                     "Atom mp4v" in tree and "Atom mp4a" in tree and tree.count("Atom esds") == 2, tree)

    for what, args in (("H.264 through x264", []), ("H.264 through the outside library", ["--umc"])):
        out = os.path.join(tmp, f"h264{len(args)}.mp4")
        rc, lines = run(zctest.windows_path(out), FRAMES, "--fourcc", "H264", "--audio", 44100, *args)
        if checks.check(f"{what}: completed", rc == 0 and "done" in lines, lines):
            video, _ = check_file(checks, out, what, "h264")
            # x264 gives its parameter sets when it opens, the outside library with its first picture.
            checks.check(f"{what}: the decoder configuration record in avcC",
                         video is not None and int(video.get("extradata_size", 0)) > 7, video)

    # 1024 kbps asked, level 1.3 allows 768: x264 is held to 700.
    out = os.path.join(tmp, "baseline.mp4")
    rc, lines = run(zctest.windows_path(out), FRAMES, "--fourcc", "H264", "--baseline", "--noise", "--audio", 44100)
    if checks.check("baseline: completed", rc == 0 and "done" in lines, lines):
        video, _ = check_file(checks, out, "baseline", "h264")
        checks.check("baseline: Constrained Baseline at level 1.3",
                     (video["profile"], video["level"]) == ("Constrained Baseline", 13),
                     (video["profile"], video["level"]))
        cabac = mediainfo(out)["Video"].get("Format_Settings_CABAC")
        checks.check("baseline: no CABAC", cabac == "No", cabac)
        checks.check("baseline: about 700 kbps", 600000 <= int(video["bit_rate"]) <= 800000, video["bit_rate"])


def psp_cases(checks, tmp):
    source = os.path.join(tmp, "trip", "holiday.avi")
    os.makedirs(os.path.dirname(source))
    open(source, "wb").close()
    for size, level in (("480x272", 30), ("800x600", 41)):
        out = os.path.join(tmp, f"psp-{size}.mp4")
        rc, lines = run(zctest.windows_path(out), FRAMES, "--psp", "--fourcc", "H264", "--size", size, "--audio",
                        44100, "--source", zctest.windows_path(source))
        what = f"PSP {size}"
        if not checks.check(f"{what}: completed", rc == 0 and "source 1" in lines and "done" in lines, lines):
            continue
        video, _ = check_file(checks, out, what, "h264")
        checks.check(f"{what}: level {level / 10}", video["level"] == level, video["level"])
        with open(out, "rb") as f:
            data = f.read()
        checks.check(f"{what}: MSNV brands, then the 148-byte profile box",
                     data[8:12] == b"MSNV" and data[16:20] == b"MSNV" and
                     [b for b in top_boxes(out)][1] == ("uuid", 148) and data[28:32] == b"PROF",
                     (data[:20], top_boxes(out)))
        checks.check(f"{what}: the title of the graph's file source", "holiday".encode("utf-16-be") + b"\0\0" in data)
        vprf = data.find(b"VPRF")
        frame = struct.unpack_from(">HH", data, vprf + 4 + 36) if vprf > 0 else None
        checks.check(f"{what}: the profile names the picture's size", frame == tuple(map(int, size.split("x"))), frame)
        profile = mediainfo(out)["General"].get("Format_Profile")
        checks.check(f"{what}: mediainfo says Sony PSP", profile == "Sony PSP", profile)

    # One track where the profile takes two: the open fails, and the file of that name stays.
    out = os.path.join(tmp, "lone.mp4")
    with open(out, "wb") as f:
        f.write(b"an older recording")
    rc, lines = run(zctest.windows_path(out), 25, "--psp", "--fourcc", "H264")
    checks.check("PSP with one track: EC_WRITER_ERROR 1 and nothing else",
                 "EC_WRITER_ERROR 1" in lines and "writer errors 1" in " ".join(lines), lines)
    with open(out, "rb") as f:
        checks.check("PSP with one track: the older file is untouched", f.read() == b"an older recording")


def audio_and_pass_cases(checks, tmp):
    out = os.path.join(tmp, "stereo96.mp4")
    rc, lines = run(zctest.windows_path(out), FRAMES, "--no-video", "--audio", 48000, "--kbps", 96)
    if checks.check("stereo at 96 kbps: completed", rc == 0 and "done" in lines, lines):
        checks.check("stereo at 96 kbps: the format says 12000 bytes a second",
                     "aac format 48000 2 12000 tag 255" in lines, lines)
        sound = ffprobe("-show_streams", out)["streams"][0]
        checks.check("stereo at 96 kbps: 48000 bits a second for each channel",
                     sound["channels"] == 2 and abs(int(sound["bit_rate"]) - 96000) <= 15000, sound["bit_rate"])

    out = os.path.join(tmp, "two.mp4")
    rc, lines = run(zctest.windows_path(out), FRAMES, "--two-pass", "--audio", 44100)
    pass1 = next((line.split() for line in lines if line.startswith("pass1")), None)
    checks.check("two passes: completed", rc == 0 and "done" in lines, lines)
    checks.check("two passes: the first left the statistics", pass1 is not None and pass1[4] == "1", pass1)
    if os.path.exists(out + ".pass1"):
        boxes = dict(top_boxes(out + ".pass1"))
        packets = ffprobe("-count_packets", "-show_streams", out + ".pass1")["streams"]
        checks.check("two passes: the first pass's file holds no samples",
                     boxes.get("mdat") == 8 and all(int(s.get("nb_read_packets", 0)) == 0 for s in packets),
                     (boxes, [s.get("nb_read_packets") for s in packets]))
    checks.check("two passes: the statistics file is gone afterwards", not os.path.exists(out + ".stats"))
    if rc == 0:
        check_file(checks, out, "two passes", "mpeg4")


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory(prefix="zc-mp4w-") as tmp:
        codec_cases(checks, tmp)
        psp_cases(checks, tmp)
        audio_and_pass_cases(checks, tmp)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
