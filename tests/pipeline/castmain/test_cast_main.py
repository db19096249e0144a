#!/usr/bin/env python3
"""The cast engine window, end to end under Wine on Xvfb.

Runs cast_main_tests.exe (the window in-process), then whole broadcasts through cast_probe.exe:
the probe's pattern window with the fake line-in pushed to the cast sink, served over GET to curl
and recorded; AVI files made by ffmpeg recorded whole or in part; the fake camera and line-in
served over GET; a recording started mid-cast; a record-only stop. What came out is checked with
oggz-validate, ffprobe and ffmpeg (picture colours, the tone's volume).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "servers"))
import cast_driver  # noqa: E402
import cast_sink  # noqa: E402
import test_pipeline_outputs as outputs  # noqa: E402
import zctest  # noqa: E402

W, H = 400, 300
LINE_IN = "ZevCast Fake Line In"
CAMERA = "ZevCast Fake Camera"
CLIP_SECONDS, CLIP_FPS = 6, 25
S_OK, E_FAIL = 0, 0x80004005


def ffmpeg(*args, timeout=120):
    return subprocess.run(["ffmpeg", "-v", "error", "-y", *args], capture_output=True, text=True, timeout=timeout,
                          check=True)


def streams(path):
    info = zctest.ffprobe("-show_streams", "-show_format", path)
    return {s["codec_type"]: s for s in info["streams"]}, info["format"]


def check_cast_stream(path, audio=True):
    """A broadcast's stream: each logical stream valid as the start of one, XVID at the settings' size."""
    outputs.validate(path, prefix=True)
    found, fmt = streams(path)
    video = found.get("video")
    assert video and video["codec_name"] == "mpeg4" and video["codec_tag_string"].upper() == "XVID", found
    assert (video["width"], video["height"]) == (W, H), (video["width"], video["height"])
    if audio:
        assert found.get("audio", {}).get("codec_name") == "vorbis", found
    return found, fmt


def check_recording(path, audio=True):
    found, fmt = check_cast_stream(path, audio)
    start = float(fmt.get("start_time", 0))
    assert abs(start) <= 0.05, f"the recording starts at {start}"
    return found, fmt


def colour_runs(path, fps=4):
    """The pattern colour indexes of the picture's centre, sampled fps times a second, runs joined."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf",
                          f"fps={fps},crop=iw/4:ih/4,scale=1:1:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24",
                          "-"], capture_output=True, timeout=120, check=True).stdout
    runs = []
    for at in range(0, len(raw) - 2, 3):
        index = cast_driver.nearest_colour(tuple(raw[at:at + 3]))
        if index is not None and (not runs or runs[-1] != index):
            runs.append(index)
    return runs


def check_colours_in_order(path):
    """The pattern's colours come in their order. A screen capture starved of the processor for
    more than the pattern's second may miss one colour whole (seen on two busy cores): one colour
    skipped is a gap, not disorder; a step back (five forward) or a longer gap fails."""
    runs = colour_runs(path)
    assert len(runs) >= 3, f"pattern colours seen: {runs}"
    for a, b in zip(runs, runs[1:]):
        assert (b - a) % len(cast_driver.COLOURS) in (1, 2), f"colours out of order: {runs}"


def mean_volume(path):
    out = subprocess.run(["ffmpeg", "-i", path, "-vn", "-af", "volumedetect", "-f", "null", "-"],
                         capture_output=True, text=True, timeout=120).stderr
    for line in out.splitlines():
        if "mean_volume:" in line:
            return float(line.split("mean_volume:")[1].split()[0])
    raise AssertionError("no volume in: " + out[-400:])


def frames_and_end(path):
    end, frames = zctest.stream_end(path, "v:0")
    return frames, end


