#!/usr/bin/env python3
"""Whole casts through the studio engine under Wine on Xvfb: cast_driver.exe on the real cast engine
window, the session server in auto mode naming the cast sink as the source server.

A file made by ffmpeg is cast to the end: the engine passes states 4 to 12 and casts; the sink
gets the Cookie "HeaderLen=N;CastID=<id>" and a stream that oggz-validate (each stream ended), ffprobe
(MPEG-4 tagged XVID, Vorbis, the cast's size) and ffmpeg (without a message) take, interleaved within
a second; a recording (checked likewise), SetCastInfo and Ping go on meanwhile; the plug-in
filter is in the graph; three snapshots leave the newest, a JPEG that identify reads and that the
thumbnail sink receives whole; the file's end gives error 5; the stop sends "END " and
StopCast. The screen is cast too, a sink that drops the push gives error 3, and the overlays land
on the stand-in video filter's call record during a preview.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, ffprobe, file_bytes, program, run_cases, windows_path  # noqa: E402
import ogg_interleave  # noqa: E402
import players  # noqa: E402
import test_pipeline_outputs as outputs  # noqa: E402
from test_engine_studio import Driver, heard  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import cast_sink  # noqa: E402
import session_server  # noqa: E402
import thumb_sink  # noqa: E402

EXE = program("cast_driver.exe")
W, H = 160, 120
CAST_ID = "4711"
SMART_TEE = "{CC58E280-8AA1-11D1-B3F1-00AA003761C5}"
NO_CLASS = "{0BADC0DE-0000-4000-8000-000000000001}"
INFO = [("width", W), ("height", H), ("rate", 15000), ("scale", 1000), ("bps", 200000), ("codec", 0x44495658),
        ("channels", 2), ("srate", 44100), ("qual", 3), ("name", "engine cast")]


def make_clip(path, seconds):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc=size=320x240:rate=15:duration={seconds}",
                    "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={seconds}", "-ac", "2",
                    "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", path],
                   capture_output=True, timeout=120, check=True)


def streams(path):
    info = ffprobe("-show_streams", path)
    return {s["codec_type"]: s for s in info["streams"]}


def check_stream(path, audio=True, ended=False):
    """ended: a whole cast, whose streams end with their end-of-stream pages; ffmpeg then decodes it
    without a message, and its streams' pages lie within a second of each other."""
    outputs.validate(path, prefix=not ended)
    found = streams(path)
    video = found.get("video")
    assert video and video["codec_name"] == "mpeg4" and video["codec_tag_string"].upper() == "XVID", found
    assert (video["width"], video["height"]) == (W, H), (video["width"], video["height"])
    if audio:
        assert found.get("audio", {}).get("codec_name") == "vorbis", found
    if ended:
        players.check_ffmpeg_silent(path)
        with open(path, "rb") as f:
            skew = ogg_interleave.measure(f.read())["skew"]
        print(f"{os.path.basename(path)}: skew between the streams {skew:.3f} s")
        assert skew < 1.0, skew


def check_sink(sink, folder, audio=True):
    assert not sink.problems and sink.error is None, (sink.problems, sink.error)
    assert sink.cast_id == CAST_ID, sink.cast_id
    assert sink.ended, "no END at the end of the push"
    assert sink.header_len and sink.header_len < len(sink.stream), sink.header_len
    pushed = os.path.join(folder, "pushed.ogg")
    with open(pushed, "wb") as f:
        f.write(sink.stream)
    check_stream(pushed, audio, ended=True)


class Session:
    """The session server naming the sink, and the driver's host argument for it."""

    def __init__(self, sink_port):
        self.server = session_server.Server(["--auto", "--source-port", str(sink_port), "--cast-id", CAST_ID,
                                             "--lifetime", "240"])
        self.host = f"127.0.0.1|{self.server.port}|member1|key1"

    def requests(self):
        self.server.stop()
        return [e["fields"][0] for e in self.server.requests() if e.get("fields")]


