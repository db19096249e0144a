#!/usr/bin/env python3
"""The player's video and audio filters against FFmpeg doing the same work.

Video: a 640x480 file decoded and fitted into 400x300 and 400x224 (aspect mode 4, black bars)
must match FFmpeg's decode + scale + pad within a PSNR bound, bars black and the picture the right
way up; 30 and 15 pictures a second paced onto 25 must give 25 a second on the grid.
Audio: 16-bit PCM at the output's rate passes byte for byte; FLAC at 48 kHz mono resampled to
44.1 kHz stereo must match FFmpeg's decode + aresample within an SNR bound.
The system's colour converter behind the video filter must give FFmpeg's RGB32 within 2.
"""
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
sys.path.insert(0, HERE)
import zctest  # noqa: E402
from test_standin_sources import ffmpeg, psnr, run_probe, yv12_to_i420  # noqa: E402


def yv12_file_to_i420(src, dst, w, h):
    size = w * h * 3 // 2
    data = open(src, "rb").read()
    with open(dst, "wb") as out:
        for at in range(0, len(data) - size + 1, size):
            out.write(yv12_to_i420(data[at:at + size], w, h))


def snr_db(ours, want):
    a, b = array.array("h", ours), array.array("h", want)
    n = min(len(a), len(b))
    signal = sum(x * x for x in b[:n]) or 1
    noise = sum((x - y) * (x - y) for x, y in zip(a[:n], b[:n])) or 1
    return 10 * math.log10(signal / noise)