class Cast:
    """One probe run with the test's settings."""

    def __init__(self):
        self.probe = cast_driver.Probe(zctest.wine_command() + [zctest.program("cast_probe.exe")])
        self.probe.expect("READY", 120)
        for name, value in (("width", W), ("height", H), ("keyint", 1)):
            assert self.probe.call(f"set {name} {value}") == S_OK

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.probe.finish()

    def call(self, command, timeout=120):
        return self.probe.call(command, timeout)

    def wait(self, seconds):
        assert self.call(f"wait {int(seconds * 1000)}", timeout=seconds + 60) == S_OK

    def start(self, flags, url="", cookie="", record="", port=0):
        code = self.call(f"start {flags}|{port}|10|{url}|{cookie}|{zctest.windows_path(record) if record else ''}")
        # The probe says the port before the result.
        ports = self.probe.saw(r"PORT \d+")
        get_port = int(ports[-1].split()[1]) if code == S_OK and flags & 1 else None
        return code, get_port

    def stop(self):
        self.probe.send("stop")
        at = float(self.probe.expect(r"STOPPING ([0-9.]+)", 60).group(1))
        code = int(self.probe.expect(r"RESULT stop (0x[0-9A-F]{8})", 60).group(1), 16)
        assert code == S_OK, hex(code)
        return at


def fetch(port, path, seconds):
    """curl on the GET stream for a while; what it wrote."""
    subprocess.run(["curl", "-s", "-N", "--max-time", str(seconds), "-o", path, f"http://127.0.0.1:{port}/"],
                   timeout=seconds + 30)
    assert os.path.exists(path) and os.path.getsize(path) > 0, "curl got nothing"


def case_pattern_cast(tmp):
    recording = os.path.join(tmp, "pattern.ogm")
    with cast_sink.Sink(lifetime=180) as sink, Cast() as cast:
        assert cast.call("pattern 0|0|400|300") == S_OK
        assert cast.call(f"source pattern {LINE_IN}") == S_OK
        code, port = cast.start(7, f"http://127.0.0.1:{sink.port}/CAST", ";CastID=4711", recording)
        assert code == S_OK, hex(code)
        cast.probe.expect(r"POST 0 -?\d+", 60)
        cast.wait(2)
        fetch(port, os.path.join(tmp, "get.ogg"), 4)
        cast.wait(2)
        cast.stop()
        cast.probe.expect(r"POST 3 -?\d+", 60)
        assert sink.wait(30), "the push did not end"
        posts = [int(line.split()[1]) for line in cast.probe.saw(r"POST \d+ -?\d+")]
        assert posts == [0, 3], f"POST states {posts}"

    assert not sink.problems and sink.error is None, (sink.problems, sink.error)
    assert sink.cast_id == "4711", sink.cast_id
    assert sink.ended, "no END at the end of the push"
    body = sink.stream
    assert sink.header_len and sink.header_len < len(body), sink.header_len
    # The header length is the stream header's: the first data page follows it.
    header_pages = outputs.ogg_pages(body[:sink.header_len])
    assert header_pages and all(granule <= 0 for _, granule, _ in header_pages), header_pages[:4]
    pushed = os.path.join(tmp, "pushed.ogg")
    with open(pushed, "wb") as f:
        f.write(body)
    check_cast_stream(pushed)
    check_cast_stream(os.path.join(tmp, "get.ogg"))
    assert frames_and_end(os.path.join(tmp, "get.ogg"))[0] > 10
    check_recording(recording)
    check_colours_in_order(recording)
    check_colours_in_order(pushed)