def start(driver, session, source):
    assert driver.call(f"source {source}") == 1
    for name, value in INFO:
        assert driver.call(f"info {name} {value}") == 1
    assert driver.call(f"cast {session.host}") == 1
    assert driver.call("until FINISH 5 13 0 0|90000", timeout=120) == 1, heard(driver.lines)
    states = [int(l.split()[1]) for l in heard(driver.lines) if l.startswith("STATE")]
    assert states[:7] == [4, 5, 6, 7, 8, 9, 10] and states[7:] in ([11], [11, 12]), states


def wait_until_newer_than(path, clock):
    """Waits until a file written now gets a later time than `path`: file times move in the
    kernel's ticks, and two snapshots within one tick would be of the same age."""
    deadline = time.monotonic() + 30
    while True:
        with open(clock, "ab"):
            pass
        os.utime(clock)
        if os.stat(clock).st_mtime_ns > os.stat(path).st_mtime_ns:
            return
        assert time.monotonic() < deadline, "the file clock stands still"
        time.sleep(0.002)


def wait_for_data(driver, read, streams, what, timeout=60):
    """Waits, the driver's window handling its messages meanwhile, until the Ogg data that read()
    gives holds a data page of `streams` streams."""
    deadline = time.monotonic() + timeout
    while len({p["serial"] for p in ogg_interleave.pages(read()) if p["granule"] > 0}) < streams:
        assert time.monotonic() < deadline, f"{what} holds no data page of {streams} streams after {timeout} s"
        driver.call("wait 100")


def stop(driver):
    driver.send("stop")
    driver.expect("RESULT stop 0", 60)
    assert driver.call("until FINISH 1 0 0 0|30000", timeout=60) == 1, heard(driver.lines)


def case_file_cast():
    with tempfile.TemporaryDirectory(prefix="zc-engine-cast-") as tmp:
        clip = os.path.join(tmp, "clip.avi")
        make_clip(clip, 8)
        recording = os.path.join(tmp, "recording.ogm")
        thumbs = os.path.join(tmp, "thumbs")
        with cast_sink.Sink(lifetime=200) as sink, thumb_sink.Sink(cookie=f"CastID={CAST_ID};", lifetime=200) as up:
            session = Session(sink.port)
            driver = Driver()
            try:
                for command in (f"plugin video|{SMART_TEE}", f"plugin audio|{SMART_TEE}", f"plugin video|{NO_CLASS}"):
                    assert driver.call(command) == 1
                assert driver.call("applyplugins") == 1, [l for l in driver.lines if l.startswith("PLUGIN")]
                assert driver.call(f"thumbfolder {windows_path(thumbs)}|Thumb") == 0
                driver.call(f"thumburl {up.url}")
                start(driver, session, f"file {windows_path(clip)}")
                assert driver.call(f"graphhas {SMART_TEE}") == 1, "the plug-in is not in the graph"
                # The video filter has a picture to save once the first frame passed it.
                deadline = time.monotonic() + 60
                while driver.call("capture") != 1:
                    assert time.monotonic() < deadline, "no snapshot"
                    driver.call("wait 50")
                # Each snapshot is newer than the last: the newest is kept, the older ones go.
                taken = []
                for _ in range(3):
                    if taken:
                        wait_until_newer_than(os.path.join(thumbs, taken[-1]), os.path.join(tmp, "clock"))
                        assert driver.call("capture") == 1, "no snapshot"
                    left = os.listdir(thumbs)
                    assert len(left) == 1 and left[0] not in taken, (left, taken)
                    taken += left
                assert left[0].startswith("Thumb") and left[0].endswith(".jpg"), left
                size = subprocess.run(["identify", "-format", "%m %w", os.path.join(thumbs, left[0])],
                                      capture_output=True, text=True, timeout=30).stdout
                assert size == "JPEG 128", size
                # The engine deletes its snapshots when it ends.
                with open(os.path.join(thumbs, left[0]), "rb") as f:
                    thumb = f.read()
                assert driver.call("upload") == 1 and driver.call("uploadwait 20000") == 1, "no upload"
                assert driver.call(f"record {windows_path(recording)}") == 1, "no recording"
                assert driver.call("setcastinfo") == 1, "SetCastInfo not sent"
                assert driver.call("until FINISH 256 13 0 0|10000") == 1, heard(driver.lines)
                assert driver.call("ping") == 1, "Ping not sent"
                wait_for_data(driver, lambda: file_bytes(recording), 2, "the recording")
                driver.call("stoprecord")
                driver.expect("ERROR 5", 60)
                stop(driver)
            finally:
                driver.finish()
            assert up.wait(1), "the thumbnail sink saw no upload end"
            requests = session.requests()
        upload = up.uploads[0]
        assert not upload["problems"] and upload["complete"], upload["problems"]
        assert upload["fields"] == {"THUMBNAIL": (left[0], thumb)}, "the upload is not the snapshot"
        assert requests == ["Auth", "StartCast", "SetCastInfo", "Ping", "StopCast"], requests
        check_sink(sink, tmp)
        check_stream(recording, ended=True)


