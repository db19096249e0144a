"""The writer's format core against outside tools.

Pixel conversion against ffmpeg's swscale (BT.601, studio range), key-frame detection on bitstreams
that ffmpeg encodes, and Ogg/OGM files checked with oggz-validate, ogginfo, ffprobe and ffmpeg.
The Windows side is zwriter_probe.exe under Wine; inputs are made here with ffmpeg.
"""
import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from zctest import Checks  # noqa: E402

WINE_RUN = os.environ["ZC_WINE_RUN"]
PROBE = os.path.join(os.environ["ZC_BIN_DIR"], "zwriter_probe.exe")
W, H = 320, 240
PLAIN, MMX = "0x80000000", "0x80000003"  # forced routine selections

checks = Checks()
check = checks.check


def win(path):
    return "Z:" + path.replace("/", "\\")


def probe(*args):
    return subprocess.run([WINE_RUN, PROBE, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=120)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True, stdin=subprocess.DEVNULL)


def ffprobe_json(*args):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json", *args], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def diff(a, b):
    d = [abs(x - y) for x, y in zip(a, b)]
    return max(d), sum(d) / len(d)


# ---- pixel conversion ---------------------------------------------------------------------------

def smooth_picture(path):
    """A fixed picture of soft colour waves (RGB24, top-down): steep enough to show a wrong
    coefficient or a turned row, smooth enough that 4:2:0 chroma is no worse than rounding."""
    out = bytearray()
    for y in range(H):
        for x in range(W):
            for k, (fx, fy) in enumerate(((41.0, 67.0), (59.0, 37.0), (29.0, 83.0))):
                out.append(int(128 + 110 * math.sin(x / fx + y / fy + k)))
    open(path, "wb").write(out)