def thumbnails(path):
    """Every frame as 8 x 8 grey levels."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", "scale=8:8,format=gray", "-f", "rawvideo", "-"],
                         capture_output=True, timeout=120, check=True).stdout
    return [raw[i:i + 64] for i in range(0, len(raw) - 63, 64)]


def source_frame(clip_frames, frame):
    """The index of the clip's frame that looks most like the frame (the clip's picture changes every frame)."""
    return min(range(len(clip_frames)), key=lambda i: sum(abs(a - b) for a, b in zip(clip_frames[i], frame)))


def recorded_span(clip, recording):
    """The clip frames the recording starts and ends with."""
    clip_frames, got = thumbnails(clip), thumbnails(recording)
    assert got, "no frames recorded"
    return source_frame(clip_frames, got[0]), source_frame(clip_frames, got[-1])


def make_clip(path, seconds=CLIP_SECONDS):
    ffmpeg("-f", "lavfi", "-i", f"testsrc=size=320x240:rate={CLIP_FPS}:duration={seconds}",
           "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={seconds}", "-ac", "2",
           "-c:v", "mpeg4", "-q:v", "3", "-g", str(CLIP_FPS), "-c:a", "pcm_s16le", path)


def record_file(tmp, name, clip, start=None, stop=None):
    """Records the clip (or its span) alone; the clip frames the recording starts and ends with."""
    recording = os.path.join(tmp, name)
    with Cast() as cast:
        span = f"|{start}|{stop}" if start is not None else ""
        assert cast.call(f"source file {zctest.windows_path(clip)}{span}") == S_OK
        code, _ = cast.start(4, record=recording)
        assert code == S_OK, hex(code)
        end = int(cast.probe.expect(r"CASTEND (0x[0-9A-F]{8})", 180).group(1), 16)
        assert end == S_OK, hex(end)
        cast.stop()
    check_recording(recording)
    frames, _ = frames_and_end(recording)
    first, last = recorded_span(clip, recording)
    # Every frame from the first on, without a gap.
    assert frames == last - first + 1, f"{frames} frames for clip frames {first}..{last}"
    return first, last




def case_file_whole(tmp):
    clip = os.path.join(tmp, "clip.avi")
    make_clip(clip)
    first, last = record_file(tmp, "whole.ogm", clip)
    assert last == CLIP_SECONDS * CLIP_FPS - 1, f"the recording ends at clip frame {last}"
    assert first == 0, f"the recording starts at clip frame {first}"


def case_file_span(tmp):
    clip = os.path.join(tmp, "clip.avi")
    first, last = record_file(tmp, "span.ogm", clip, 10_000_000, 40_000_000)
    # The span ends at its stop (within a frame) and starts from a key frame at or before its start.
    assert abs(last - 4 * CLIP_FPS) <= 1, f"a 1..4 s span ends at clip frame {last}"
    assert first <= CLIP_FPS, f"a 1..4 s span starts at clip frame {first}"


def case_file_equal_times(tmp):
    clip = os.path.join(tmp, "clip.avi")
    first, last = record_file(tmp, "equal.ogm", clip, 20_000_000, 20_000_000)
    assert last == CLIP_SECONDS * CLIP_FPS - 1 and first == 0, f"clip frames {first}..{last}: not the whole file"


def case_file_empty(tmp):
    empty = os.path.join(tmp, "empty.avi")
    open(empty, "wb").close()
    with Cast() as cast:
        assert cast.call(f"source file {zctest.windows_path(empty)}") == S_OK
        code, _ = cast.start(4, record=os.path.join(tmp, "never.ogm"))
        assert code == E_FAIL, hex(code)


def case_devices(tmp):
    with Cast() as cast:
        assert cast.call(f"source device {CAMERA}|{LINE_IN}") == S_OK
        code, port = cast.start(1)
        assert code == S_OK, hex(code)
        cast.wait(1)
        got = os.path.join(tmp, "devices.ogg")
        fetch(port, got, 5)
        cast.stop()
    outputs.validate(got, prefix=True)
    found, _ = streams(got)
    assert found.get("video", {}).get("codec_name") == "mpeg4" and found.get("audio", {}).get("codec_name") == "vorbis", found
    volume = mean_volume(got)
    assert volume > -40, f"mean volume {volume} dB"


def case_recording_mid_cast(tmp):
    recording = os.path.join(tmp, "mid.ogm")
    with Cast() as cast:
        assert cast.call("pattern 0|0|400|300") == S_OK
        assert cast.call(f"source pattern {LINE_IN}") == S_OK
        code, _ = cast.start(1)
        assert code == S_OK, hex(code)
        cast.wait(2)
        assert cast.call(f"record {zctest.windows_path(recording)}") == S_OK
        cast.wait(3)
        assert cast.call("stoprecord") == S_OK
        cast.stop()
    check_recording(recording)
    _, end = frames_and_end(recording)
    # It starts at the oldest key frame the buffer still holds, which may be from before the record
    # command (here the cast's first, 2 s before it), and lasts to the stop.
    assert 2.5 <= end <= 6.0, f"a 3 s recording lasts {end} s"


def case_record_only_stop_keeps_the_tail(tmp):
    # A long clip, stopped in the middle: the recording ends where the encoding was at the stop.
    clip = os.path.join(tmp, "long.avi")
    make_clip(clip, 20)
    recording = os.path.join(tmp, "tail.ogm")
    with Cast() as cast:
        assert cast.call(f"source file {zctest.windows_path(clip)}") == S_OK
        code, _ = cast.start(4, record=recording)
        assert code == S_OK, hex(code)
        cast.wait(5)
        encoded = cast.stop()
    check_recording(recording)
    _, last = recorded_span(clip, recording)
    assert abs(last / CLIP_FPS - encoded) <= 0.5, f"the recording ends at {last / CLIP_FPS} s, {encoded} s were encoded"


def video_packet_times(path):
    return [float(p["pts_time"]) for p in zctest.ffprobe("-select_streams", "v:0", "-show_packets", path)["packets"]]


CLOCK_BLOCK, CLOCK_BITS = 48, 16  # the probe's clock strip along the pattern's top edge


def frame_clocks(path, scale):
    """Per frame, the pattern's clock strip read as 16 bits (ms); `scale`: the picture's width over
    the screen region's."""
    width = round(CLOCK_BLOCK * CLOCK_BITS * scale)
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf",
                          f"crop={width}:{CLOCK_BLOCK}:0:0,scale={CLOCK_BITS}:1:flags=area,format=gray",
                          "-f", "rawvideo", "-"], capture_output=True, timeout=300, check=True).stdout
    return [sum((b > 127) << (CLOCK_BITS - 1 - i) for i, b in enumerate(out[at:at + CLOCK_BITS]))
            for at in range(0, len(out) - CLOCK_BITS + 1, CLOCK_BITS)]


