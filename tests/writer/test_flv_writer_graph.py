"""Tavrex Flv Writer end to end: YUY2 frames and a PCM tone from a graph, encoded by zwriter.dll
with the codec library stand-in (Sorenson H.263) and LAME. FLV files are checked with flvmeta,
ffprobe, ffmpeg and mediainfo, and their metadata against their own tags; SWF movies with a tag
walker and ffprobe. Also the side MP3 file, the FourCC it refuses, two passes, SetConfig while
running and the sound rate a SWF movie cannot carry."""
import json
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from avi_fixtures import decode_errors, mediainfo  # noqa: E402

FRAMES = 75  # 3 s at 25 a second


def run(out, *args, frames=FRAMES):
    r = zctest.wine_run(zctest.program("zwriter_flv_graph_probe.exe"), zctest.windows_path(out), frames, *args,
                        timeout=240, text=True)
    print(r.stdout.rstrip())
    return r.returncode, r.stdout.splitlines()


def flv_tags(data):
    """(offset, type, data offset, size, time in ms) of every tag; raises when the chain breaks."""
    assert data[:3] == b"FLV" and struct.unpack_from(">I", data, 9)[0] == 0, "no FLV header"
    tags, at = [], 13
    while at < len(data):
        kind = data[at]
        size = int.from_bytes(data[at + 1:at + 4], "big")
        time = int.from_bytes(data[at + 4:at + 7], "big") | data[at + 7] << 24
        end = at + 11 + size
        assert struct.unpack_from(">I", data, end)[0] == size + 11, f"previous-tag size after {at}"
        tags.append((at, kind, at + 11, size, time))
        at = end + 4
    return tags


