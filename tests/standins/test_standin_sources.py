#!/usr/bin/env python3
"""The player's source filters into its video and audio filters, checked against FFmpeg.

Small files of every container the sources take are made here by Debian's ffmpeg, and one Ogg
recording by our own writer. Each goes through a graph of ZSF (or the splitter behind the system's
file source) -> ZVF / ZAF -> sinks; the pictures and sound that arrive must match what ffprobe
reads from the same file: as many pictures at the same times, as much sound with contiguous times.
A seek to 1 s with a stop at 1.5 s must start on the picture FFmpeg shows at 1 s and end half a second later.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

W, H, FPS, RATE = 320, 240, 25, 44100
SECONDS = 2


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True, timeout=120)


def make(path, video, audio, fmt=None, extra=(), seconds=SECONDS):
    args = ["-f", "lavfi", "-i", f"testsrc=size={W}x{H}:rate={FPS}:duration={seconds}",
            "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={RATE}:duration={seconds}",
            "-ac", "2", "-c:v", video, "-c:a", audio, *extra]
    if fmt:
        args += ["-f", fmt]
    ffmpeg(*args, path)


def probe_frames(path, stream, entry):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                          f"frame={entry}", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True, timeout=120).stdout
    return [v for v in (line.strip().strip(",") for line in out.splitlines()) if v and v != "N/A"]


def probe_start(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True).stdout.strip()
    return float(out) if out not in ("", "N/A") else 0.0


def run_probe(source, path, *options):
    where = zctest.windows_path(path) if path.startswith("/") else path
    r = zctest.wine_run(zctest.program("standin_graph_probe.exe"), source, where, *options,
                        timeout=180)
    lines = r.stdout.decode("utf-8", "replace").splitlines()
    if not lines:
        # Nothing printed: what the process and Wine said instead goes into the failure's message.
        lines = [f"exit {r.returncode}"] + r.stderr.decode("utf-8", "replace").splitlines()[-7:]
    samples = {"video": [], "audio": []}
    done = None
    for line in lines:
        parts = line.split()
        if parts and parts[0] in samples and len(parts) == 4:
            samples[parts[0]].append((int(parts[1]), int(parts[2]), int(parts[3])))
        elif parts and parts[0] == "done":
            done = parts[1]
    return done, samples, lines


def psnr(a, b, size):
    """FFmpeg's own PSNR of two raw YUV 4:2:0 pictures."""
    r = subprocess.run(["ffmpeg", "-v", "info", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", a,
                        "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", b,
                        "-lavfi", "psnr", "-f", "null", "-"], capture_output=True, text=True, timeout=120)
    for line in r.stderr.splitlines():
        if "average:" in line:
            value = line.split("average:")[1].split()[0]
            return 100.0 if value == "inf" else float(value)
    raise RuntimeError("no PSNR from ffmpeg: " + r.stderr[-300:])