def pixel_tests(tmp):
    img = os.path.join(tmp, "img.rgb")
    smooth_picture(img)
    sws = "area+accurate_rnd"
    ny, nc = W * H, W * H // 4

    # Input formats: our code (RGB turned, as ffmpeg's raw frames are top-down), ffmpeg's name,
    # and the stated error (max Y, max chroma, mean chroma) per routine selection.
    inputs = [
        (0x80000064, "bgr24", {PLAIN: (1, 1, 1), MMX: (1, 1, 1)}),
        (0x800003E8, "bgr0", {PLAIN: (1, 1, 1), MMX: (1, 1, 1)}),
        (0x8000000B, "rgb565le", {PLAIN: (2, 2, 1.0), MMX: (2, 2, 1.0)}),
        (0x8000000A, "rgb555le", {PLAIN: (2, 2, 1.0), MMX: (2, 2, 1.0)}),
        # Packed 4:2:2: the plain routine takes the pair's second row of chroma, the vector one
        # their mean, which is what swscale computes too.
        (2, "yuyv422", {PLAIN: (0, 3, 0.5), MMX: (0, 1, 1)}),
        (3, "uyvy422", {PLAIN: (0, 3, 0.5), MMX: (0, 1, 1)}),
        (5, "yvyu422", {PLAIN: (0, 3, 0.5), MMX: (0, 1, 1)}),
        (4, "yuv420p", {PLAIN: (0, 0, 0), MMX: (0, 0, 0)}),
    ]
    ref = os.path.join(tmp, "ref.yuv")
    ours = os.path.join(tmp, "ours.yuv")
    for code, fmt, limits in inputs:
        src = os.path.join(tmp, "in." + fmt)
        ffmpeg("-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{W}x{H}", "-i", img,
               "-pix_fmt", fmt, "-f", "rawvideo", src)
        ffmpeg("-f", "rawvideo", "-pix_fmt", fmt, "-s", f"{W}x{H}", "-i", src, "-vf",
               f"scale=out_color_matrix=bt601:out_range=tv:flags={sws}", "-pix_fmt", "yuv420p",
               "-f", "rawvideo", ref)
        b = open(ref, "rb").read()
        for path, (ymax, cmax, cmean) in limits.items():
            r = probe("convert-in", hex(code), str(W), str(H), win(src), win(ours), path)
            if not check(f"convert {fmt} to planes ({path}) runs", r.returncode == 0, r.stderr):
                continue
            a = open(ours, "rb").read()
            y, u, v = diff(a[:ny], b[:ny]), diff(a[ny:ny + nc], b[ny:ny + nc]), diff(a[ny + nc:], b[ny + nc:])
            check(f"{fmt} to planes ({path}) matches swscale: Y max {y[0]}, chroma max "
                  f"{max(u[0], v[0])} mean {max(u[1], v[1]):.2f}",
                  y[0] <= ymax and max(u[0], v[0]) <= cmax and max(u[1], v[1]) <= cmean)

    # Without the turn flag an RGB frame is read bottom-up: the planes are the picture upside down.
    ffmpeg("-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{W}x{H}", "-i", img, "-vf",
           f"vflip,scale=out_color_matrix=bt601:out_range=tv:flags={sws}", "-pix_fmt", "yuv420p",
           "-f", "rawvideo", ref)
    r = probe("convert-in", "100", str(W), str(H), win(os.path.join(tmp, "in.bgr24")), win(ours), PLAIN)
    a, b = open(ours, "rb").read(), open(ref, "rb").read()
    check("RGB24 without the flag is the picture upside down", r.returncode == 0 and diff(a, b)[0] <= 1)

    # Output formats from planes that swscale made; swscale interpolates chroma, we repeat it.
    planes = os.path.join(tmp, "planes.yuv")
    ffmpeg("-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{W}x{H}", "-i", img, "-vf",
           "scale=out_color_matrix=bt601:out_range=tv", "-pix_fmt", "yuv420p", "-f", "rawvideo", planes)
    outputs = [  # code, ffmpeg name, stated (max, mean) per byte or component
        (0x80000064, "bgr24", (8, 1.2)),
        (0x800003E8, "bgr0", (8, 1.2)),
        (2, "yuyv422", (3, 0.3)),
        (3, "uyvy422", (3, 0.3)),
        (0x8000000B, "rgb565le", (24, 4.0)),  # dithered 5/6-bit components, compared in 8 bits
    ]
    out = os.path.join(tmp, "out.raw")
    refo = os.path.join(tmp, "refo.raw")
    for code, fmt, (vmax, vmean) in outputs:
        ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{W}x{H}", "-i", planes, "-vf",
               f"scale=in_color_matrix=bt601:in_range=tv:flags={sws}", "-pix_fmt", fmt,
               "-f", "rawvideo", refo)
        b = open(refo, "rb").read()
        for path in (PLAIN, MMX):
            r = probe("convert-out", hex(code), str(W), str(H), win(planes), win(out), path)
            if not check(f"planes to {fmt} ({path}) runs", r.returncode == 0, r.stderr):
                continue
            a = open(out, "rb").read()
            if fmt == "bgr0":
                a, b2 = bytes(a[i] for i in range(len(a)) if i % 4 != 3), bytes(b[i] for i in range(len(b)) if i % 4 != 3)
            elif fmt == "rgb565le":
                def comps(buf):
                    px = struct.unpack(f"<{len(buf) // 2}H", buf)
                    return [c for p in px for c in ((p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3)]
                a, b2 = comps(a), comps(b)
            else:
                b2 = b
            m = diff(a, b2)
            check(f"planes to {fmt} ({path}) matches swscale: max {m[0]} mean {m[1]:.2f}",
                  len(a) == len(b2) and m[0] <= vmax and m[1] <= vmean)


# ---- key frames -----------------------------------------------------------------------------

def avi_packets(path):
    """The video packets of a file, with ffmpeg's picture type of each (decoded)."""
    pk = ffprobe_json("-select_streams", "v:0", "-show_packets", "-show_data", path)["packets"]
    fr = ffprobe_json("-select_streams", "v:0", "-show_frames", "-show_entries",
                      "frame=pkt_pos,pict_type", path)["frames"]
    types = {int(f["pkt_pos"]): f["pict_type"] for f in fr}
    out = []
    for p in pk:
        data = b"".join(bytes.fromhex(line[10:49].replace(" ", ""))
                        for line in p["data"].splitlines() if line.strip())
        if data:
            out.append((data, types.get(int(p["pos"]), "?")))
    return out


def write_packets(path, packets):
    with open(path, "wb") as f:
        for d in packets:
            f.write(struct.pack("<I", len(d)) + d)


def strip_nals(data, drop):
    """Annex B access unit without the NAL units of the given types (4-byte start codes)."""
    units = [u for u in re.split(b"\x00\x00\x00\x01|\x00\x00\x01", data) if u]
    return b"".join(b"\x00\x00\x00\x01" + u for u in units if u[0] & 0x1F not in drop)


def keyframe_tests(tmp):
    avi = os.path.join(tmp, "k.avi")
    pk = os.path.join(tmp, "k.pk")
    x264 = ["-x264-params", "keyint=10:min-keyint=5:scenecut=0:b-adapt=0:open-gop=1"]
    cases = [  # encoder, FourCC, options, NAL types removed before detection
        ("mpeg4", "XVID", ["-bf", "2"], None),
        ("msmpeg4", "DIV3", [], None),
        ("msmpeg4v2", "MP42", [], None),
        ("wmv1", "WMV1", [], None),
        ("libx264", "H264", ["-bf", "2"] + x264, None),
        # Without SEI and parameter sets, open-GOP I frames start with a non-IDR slice: the
        # decision comes from its slice_type (P, B and I slices all occur).
        ("libx264", "H264", ["-bf", "2"] + x264, {6, 7, 8, 9}),
    ]
    for codec, fourcc, opts, drop in cases:
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "40",
               "-c:v", codec, "-g", "10", *opts, "-vtag", fourcc, "-f", "avi", avi)
        packets = avi_packets(avi)
        data = [strip_nals(d, drop) if drop else d for d, _ in packets]
        write_packets(pk, data)
        r = probe("keyframes", fourcc, win(pk))
        ours = "".join(r.stdout.split())
        want = "".join("1" if t == "I" else "0" for _, t in packets)
        kinds = "".join(sorted(set(t for _, t in packets)))
        check(f"key frames of {codec} as {fourcc}{' without headers' if drop else ''} "
              f"({len(packets)} frames, types {kinds})", r.returncode == 0 and ours == want,
              f"ours {ours} want {want}")