def swf_tags(data):
    """The SWF header's fields and (code, body) of every tag up to End."""
    assert data[:3] == b"FWS", "no FWS header"
    bits = data[8] >> 3
    value = int.from_bytes(data[8:8 + (5 + 4 * bits + 7) // 8], "big")
    total = (5 + 4 * bits + 7) // 8 * 8

    def field(i):
        return (value >> (total - 5 - (i + 1) * bits)) & ((1 << bits) - 1)

    at = 8 + (5 + 4 * bits + 7) // 8
    head = {"version": data[3], "length": struct.unpack_from("<I", data, 4)[0], "xmax": field(1), "ymax": field(3),
            "rate": data[at:at + 2], "frames": struct.unpack_from("<H", data, at + 2)[0]}
    at += 4
    tags = []
    while at < len(data):
        word = struct.unpack_from("<H", data, at)[0]
        code, length, at = word >> 6, word & 63, at + 2
        if length == 63:
            length, at = struct.unpack_from("<I", data, at)[0], at + 4
        tags.append((code, data[at:at + length]))
        at += length
        if code == 0:
            break
    head["end"] = at
    return head, tags


def ffprobe_quiet(path):
    """ffprobe at -v error: its complaints and its streams with packet counts."""
    r = subprocess.run(["ffprobe", "-v", "error", "-of", "json", "-count_packets", "-show_streams", "-show_format",
                        path], capture_output=True, text=True, timeout=60)
    return r.stderr.strip(), json.loads(r.stdout or "{}")


def flvmeta(*args):
    r = subprocess.run(["flvmeta", *args], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout + r.stderr


def side_frames(data):
    """MPEG-1 Layer III frames of a side file: (offset, length)."""
    frames, at = [], 0
    rates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    while at + 4 <= len(data) and data[at] == 0xFF:
        length = 144 * rates[data[at + 2] >> 4] * 1000 // 44100 + ((data[at + 2] >> 1) & 1)
        frames.append((at, length))
        at += length
    return frames, at


def check_flv(checks, path, what, audio=True):
    data = open(path, "rb").read()
    tags = flv_tags(data)
    video = [t for t in tags if t[1] == 9]
    audio_tags = [t for t in tags if t[1] == 8]
    checks.check(f"{what}: a video tag per frame", len(video) == FRAMES, len(video))
    # Its remaining warnings are about values kept on purpose: the reserve after the metadata,
    # datasize (the metadata tag's size), videodatarate (the frame rate) and videosize (without
    # the tags' own bytes).
    rc, report = flvmeta("--check", "--level=warning", path)
    print(report.rstrip())
    checks.check(f"{what}: flvmeta --check finds no error", rc == 0 and "0 error(s)" in report, report[-500:])
    rc, dumped = flvmeta("--dump", "--json", path)
    meta = json.loads(dumped) if rc == 0 else {}
    checks.check(f"{what}: flvmeta --dump: filesize is the file's", meta.get("filesize") == len(data),
                 (meta.get("filesize"), len(data)))
    last = max(t[4] for t in tags)
    checks.check(f"{what}: flvmeta --dump: lasttimestamp is the last tag's",
                 abs(meta.get("lasttimestamp", -1) - last / 1000) < 1e-9,
                 (meta.get("lasttimestamp"), last))
    ends = [max(t[4] for t in group) for group in (video, audio_tags) if group]
    checks.check(f"{what}: flvmeta --dump: duration is the longer stream's",
                 abs(meta.get("duration", -1) - max(ends) / 1000) < 1e-9, (meta.get("duration"), ends))
    keys = [t for t in video if data[t[2]] == 0x12]
    index = meta.get("keyframes", {})
    checks.check(f"{what}: the key-frame index names the key frames' tags and times (one a second)",
                 index.get("filepositions") == [t[0] for t in keys] and len(index.get("times", [])) == len(keys) and
                 all(abs(a - t[4] / 1000) < 1e-9 for a, t in zip(index["times"], keys)) and len(keys) == FRAMES // 25, (index, [(t[0], t[4]) for t in keys]))
    checks.check(f"{what}: videosize and audiosize are the payloads'",
                 meta.get("videosize") == sum(t[3] - 1 for t in video) and
                 (not audio or meta.get("audiosize") == sum(t[3] - 1 for t in audio_tags)),
                 (meta.get("videosize"), meta.get("audiosize")))
    errors, info = ffprobe_quiet(path)
    checks.check(f"{what}: ffprobe at -v error says nothing", not errors, errors[:300])
    codecs = sorted(s["codec_name"] for s in info.get("streams", []))
    checks.check(f"{what}: ffprobe finds flv1{' and mp3' if audio else ''}",
                 codecs == (["flv1", "mp3"] if audio else ["flv1"]), codecs)
    rc, errors = decode_errors(path)
    checks.check(f"{what}: ffmpeg decodes it without a word", rc == 0 and not errors, errors[:300])
    general = mediainfo(path)["General"]
    checks.check(f"{what}: mediainfo reads Flash Video", general.get("Format") == "Flash Video", general.get("Format"))
    return data, tags


def flv_cases(checks, tmp):
    out = os.path.join(tmp, "cbr.flv")
    rc, lines = run(out, "--audio", 44100, "--side", "--key", 1)
    checks.check("SetConfig is refused while the graph runs", "set config while running 80004005" in lines, lines)
    if checks.check("FLV1 and CBR MP3: completed", rc == 0 and "done" in lines, rc):
        data, tags = check_flv(checks, out, "FLV1 and CBR MP3")
        side = open(out[:-4] + ".mp3", "rb").read()
        checks.check("FLV1 and CBR MP3: the side file holds the audio tags' frames",
                     side == b"".join(data[t[2] + 1:t[2] + t[3]] for t in tags if t[1] == 8), len(side))

    out = os.path.join(tmp, "48k.flv")
    rc, lines = run(out, "--audio", 48000, "--key", 1)
    if checks.check("FLV1 and 48 kHz MP3: completed", rc == 0 and "done" in lines, rc):
        data, tags = check_flv(checks, out, "FLV1 and 48 kHz MP3")
        flags = {data[t[2]] for t in tags if t[1] == 8}
        checks.check("48 kHz MP3: the audio tags say 44 kHz stereo MP3 (0x2F), FLV's nearest rate",
                     flags == {0x2F}, flags)
        rates = [s.get("sample_rate") for s in ffprobe_quiet(out)[1].get("streams", []) if s["codec_type"] == "audio"]
        checks.check("48 kHz MP3: ffprobe reads 48000 Hz from the frames", rates == ["48000"], rates)

    out = os.path.join(tmp, "vbr.flv")
    rc, lines = run(out, "--audio", 44100, "--vbr", "--side", "--key", 1)
    if checks.check("FLV1 and VBR MP3 with a side file: completed", rc == 0 and "done" in lines, rc):
        data, tags = check_flv(checks, out, "FLV1 and VBR MP3")
        side = open(out[:-4] + ".mp3", "rb").read()
        frames, end = side_frames(side)
        xing = side.find(b"Xing")
        counted = struct.unpack_from(">I", side, xing + 8)[0] if 0 < xing < frames[0][1] else None
        checks.check("VBR side file: a whole chain of frames, the Xing frame first counting them all",
                     end == len(side) and counted == len(frames), (end, len(side), counted, len(frames)))
        audio = b"".join(data[t[2] + 1:t[2] + t[3]] for t in tags if t[1] == 8)
        checks.check("VBR side file: the audio tags' frames after the Xing frame", side[frames[0][1]:] == audio)
        duration = float(ffprobe_quiet(out[:-4] + ".mp3")[1]["format"]["duration"])
        expected = (len(frames) - 1) * 1152 / 44100
        checks.check("VBR side file: ffprobe takes its length from the Xing frame",
                     abs(duration - expected) <= 1.5 * 1152 / 44100,
                     (duration, expected))

    out = os.path.join(tmp, "two.flv")
    rc, lines = run(out, "--two-pass", "--key", 1)
    if checks.check("two passes: completed", rc == 0 and "done" in lines, rc):
        check_flv(checks, out, "two passes", audio=False)
    checks.check("two passes: the statistics file is gone afterwards", not os.path.exists(out + ".stats"))

    rc, lines = run(os.path.join(tmp, "xvid.flv"), "--fourcc", "XVID", frames=5)
    checks.check("refused: an XVID video pin (FLV can only name H.263)", rc == 2 and "connected video 0" in lines, lines)


def swf_cases(checks, tmp):
    out = os.path.join(tmp, "movie.swf")
    rc, lines = run(out, "--swf", "--audio", 44100, "--side")
    if checks.check("SWF with video and sound: completed", rc == 0 and "done" in lines, rc):
        data = open(out, "rb").read()
        head, tags = swf_tags(data)
        codes = [c for c, _ in tags]
        checks.check("SWF: FWS 6, 6400 x 4800 twips, frame rate bytes 00 19",
                     (head["version"], head["xmax"], head["ymax"], head["rate"]) == (6, 6400, 4800, b"\x00\x19"), head)
        checks.check("SWF: SoundStreamHead2 0F 2F with 1764 samples a frame",
                     codes[0] == 45 and tags[0][1][:4] == b"\x0f\x2f\xe4\x06", tags[0])
        checks.check("SWF: the first picture defines, places (as \"video\"), shows", codes[1:4] == [60, 26, 61] and
                     tags[2][1][0] == 0x36 and tags[2][1].endswith(b"video\x00") and 1 in codes[4:6], codes[:8])
        checks.check("SWF: a VideoFrame per frame, numbered",
                     [struct.unpack_from("<H", b, 2)[0] for c, b in tags if c == 61] == list(range(FRAMES)))
        checks.check("SWF: length and frame count fields are right", head["length"] == len(data) == head["end"] and
                     head["frames"] == codes.count(1), (head, len(data), codes.count(1)))
        blocks = [b for c, b in tags if c == 19]
        side = open(out[:-4] + ".mp3", "rb").read()
        checks.check("SWF: every MP3 frame is in a SoundStreamBlock, the tail too", b"".join(b[4:] for b in blocks) == side,
                     (sum(len(b) - 4 for b in blocks), len(side)))
        errors, info = ffprobe_quiet(out)
        checks.check("SWF: ffprobe at -v error says nothing", not errors, errors[:300])
        codecs = sorted(s["codec_name"] for s in info.get("streams", []))
        checks.check("SWF: ffprobe finds flv1 and mp3", codecs == ["flv1", "mp3"], codecs)
        rc, errors = decode_errors(out)
        checks.check("SWF: ffmpeg decodes it without a word", rc == 0 and not errors, errors[:300])

    out = os.path.join(tmp, "sound.swf")
    rc, lines = run(out, "--swf", "--no-video", "--audio", 22050, "--mono", "--side")
    if checks.check("SWF of sound alone: completed", rc == 0 and "done" in lines, rc):
        data = open(out, "rb").read()
        head, tags = swf_tags(data)
        codes = [c for c, _ in tags]
        checks.check("SWF of sound: version 4, 6400 x 4000 twips, 10 frames a second",
                     (head["version"], head["xmax"], head["ymax"], head["rate"]) == (4, 6400, 4000, b"\x00\x0a"), head)
        checks.check("SWF of sound: a SoundStreamBlock and a ShowFrame per 100 ms",
                     codes[1:-1] == [19, 1] * (len(codes[1:-1]) // 2) and abs(codes.count(1) - FRAMES * 0.4) <= 2,
                     codes)
        side = open(out[:-4] + ".mp3", "rb").read()
        checks.check("SWF of sound: the tail is not lost",
                     b"".join(b[4:] for c, b in tags if c == 19) == side and head["frames"] == codes.count(1))
        errors, info = ffprobe_quiet(out)
        checks.check("SWF of sound: ffprobe finds mp3 and says nothing else",
                     not errors and [s["codec_name"] for s in info.get("streams", [])] == ["mp3"], errors[:300])

    rc, lines = run(os.path.join(tmp, "48k.swf"), "--swf", "--audio", 48000, frames=5)
    checks.check("SWF: 48000 Hz sound fails the start (EC_WRITER_ERROR 1)", "EC_WRITER_ERROR 1" in lines, lines)


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory(prefix="zc-flvw-") as tmp:
        flv_cases(checks, tmp)
        swf_cases(checks, tmp)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