def yv12_to_i420(data, w, h):
    y, c = w * h, (w // 2) * (h // 2)
    return data[:y] + data[y + c:y + 2 * c] + data[y:y + c]


def main():
    checks = zctest.Checks()
    tmp = tempfile.mkdtemp(prefix="zc-sources-")
    try:
        files = {}

        def fixture(name, video, audio, fmt=None, extra=()):
            path = os.path.join(tmp, name)
            make(path, video, audio, fmt, extra)
            files[name] = path
            return path

        # One encoding thread: the file is then the same on every machine. Cut before its index,
        # its estimated duration falls on the last picture's start.
        avi = fixture("mpeg4.avi", "mpeg4", "libmp3lame", extra=("-q:v", "4", "-threads", "1"))
        fixture("wmv.asf", "wmv2", "wmav2")
        fixture("theora.ogg", "libtheora", "libvorbis")
        fixture("h264.ts", "libx264", "aac", fmt="mpegts", extra=("-bf", "0"))
        fixture("h264.mkv", "libx264", "libvorbis", extra=("-bf", "0"))
        fixture("h264.mp4", "libx264", "aac", extra=("-bf", "0"))
        fixture("mpeg2.mpg", "mpeg2video", "mp2", fmt="vob", extra=("-q:v", "4"))
        # What the studio records: XVID and Vorbis from our own Ogg writer.
        ogm = os.path.join(tmp, "writer.ogm")
        r = zctest.wine_run(zctest.program("zwriter_ogm_probe.exe"), SECONDS, W, H, "yuy2", zctest.windows_path(ogm),
                            timeout=120)
        assert r.returncode == 0, "the writer did not record: " + r.stdout.decode("utf-8", "replace")[-300:]
        # An AVI cut before its index, as a recording that was never closed leaves it.
        cut = os.path.join(tmp, "cut.avi")
        data = open(avi, "rb").read()
        open(cut, "wb").write(data[:data.rfind(b"idx1")])
        korean = os.path.join(tmp, "방송 녹화.avi")
        shutil.copy(avi, korean)

        # source class, file, expected pictures from (the file itself, unless cut)
        cases = [
            ("avi", avi, avi), ("avi", cut, avi), ("asf", files["wmv.asf"], None),
            ("ogg", files["theora.ogg"], None),
            ("mpeg", files["h264.ts"], None), ("mkv", files["h264.mkv"], None),
            ("mp4", files["h264.mp4"], None), ("mpeg", files["mpeg2.mpg"], None), ("ogg", ogm, None),
            ("avi", korean, avi),
            ("splitter", files["h264.mkv"], None), ("splitter", avi, None),
        ]
        for source, path, reference in cases:
            reference = reference or path

            def play(source=source, path=path, reference=reference):
                done, samples, lines = run_probe(source, path)
                assert done == "0x00000000", "probe: " + " | ".join(lines[-8:])
                start = probe_start(reference)
                expected = sorted(float(t) - start for t in probe_frames(reference, "v:0", "best_effort_timestamp_time"))
                ours = [s / 1e7 for s, _, _ in samples["video"]]
                assert len(ours) == len(expected), f"{len(ours)} pictures, ffprobe {len(expected)}"
                worst = max(abs(a - b) for a, b in zip(ours, expected))
                assert worst < 0.002, f"picture times differ by {worst:.4f} s"
                audio = samples["audio"]
                assert audio, "no sound"
                first_sound = float(probe_frames(reference, "a:0", "best_effort_timestamp_time")[0]) - start
                assert abs(audio[0][0] / 1e7 - max(0.0, first_sound)) < 0.03, f"sound starts at {audio[0][0]}"
                gaps = [b[0] - a[1] for a, b in zip(audio, audio[1:])]
                assert all(g == 0 for g in gaps), f"sound times not contiguous: {sorted(set(gaps))[:5]}"
                ours_samples = sum(n for _, _, n in audio) // 4
                want = sum(int(n) for n in probe_frames(reference, "a:0", "nb_samples"))
                assert abs(ours_samples - want) <= 2112, f"{ours_samples} sound frames, ffprobe {want}"

            checks.case(f"{source} {os.path.basename(path)}: pictures and sound as ffprobe reads them", play)

        for source, path in [("avi", avi), ("mkv", files["h264.mkv"]), ("ogg", files["theora.ogg"])]:
            def seek(source=source, path=path):
                out = os.path.join(tmp, f"seek-{source}.yv12")
                done, samples, lines = run_probe(source, path, "--video", out, "--seek", "1000", "--stop", "1500")
                assert done == "0x00000000", "probe: " + " | ".join(lines[-8:])
                video = samples["video"]
                assert video and 0 <= video[0][0] < 400000, f"first picture at {video[0][0] if video else None}"
                assert 12 <= len(video) <= 13, f"{len(video)} pictures in half a second"
                assert samples["audio"] and samples["audio"][0][0] == 0
                audio_end = samples["audio"][-1][1]
                assert abs(audio_end - 5000000) < 300000, f"sound ends at {audio_end}"
                size = W * H * 3 // 2
                first = os.path.join(tmp, f"seek-{source}-first.yuv")
                open(first, "wb").write(yv12_to_i420(open(out, "rb").read()[:size], W, H))
                want = os.path.join(tmp, f"seek-{source}-want.yuv")
                ffmpeg("-i", path, "-ss", "1", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", want)
                value = psnr(first, want, f"{W}x{H}")
                assert value > 30, f"first picture after the seek is not FFmpeg's at 1 s (PSNR {value:.1f})"

            checks.case(f"{source}: seek to 1 s, stop at 1.5 s", seek)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