class WriterCounts:
    def __init__(self, line):
        (self.received, self.gaps, self.copies, self.dropped, self.written, self.before_sound,
         self.left) = (int(v) for v in line.split()[1:])

    def balanced(self):
        """Every picture received was written, or is counted as why not."""
        return self.received - self.dropped + self.copies == self.written + self.before_sound + self.left

    def __repr__(self):
        return (f"received {self.received}, gaps {self.gaps}, copies {self.copies}, dropped {self.dropped}, "
                f"written {self.written}, before the sound {self.before_sound}, left {self.left}")


def case_720p_cast(tmp):
    """20 s of 1280x720 at 25 frames a second, recorded: 10 s of a still screen but for a clock strip
    (the time each picture was drawn), then 10 s of one whose every frame differs, with the clock.
    Three times the screen capture is held for 200 ms, so that it misses frames, and the test says
    how many. The video filter in front of the writer fills every period of its frame grid,
    repeating the last picture where the capture missed one: every period is in the recording once,
    so a picture lost after the filter leaves a gap in the recording's times; the writer's counts
    show that it wrote every picture it received (or why not), and the recording holds every one it
    wrote. The pictures come in the order they were taken: their clocks never go back."""
    fps = 25
    stalls = 3
    recording = os.path.join(tmp, "720p.ogm")
    with Cast() as cast:
        for name, value in (("width", 1280), ("height", 720), ("framerate", fps * 1000), ("framescale", 1000)):
            assert cast.call(f"set {name} {value}") == S_OK
        # The runner's desktop is 1024 wide, and Wine shows no window in a screen region that goes past
        # it: the region is scaled into the picture.
        assert cast.call(f"source screen 0|0|1024|720|{LINE_IN}") == S_OK
        assert cast.call(f"pattern 0|0|{CLOCK_BLOCK * CLOCK_BITS}|{CLOCK_BLOCK}|100000|clock") == S_OK
        began = time.monotonic()
        code, _ = cast.start(4, record=recording)
        assert code == S_OK, hex(code)
        cast.wait(10)
        assert cast.call("pattern 0|0|1024|720|40|clock") == S_OK
        cast.wait(2)
        for n in range(1, stalls + 1):
            assert cast.call("stall 200") == S_OK
            end = time.monotonic() + 30
            while len(cast.probe.saw(r"STALLED \d+")) < n:
                cast.probe.expect(r"STALLED \d+", max(0.1, end - time.monotonic()))
            cast.wait(1.5)
        encoded = cast.stop()
        ran = time.monotonic() - began
        cast.probe.send("frames")
        m = cast.probe.expect(r"FRAMES (-?\d+) (-?\d+)", 60)
        cast.probe.send("writer")
        written = WriterCounts(cast.probe.expect(r"WRITER( -?\d+){7}", 60).group(0))
    sent, dropped = int(m.group(1)), int(m.group(2))

    found, _ = streams(recording)
    video = found.get("video", {})
    assert (video.get("width"), video.get("height")) == (1280, 720), video
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", recording, "-f", "null", "-"], capture_output=True,
                             text=True, timeout=300)
    assert decoded.returncode == 0 and not decoded.stderr.strip(), decoded.stderr[-2000:]
    times = video_packet_times(recording)
    clocks = frame_clocks(recording, 1280 / 1024)
    # The strip may not have been drawn yet when the first frames were taken: they read 0.
    while clocks and clocks[0] == 0:
        clocks.pop(0)
    pictures = 1 + sum(1 for a, b in zip(clocks, clocks[1:]) if a != b)
    print(f"    1280x720, {encoded:.1f} s encoded in {ran:.1f} s: the source sent {sent} and dropped {dropped} "
          f"({stalls} holds of 200 ms); {len(times)} periods recorded, {pictures} pictures and "
          f"{len(times) - pictures} repeats of the one before; the video filter's repeats (periods the writer "
          f"received beyond the pictures sent; it paces on a fixed grid, so a jittered picture may give its "
          f"slot to the next) {written.received - sent}; the writer: {written}", flush=True)
    assert sent >= 0 and dropped >= 0, "the source's counts did not reach the probe"
    steps = [b - a for a, b in zip(times, times[1:])]
    assert all(abs(step - 1 / fps) < 0.002 for step in steps), \
        f"periods missing from the recording: {[round(s, 3) for s in steps if abs(s - 1 / fps) >= 0.002][:10]}"
    assert written.balanced() and written.dropped == 0 and written.gaps == 0, f"the writer lost pictures: {written}"
    assert len(times) == written.written, f"{len(times)} periods recorded, {written.written} written"
    backwards = [(i, a, b) for i, (a, b) in enumerate(zip(clocks, clocks[1:])) if (b - a) % 65536 > 32768]
    assert not backwards, f"pictures out of the order they were taken (index, clock, next): {backwards[:5]}"
    # Every period the source ran is sent or dropped, once. A starved writer encodes less than the
    # source ran, never more; the source cannot run longer than from the start to the stop.
    periods = encoded * fps
    assert periods - 2 * fps <= sent + dropped <= (ran + 2) * fps, (sent, dropped, periods, ran)
    # Every picture the recording shows is one the source sent, and each hold made it miss frames.
    assert pictures <= sent, f"{pictures} pictures recorded, {sent} sent"
    assert dropped >= stalls, f"{stalls} holds of the capture, {dropped} frames missed"


