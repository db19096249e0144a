"""What the AVI scripts share: MPEG-4 and MP3 frames that the Linux ffmpeg encodes, the packet
files the probes read, and the outside tools' views of a file."""
import glob
import json
import os
import struct
import subprocess

FPS = 25


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True, stdin=subprocess.DEVNULL)


def ffprobe(*args):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json", *args], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def decode_errors(path):
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], stdin=subprocess.DEVNULL,
                       capture_output=True, text=True)
    return r.returncode, r.stderr.strip()


def mediainfo(path):
    out = subprocess.run(["mediainfo", "--Output=JSON", path], check=True, capture_output=True,
                         text=True).stdout
    tracks = json.loads(out)["media"]["track"]
    return {t["@type"]: t for t in tracks}


def write_packets(path, packets):
    with open(path, "wb") as f:
        for data, key in packets:
            f.write(struct.pack("<IB", len(data), 1 if key else 0) + data)


def xvid_frames(tmp, seconds):
    """MPEG-4 frames, one file each, as ffmpeg's image muxer leaves them; I-VOPs are key frames."""
    folder = os.path.join(tmp, "xvid")
    os.makedirs(folder, exist_ok=True)
    ffmpeg("-f", "lavfi", "-i", f"testsrc=size=320x240:rate={FPS}", "-t", str(seconds), "-c:v", "mpeg4",
           "-vtag", "XVID", "-g", "25", "-bf", "0", "-q:v", "5", "-f", "image2", os.path.join(folder, "%04d.m4v"))
    frames = []
    for name in sorted(glob.glob(os.path.join(folder, "*.m4v"))):
        data = open(name, "rb").read()
        vop = data.find(b"\x00\x00\x01\xb6")
        frames.append((data, vop >= 0 and data[vop + 4] >> 6 == 0))
    return frames


BIT_RATES = {1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
             2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
SAMPLE_RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def mp3_frames(tmp, rate, channels, seconds, vbr):
    """Layer III frames of a tone, split by their headers; ffmpeg's own Xing frame is left out."""
    path = os.path.join(tmp, f"tone-{rate}-{channels}-{vbr}.mp3")
    quality = ["-q:a", "4"] if vbr else ["-b:a", "64k" if rate < 32000 else "128k"]
    ffmpeg("-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={rate}", "-t", str(seconds), "-ac", str(channels),
           "-c:a", "libmp3lame", *quality, "-write_xing", "0", "-id3v2_version", "0", path)
    data = open(path, "rb").read()
    frames, i = [], 0
    while i + 4 <= len(data):
        b1, b2 = data[i + 1], data[i + 2]
        if data[i] != 0xFF or b1 & 0xE0 != 0xE0:
            i += 1
            continue
        version = (b1 >> 3) & 3
        kbps = BIT_RATES[1 if version == 3 else 2][b2 >> 4]
        sr = SAMPLE_RATES[version][(b2 >> 2) & 3]
        length = (144 if version == 3 else 72) * kbps * 1000 // sr + ((b2 >> 1) & 1)
        frames.append((data[i:i + length], True))
        i += length
    return frames


def stream_end(path, stream, kind):
    """The stream's duration, or where its last packet ends (a constant-rate MP3 stream counted
    in bytes has no duration of its own)."""
    if "duration" in stream:
        return float(stream["duration"])
    packets = ffprobe("-select_streams", kind[0], "-show_entries", "packet=pts_time,duration_time", path)["packets"]
    return float(packets[-1]["pts_time"]) + float(packets[-1]["duration_time"])


def stream_of(info, kind):
    return next(s for s in info["streams"] if s["codec_type"] == kind)
