#!/usr/bin/env python3
"""What the Ogg stream buffer hands an output, checked by outside tools.

ogg_buffer_tool.exe puts Ogg data through a stream buffer and writes the header
bytes followed by the listed data pages, as the outputs send them:
  - files made here by oggenc (one with a comment large enough to span pages),
    fed in uneven chunks, must come out byte for byte;
  - OGM streams built in the tool (raw video, PCM, text) with Vorbis must pass
    oggz-validate (as the prefix of a stream: a broadcast never ends its
    streams) and ffprobe must read every stream and frame; so must the tail a
    client joining at the middle page receives.
"""
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import Checks  # noqa: E402


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def make_wav(path, seconds=3.0, rate=44100):
    rnd = random.Random(7)
    frames = bytearray()
    for i in range(int(seconds * rate)):
        tone = 6000 * math.sin(2 * math.pi * 440 * i / rate)
        # Some noise so that the encoder fills many pages.
        left = int(tone + rnd.uniform(-3000, 3000))
        right = int(0.7 * tone + rnd.uniform(-3000, 3000))
        frames += struct.pack("<hh", left, right)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def run(cmd, timeout=120):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)


def ffprobe(path):
    r = run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "stream=codec_type,codec_name,width,height,sample_rate,channels,nb_read_frames:format=duration",
             "-of", "json", path])
    if r.returncode != 0:
        return None, r.stderr
    return json.loads(r.stdout), r.stderr


def ogg_pages(data):
    """(offset, length) of every page, by the capture pattern and lacing."""
    pages, at = [], 0
    while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
        segments = data[at + 26]
        body = sum(data[at + 27:at + 27 + segments])
        length = 27 + segments + body
        pages.append((at, length))
        at += length
    return pages


def main():
    wine = os.environ["ZC_WINE_RUN"]
    tool = os.path.join(os.environ["ZC_BIN_DIR"], "ogg_buffer_tool.exe")
    c = Checks()
    with tempfile.TemporaryDirectory(prefix="zc-ogg-") as folder:
        wav = os.path.join(folder, "tone.wav")
        make_wav(wav)
        sources = {
            "plain": [],
            "big comment": ["-c", "BIG=" + "y" * 100000],
        }
        for name, extra in sources.items():
            src = os.path.join(folder, name.replace(" ", "_") + ".ogg")
            out = src + ".out.ogg"
            r = run(["oggenc", "-Q", "-q", "2", *extra, "-o", src, wav])
            if not c.check(f"oggenc {name}", r.returncode == 0, r.stderr.strip()):
                continue
            with open(src, "rb") as f:
                original = f.read()
            c.check(f"{name}: the source has many pages", len(ogg_pages(original)) > 8)
            r = run([wine, tool, "relay", wine_path(src), wine_path(out)])
            if not c.check(f"relay {name}", r.returncode == 0, f"exit {r.returncode} {r.stderr.strip()}"):
                continue
            with open(out, "rb") as f:
                relayed = f.read()
            c.check(f"{name}: the header and pages come out byte for byte", relayed == original)
            r = run(["oggz-validate", out])
            c.check(f"{name}: oggz-validate", r.returncode == 0, f"{r.stdout.strip()} {r.stderr.strip()}")
            info, err = ffprobe(out)
            ok = info is not None and len(info["streams"]) == 1 and \
                info["streams"][0]["codec_name"] == "vorbis" and \
                abs(float(info["format"]["duration"]) - 3.0) < 0.05
            c.check(f"{name}: ffprobe reads 3 s of Vorbis", ok, f"{info} {err}")

        for mode in ([], ["middle"]):
            label = "from the middle page" if mode else "whole"
            out = os.path.join(folder, f"ogm_{'middle' if mode else 'whole'}.ogg")
            r = run([wine, tool, "ogm", wine_path(out), *mode])
            if not c.check(f"ogm {label}: written", r.returncode == 0, f"exit {r.returncode} {r.stderr.strip()}"):
                continue
            counts = dict(zip(r.stdout.split()[0::2], (int(v) for v in r.stdout.split()[1::2])))
            r = run(["oggz-validate", "--prefix", out])
            c.check(f"ogm {label}: oggz-validate", r.returncode == 0, f"{r.stdout.strip()} {r.stderr.strip()}")
            info, err = ffprobe(out)
            if not c.check(f"ogm {label}: ffprobe reads it", info is not None, err):
                continue
            streams = {(s["codec_type"], s["codec_name"]): s for s in info["streams"]}
            c.check(f"ogm {label}: four streams", len(info["streams"]) == 4, info["streams"])
            video = streams.get(("video", "rawvideo"), {})
            pcm = streams.get(("audio", "pcm_s16le"), {})
            vorbis = streams.get(("audio", "vorbis"), {})
            text = streams.get(("subtitle", "text"), {})
            c.check(f"ogm {label}: video size 16x16", video.get("width") == 16 and video.get("height") == 16, video)
            c.check(f"ogm {label}: PCM 8000 Hz mono", pcm.get("sample_rate") == "8000" and pcm.get("channels") == 1, pcm)
            c.check(f"ogm {label}: Vorbis, two channels, frames read",
                    vorbis.get("channels") == 2 and int(vorbis.get("nb_read_frames", 0)) > 0, vorbis)
            c.check(f"ogm {label}: a text stream", bool(text), info["streams"])
            frames = int(video.get("nb_read_frames", -1))
            blocks = int(pcm.get("nb_read_frames", -1))
            if mode:
                c.check(f"ogm {label}: part of the video frames: {frames}", 0 < frames < counts["video_frames"])
            else:
                c.check(f"ogm {label}: every video frame: {frames}", frames == counts["video_frames"])
                c.check(f"ogm {label}: every PCM block: {blocks}", blocks == counts["pcm_blocks"])
    return c.result()


if __name__ == "__main__":
    sys.exit(main())