# ---- Ogg files ------------------------------------------------------------------------------

def monotonic_per_stream(path, streams):
    """Every stream's timestamps rise; packets the demuxer leaves without one (inside a page)
    are skipped, but every stream must have timed packets."""
    pk = ffprobe_json("-show_entries", "packet=stream_index,pts,dts", "-show_packets", path)["packets"]
    last = {}
    for p in pk:
        s, t = p["stream_index"], p.get("pts", p.get("dts"))
        if t is None:
            continue
        if s in last and t < last[s]:
            return False, f"stream {s}: {t} after {last[s]}"
        last[s] = t
    return len(last) == streams, f"{len(pk)} packets, timed streams {sorted(last)}"


def file_checks(name, path, streams, seconds, live=False):
    """streams: (codec_name, codec_tag_string or None) per stream, in order."""
    r = subprocess.run(["oggz-validate", path], capture_output=True, text=True)
    if live:
        # A live stream is never ended; nothing else may be reported.
        other = [l for l in r.stdout.splitlines() + r.stderr.splitlines()
                 if l.strip() and "missing *** eos" not in l and not l.endswith("Error:")]
        check(f"{name}: oggz-validate reports only the open ends", not other, "\n".join(other))
    else:
        check(f"{name}: oggz-validate", r.returncode == 0, r.stdout + r.stderr)
    r = subprocess.run(["ogginfo", path], capture_output=True, text=True)
    bad = [l for l in r.stdout.splitlines() if re.search(r"WARNING|ERROR|buggy", l, re.I)
           and not (live and ("sequence number gap" in l or "EOS not set" in l
                              or "discontinuity" in l))]
    check(f"{name}: ogginfo", (live or r.returncode == 0) and not bad, "\n".join(bad))
    info = ffprobe_json("-show_streams", "-show_format", path)
    got = [(s["codec_name"], s.get("codec_tag_string")) for s in info["streams"]]
    want_ok = len(got) == len(streams) and all(
        g[0] == w[0] and (w[1] is None or g[1] == w[1]) for g, w in zip(got, streams))
    check(f"{name}: ffprobe streams {got}", want_ok, f"want {streams}")
    duration = float(info["format"].get("duration", 0))
    check(f"{name}: duration {duration:.2f} s", abs(duration - seconds) <= 0.2, f"want {seconds}")
    ok, detail = monotonic_per_stream(path, len(streams))
    check(f"{name}: timestamps rise in every stream", ok, detail)
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
    check(f"{name}: ffmpeg decodes without a message", r.returncode == 0 and not r.stderr.strip(),
          r.stderr[-500:])