def run_in_process(checks):
    """cast_main_tests.exe, one process a test: a graph that hangs in Wine shows as that test's failure."""
    zctest.gtest_each(checks, "cast_main_tests.exe")


def main():
    # The probe speaks to loopback servers only: no proxy from the environment.
    env = zctest.loopback_env()
    os.environ.clear()
    os.environ.update(env)
    checks = zctest.Checks()
    if checks.wanted("inprocess"):
        run_in_process(checks)
    tmp = tempfile.mkdtemp(prefix="zc-cast-")
    try:
        cases = [
            ("the pattern pushed, served and recorded (flags 7)", case_pattern_cast),
            ("a file recorded whole ends the cast with S_OK", case_file_whole),
            ("a file's span is what is recorded", case_file_span),
            ("start equal to stop records the whole file", case_file_equal_times),
            ("an empty file fails the start", case_file_empty),
            ("camera and line-in served over GET, the tone audible", case_devices),
            ("a recording started mid-cast starts at 0", case_recording_mid_cast),
            ("a record-only stop keeps the tail", case_record_only_stop_keeps_the_tail),
            ("1280x720 for 20 s, still and busy, the capture held: every picture recorded in order", case_720p_cast),
        ]
        for name, case in cases:
            if checks.wanted(name):
                checks.case(name, lambda case=case: case(tmp))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