def main():
    checks = zctest.Checks()
    tmp = tempfile.mkdtemp(prefix="zc-filters-")
    try:
        src = os.path.join(tmp, "vga.avi")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=2", "-c:v", "mpeg4", "-q:v", "2", src)

        for w, h in [(400, 300), (400, 224)]:
            def fits(w=w, h=h):
                out = os.path.join(tmp, f"fit{w}x{h}.yv12")
                done, samples, lines = run_probe("avi", src, "--video", out, "--size", f"{w}x{h}", "--aspect", "4",
                                                 "--init", "1")
                assert done == "0x00000000", " | ".join(lines[-6:])
                assert len(samples["video"]) == 50, f"{len(samples['video'])} pictures"
                ours = os.path.join(tmp, f"fit{w}x{h}.yuv")
                yv12_file_to_i420(out, ours, w, h)
                want = os.path.join(tmp, f"want{w}x{h}.yuv")
                ffmpeg("-i", src, "-vf", f"scale={w}:{h}:force_original_aspect_ratio=decrease:force_divisible_by=2,"
                       f"pad={w}:{h}:(ow-iw)/2:(oh-ih)/2:black", "-pix_fmt", "yuv420p", "-f", "rawvideo", want)
                value = psnr(ours, want, f"{w}x{h}")
                # Two bicubic scalers differ at the test pattern's sharp edges; a picture moved by
                # two pixels or upside down falls far below this.
                assert value > 25, f"PSNR {value:.1f} dB against FFmpeg's scale and pad"
                if w * 3 != h * 4:
                    # The bars of the first picture: black luma down the left and right edges.
                    first = open(ours, "rb").read()[:w * h]
                    edges = [first[row * w + col] for row in range(h) for col in (0, 1, w - 2, w - 1)]
                    assert set(edges) == {16}, f"bars not black: {sorted(set(edges))[:6]}"

            checks.case(f"640x480 fitted into {w}x{h} as FFmpeg scales and pads it", fits)

        def converts():
            path = os.path.join(tmp, "small.avi")
            w, h = 320, 240
            ffmpeg("-f", "lavfi", "-i", f"testsrc=size={w}x{h}:rate=25:duration=1", "-c:v", "mpeg4", path)
            out = os.path.join(tmp, "converted.rgb32")
            done, samples, lines = run_probe("avi", path, "--video", out, "--convert", "1")
            assert done == "0x00000000", " | ".join(lines[-6:])
            ours = open(out, "rb").read()
            want = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-pix_fmt", "bgra", "-f", "rawvideo", "-"],
                                  capture_output=True, check=True).stdout
            assert len(ours) == len(want), f"{len(ours)} bytes, FFmpeg {len(want)}"
            row, size = w * 4, w * h * 4
            worst = 0
            for at in range(0, len(want), size):
                for y in range(h):
                    # Our RGB32 rows are bottom-up, as a DIB keeps them.
                    a = ours[at + (h - 1 - y) * row:at + (h - y) * row]
                    b = want[at + y * row:at + (y + 1) * row]
                    worst = max(worst, max(abs(a[i] - b[i]) for i in range(0, row) if i % 4 != 3))
            assert worst <= 2, f"differs from FFmpeg's RGB32 by up to {worst}"

        checks.case("the colour converter's RGB32 within 2 of FFmpeg's", converts)

        def snapshots():
            prefix = os.path.join(tmp, "snaps", "Thumb")
            os.makedirs(os.path.dirname(prefix))
            done, _, lines = run_probe("avi", src, "--size", "400x300", "--aspect", "4",
                                       "--snapshot", zctest.windows_path(prefix))
            assert done == "0x00000000", " | ".join(lines[-6:])
            results = [line.split()[1] for line in lines if line.startswith("snapshot ")]
            assert results == ["0x80004005", "0x00000000", "0x00000000"], f"SaveSnapshot gave {results}"
            names = sorted(os.listdir(os.path.dirname(prefix)))
            assert len(names) == 2 and all(n.startswith("Thumb") and n.endswith(".jpg") for n in names), names
            for name in names:
                size = subprocess.run(["identify", "-format", "%w %h %m", os.path.join(tmp, "snaps", name)],
                                      capture_output=True, text=True, check=True).stdout.split()
                assert size == ["128", "96", "JPEG"], f"{name}: {size}"

        checks.case("snapshots: none before a picture, then 128 wide JPEGs under distinct names", snapshots)

        for rate in (30, 15):
            def paces(rate=rate):
                path = os.path.join(tmp, f"r{rate}.avi")
                ffmpeg("-f", "lavfi", "-i", f"testsrc=size=320x240:rate={rate}:duration=2", "-c:v", "mpeg4", path)
                done, samples, lines = run_probe("avi", path, "--fps", "25")
                assert done == "0x00000000", " | ".join(lines[-6:])
                starts = [s for s, _, _ in samples["video"]]
                assert len(starts) == 50, f"{len(starts)} pictures for 2 s at 25 a second"
                assert starts == [k * 400000 for k in range(50)], "not on the 25-a-second grid"

            checks.case(f"{rate} pictures a second paced onto 25", paces)

        def unity():
            path = os.path.join(tmp, "pcm.avi")
            ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2",
                   "-c:a", "pcm_s16le", path)
            out = os.path.join(tmp, "pcm.raw")
            done, _, lines = run_probe("avi", path, "--audio", out, "--init", "1")
            assert done == "0x00000000", " | ".join(lines[-6:])
            want = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"], capture_output=True,
                                  check=True).stdout
            assert open(out, "rb").read() == want, "16-bit PCM at its own rate did not pass unchanged"

        checks.case("16-bit PCM at the output's format passes byte for byte", unity)

        def resamples():
            path = os.path.join(tmp, "flac.mkv")
            ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "1",
                   "-c:a", "flac", path)
            out = os.path.join(tmp, "flac.raw")
            done, samples, lines = run_probe("mkv", path, "--audio", out, "--rate", "44100", "--channels", "2")
            assert done == "0x00000000", " | ".join(lines[-6:])
            want = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-af", "aresample=44100", "-ac", "2",
                                   "-f", "s16le", "-"], capture_output=True, check=True).stdout
            ours = open(out, "rb").read()
            assert abs(len(ours) - len(want)) <= 4 * 64, f"{len(ours)} bytes, FFmpeg {len(want)}"
            value = snr_db(ours, want)
            assert value > 40, f"SNR {value:.1f} dB against FFmpeg's aresample"

        checks.case("FLAC 48 kHz mono resampled to 44.1 kHz stereo as FFmpeg resamples it", resamples)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