def pcm_samples(path, stream):
    """Samples per channel that ffmpeg decodes from an audio stream (it trims by the last granule)."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", f"0:a:{stream}", "-ac", "1",
                        "-f", "s16le", "-"], capture_output=True, stdin=subprocess.DEVNULL)
    return len(r.stdout) // 2


def mux_tests(tmp):
    seconds = 2.4
    avi = os.path.join(tmp, "v.avi")
    m4v, h264 = os.path.join(tmp, "m4v.pk"), os.path.join(tmp, "h264.pk")
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "60", "-c:v", "mpeg4",
           "-g", "25", "-bf", "0", "-vtag", "XVID", "-f", "avi", avi)
    write_packets(m4v, [d for d, _ in avi_packets(avi)])
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "60", "-c:v", "libx264",
           "-g", "25", "-bf", "0", "-vtag", "H264", "-f", "avi", avi)
    write_packets(h264, [d for d, _ in avi_packets(avi)])

    video = ["--video", win(m4v), "--fourcc", "XVID", "--rate", "25/1", "--size", "176x144"]
    cases = [  # name, tool options, streams ffprobe must show
        ("XVID + PCM", video + ["--pcm", "44100:2:16"],
         [("mpeg4", "XVID"), ("pcm_s16le", None)]),
        ("XVID + Vorbis", video + ["--vorbis", "44100:2:128"],
         [("mpeg4", "XVID"), ("vorbis", None)]),
        ("H264 + PCM mono", ["--video", win(h264), "--fourcc", "H264", "--rate", "25/1",
                             "--size", "176x144", "--pcm", "22050:1:16"],
         [("h264", "H264"), ("pcm_s16le", None)]),
        ("Vorbis alone, quality mode", ["--vorbis", "48000:1:0"], [("vorbis", None)]),
    ]
    for i, (name, opts, streams) in enumerate(cases):
        path = os.path.join(tmp, f"mux{i}.ogm")
        r = probe("mux", win(path), "--seconds", str(seconds), *opts)
        if not check(f"{name}: written", r.returncode == 0, r.stdout + r.stderr):
            continue
        file_checks(name, path, streams, seconds)
        if "--vorbis" in opts:
            rate = int(opts[opts.index("--vorbis") + 1].split(":")[0])
            n = pcm_samples(path, 0)
            # The drained encoder and end-based granules: every sample fed, no more, no less.
            check(f"{name}: decodes to exactly the {int(seconds * rate)} samples fed",
                  n == int(seconds * rate), f"got {n}")

    # A broadcast restarted into the same buffer continues its streams.
    path = os.path.join(tmp, "continued.ogm")
    r = probe("continue", win(path), "--seconds", str(seconds), *video, "--vorbis", "44100:2:128")
    if check("continued run: written", r.returncode == 0, r.stdout + r.stderr):
        serials = re.findall(r"serial (\d+) (\d+)", r.stdout)[:2]
        check("continued run keeps the serial numbers",
              len(serials) == 2 and all(a == b and a != "0" for a, b in serials), r.stdout)
        check("continued run: the buffer discarded no page", "discarded 0" in r.stdout, r.stdout)
        check("continued run starts 0.1 s after the first", "run 2 offset 25000000" in r.stdout,
              r.stdout)
        file_checks("continued run", path, [("mpeg4", "XVID"), ("vorbis", None)],
                    2 * seconds + 0.1, live=True)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for group in (pixel_tests, keyframe_tests, mux_tests):
            try:
                group(tmp)
            except Exception as e:  # a tool that fails counts as a failed check, not a crash
                check(f"{group.__name__} ran", False, repr(e))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