def case_screen_cast():
    with tempfile.TemporaryDirectory(prefix="zc-engine-screen-") as tmp:
        with cast_sink.Sink(lifetime=120) as sink:
            session = Session(sink.port)
            driver = Driver()
            try:
                start(driver, session, f"screen 0|0|{W}|{H}")
                wait_for_data(driver, lambda: sink.stream, 1, "the push")
                stop(driver)
            finally:
                driver.finish()
            requests = session.requests()
        assert requests == ["Auth", "StartCast", "StopCast"], requests
        check_sink(sink, tmp, audio=False)


def case_dropping_sink():
    with cast_sink.Sink(mode="close:20000", lifetime=120) as sink:
        session = Session(sink.port)
        driver = Driver()
        try:
            start(driver, session, f"screen 0|0|{W}|{H}")
            driver.expect("ERROR 3", 60)
            assert driver.call("until STATE 0|30000", timeout=60) == 1
        finally:
            driver.finish()
        session.requests()


def case_overlays():
    with tempfile.TemporaryDirectory(prefix="zc-engine-overlay-") as tmp:
        clip = os.path.join(tmp, "clip.avi")
        make_clip(clip, 20)
        logo = windows_path(os.path.join(tmp, "logo.png"))
        driver = Driver()
        try:
            assert driver.call(f"source file {windows_path(clip)}") == 1
            for name, value in INFO:
                driver.call(f"info {name} {value}")
            assert driver.call("preview") == 1
            driver.call("wait 500")
            before = driver.call("calls")
            for degree in (30, 0, 100):
                driver.call(f"logo {logo}|{degree}")
                assert driver.call("applylogo 1") == 1
            assert driver.call("applylogo 0") == 1
            driver.call("logo |30")
            assert driver.call("applylogo 1") == 0
            driver.call("msgstyle 50|100")
            assert driver.call("msgtext hello") == 1
            driver.call("calls")
            stop(driver)
        finally:
            driver.finish()
    last = max(i for i, l in enumerate(driver.lines) if l.startswith("RESULT calls"))
    # The second record repeats the first one's lines, then the calls made since.
    calls = [l[5:] for l in driver.lines[:last] if l.startswith("CALL ")][2 * before:]
    logos = [c for c in calls if c.startswith("20 SetLogo")]
    alphas = [int(c.split()[-1]) for c in logos]
    assert alphas == [45874, 65535, 0, 65535], logos
    assert logos[0].startswith(f"20 SetLogo 0 {logo}  95 0 5 5 -1 2147483647 0"), logos[0]
    assert re.fullmatch(r"20 SetLogo 0\s+0 0 0 0 0 0 0 65535", logos[3]), logos[3]
    style = [c.split()[0] for c in calls if c.split()[0] in ("47", "49", "51", "53", "55", "59")]
    assert style == ["47", "49", "51", "53", "55", "59"], style
    assert calls[-1].startswith("43 SetOverlayText hello"), calls[-1]


CASES = [
    ("a file cast end to end: states, push, recording, plug-in, thumbnails, SetCastInfo, Ping, end, stop",
     case_file_cast),
    ("a screen cast end to end", case_screen_cast),
    ("a sink that drops the push: error 3, then idle", case_dropping_sink),
    ("logo and message overlays on the video filter's call record", case_overlays),
]


if __name__ == "__main__":
    sys.exit(run_cases(CASES, EXE))
